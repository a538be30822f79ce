// OS/2 paths on the host: the machine's defaults, drives, current directories, the
// resolver's case, length and name rules, and confinement to a drive.
#include "tests/os2fresh.h"
#include "os2/os2int.h"

#include <vector>

// Builds a throwaway OS/2 machine in a host directory, arranges files and symlinks there with
// plain host calls, then checks what the OS/2 calls make of them. Drives are the links in the
// prefix's dosdevices directory; tests that add one run osinit again before using it. The helper
// below turns a path into either its resolved name or "error N", so one table can hold successes
// and failures alike. It calls osdone only after osresolve has succeeded. Where a call must have
// had no effect, the tests look at the host files as well as the return code.
static std::string resolved(const char *path, int how = OSP_EXISTING)
{
    ospath p;
    int rc = osresolve(path, how, &p);
    if (rc)
        return "error " + std::to_string(rc);
    osdone(&p);
    return p.name;
}

TEST(prefix, fresh_machine_gets_drive_c_and_com_ports_but_keeps_user_links)
{
    std::string p = freshprefix();
    std::filesystem::create_directories(p + "/dosdevices");
    // The link is made before osinit runs, so a setup that replaced existing ports would show up
    // as /dev/ttyS1 below. Its target need not exist, since only the link's text is read back.
    ASSERT_EQ(symlink("/dev/pts/77", (p + "/dosdevices/com2").c_str()), 0);
    setenv("QUILLOMAT_PREFIX", p.c_str(), 1);
    osinit();
    EXPECT_EQ(std::string(osprefix()), std::filesystem::canonical(p).string());
    EXPECT_TRUE(std::filesystem::is_directory(p + "/drive_c"));
    // Both sides are made canonical, so the test accepts a relative or an absolute link for c:.
    EXPECT_EQ(std::filesystem::canonical(p + "/dosdevices/c:"),
              std::filesystem::canonical(p + "/drive_c"));
    // A default port N points at ttyS(N-1), as com3 does at /dev/ttyS2; com2 keeps the link made
    // above.
    const char *want[][2] = {{"com1", "/dev/ttyS0"}, {"com2", "/dev/pts/77"},
                             {"com3", "/dev/ttyS2"}, {"com4", "/dev/ttyS3"}};
    for (auto &w : want)
        EXPECT_EQ(std::filesystem::read_symlink(p + "/dosdevices/" + w[0]).string(), w[1])
            << w[0];
    EXPECT_FALSE(hostexists(p + "/dosdevices/d:"));
    EXPECT_EQ(osexepath,
              std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

TEST(prefix, start_directory_comes_from_the_host_directory_by_longest_drive_match)
{
    std::string p = freshmachine();
    std::string c = p + "/drive_c";
    std::filesystem::create_directories(c + "/Work/Deep/er");
    std::filesystem::create_directories(c + "/data/sub");
    // D: is a folder inside C:, so /data/sub lies under both drives. The longer root must win,
    // giving D: with "sub" and not C: with "data\sub".
    ASSERT_EQ(symlink((c + "/data").c_str(), (p + "/dosdevices/d:").c_str()), 0);
    struct {
        std::string cwd;
        int rc, drive;
        const char *dir;
    } cases[] = {
        {c, NO_ERROR, 3, ""},
        {c + "/Work/Deep/er", NO_ERROR, 3, "Work\\Deep\\er"},
        {c + "/data", NO_ERROR, 4, ""},
        {c + "/data/sub", NO_ERROR, 4, "sub"},
        {p, ERROR_PATH_NOT_FOUND, 3, nullptr},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.cwd);
        // The host directory has to be changed before osinit, which takes the start drive and
        // directory from it.
        ASSERT_EQ(chdir(k.cwd.c_str()), 0);
        EXPECT_EQ(osinit(), k.rc);
        int d = 0;
        EXPECT_EQ(dosquerycurrentdisk(&d), NO_ERROR);
        EXPECT_EQ(d, k.drive);
        // A null dir marks the case outside every drive: osinit reports an error, C: is still the
        // current drive, and no directory is checked.
        if (k.dir) {
            char buf[260];
            // The size goes in as the buffer's capacity and comes back as a length, so it is set
            // afresh for each call.
            size_t n = sizeof buf;
            EXPECT_EQ(dosquerycurrentdir(0, buf, &n), NO_ERROR);
            EXPECT_STREQ(buf, k.dir);
        }
    }
    // away from every drive, absolute paths still work
    EXPECT_EQ(resolved("C:\\Work\\deep"), "C:\\Work\\Deep");
}

TEST(drives, unmapped_drives_are_absent_and_a_mapped_folder_is_a_drive)
{
    std::string p = freshmachine();
    filestatus fs;
    EXPECT_EQ(dosquerypathinfo("E:\\x", &fs), ERROR_INVALID_DRIVE);
    // Drives are numbered from A: as 1, so 5 is E: and 1 is A:, neither of them mapped yet.
    EXPECT_EQ(dossetdefaultdisk(5), ERROR_INVALID_DRIVE);
    EXPECT_EQ(dossetdefaultdisk(1), ERROR_INVALID_DRIVE);
    EXPECT_EQ(dosqueryfsinfo(5), ERROR_INVALID_DRIVE);
    // Drive 0 stands for the current drive, here C:, which is why it succeeds along with 3.
    EXPECT_EQ(dosqueryfsinfo(0), NO_ERROR);
    EXPECT_EQ(dosqueryfsinfo(3), NO_ERROR);

    std::filesystem::create_directories(p + "/elsewhere/Stuff");
    // A relative target counts from the directory holding the link, so this leads from dosdevices
    // to elsewhere in the prefix.
    ASSERT_EQ(symlink("../elsewhere", (p + "/dosdevices/e:").c_str()), 0);
    ASSERT_EQ(osinit(), NO_ERROR);
    EXPECT_EQ(dosqueryfsinfo(5), NO_ERROR);
    EXPECT_EQ(resolved("e:\\stuff"), "E:\\Stuff");
    EXPECT_EQ(dossetdefaultdisk(5), NO_ERROR);
    // A path with a leading backslash but no drive letter starts at the root of the default drive,
    // which the call above made E:.
    EXPECT_EQ(resolved("\\STUFF"), "E:\\Stuff");
}

TEST(curdir, each_drive_keeps_its_own_directory_and_relative_paths_use_it)
{
    std::string p = freshmachine();
    std::string c = p + "/drive_c";
    std::filesystem::create_directories(c + "/Projects/Src");
    std::filesystem::create_directories(p + "/d/Tools/Bin");
    ASSERT_EQ(symlink((p + "/d").c_str(), (p + "/dosdevices/d:").c_str()), 0);
    ASSERT_EQ(osinit(), NO_ERROR);

    EXPECT_EQ(dossetcurrentdir("c:\\projects"), NO_ERROR);
    EXPECT_EQ(dossetcurrentdir("D:\\tools"), NO_ERROR);   // D:'s directory, C: stays current
    // A failed change must leave C:'s directory as it was.
    EXPECT_EQ(dossetcurrentdir("C:\\nothere"), ERROR_PATH_NOT_FOUND);
    // Dots are folded in the text before any lookup: Projects, Src, back up twice to the root,
    // x.txt, and up again. That x.txt does not exist therefore does no harm, and C: ends at its
    // root.
    EXPECT_EQ(dossetcurrentdir("C:\\Projects\\Src\\..\\..\\x.txt\\.."), NO_ERROR);
    // Without a backslash after the colon the path starts from C:'s own directory. It is found
    // only because the call before left C: at the root.
    EXPECT_EQ(dossetcurrentdir("C:projects"), NO_ERROR);
    int d = 0;
    dosquerycurrentdisk(&d);
    EXPECT_EQ(d, 3);
    char buf[260];
    size_t n = sizeof buf;
    EXPECT_EQ(dosquerycurrentdir(0, buf, &n), NO_ERROR);
    EXPECT_STREQ(buf, "Projects");   // the case found on disk
    // On success the length leaves out the terminating null: "Projects" is 8.
    EXPECT_EQ(n, 8u);
    n = sizeof buf;
    EXPECT_EQ(dosquerycurrentdir(4, buf, &n), NO_ERROR);
    EXPECT_STREQ(buf, "Tools");
    n = 4;
    EXPECT_EQ(dosquerycurrentdir(4, buf, &n), ERROR_BUFFER_OVERFLOW);
    // On overflow the size needed is reported with the terminating null, so "Tools" gives 6 and
    // not 5.
    EXPECT_EQ(n, 6u);
    n = sizeof buf;
    EXPECT_EQ(dosquerycurrentdir(9, buf, &n), ERROR_INVALID_DRIVE);

    struct {
        const char *path, *want;
    } cases[] = {
        {"src", "C:\\Projects\\Src"},
        {"..\\projects\\SRC", "C:\\Projects\\Src"},
        {"\\Projects", "C:\\Projects"},
        {"D:bin", "D:\\Tools\\Bin"},
        {"d:..\\..\\..\\Tools", "D:\\Tools"},
        {"D:\\", "D:\\"},
    };
    // C: is current in \Projects and D: stands in \Tools. So "D:bin" becomes D:\Tools\Bin without
    // a change of drive, and "d:..\..\..\Tools" climbs to D:'s root, stays there for the surplus
    // steps and comes down again.
    for (auto &k : cases)
        EXPECT_EQ(resolved(k.path), k.want) << k.path;
    EXPECT_EQ(dossetdefaultdisk(4), NO_ERROR);
    EXPECT_EQ(resolved("bin"), "D:\\Tools\\Bin");
}

TEST(paths, lookup_ignores_case_and_prefers_the_exact_then_the_first_name)
{
    std::string c = freshmachine() + "/drive_c";
    // Mix, MIX and mIX are three separate directories on a host that tells case apart. In byte
    // order MIX comes first, as 'I' sorts before 'i' and 'M' before 'm'.
    for (const char *d : {"DOCS", "lower", "Mix", "MIX", "mIX"})
        std::filesystem::create_directories(c + "/" + d);
    hostwrite(c + "/DOCS/Read Me.TXT", "x");
    struct {
        const char *path, *want;
    } cases[] = {
        {"c:\\docs", "C:\\DOCS"},                       // lower finds upper
        {"C:\\LOWER", "C:\\lower"},                     // and the reverse
        {"C:\\docs\\read me.txt", "C:\\DOCS\\Read Me.TXT"},
        {"C:\\Mix", "C:\\Mix"},                         // exact wins
        {"C:\\mIX", "C:\\mIX"},
        {"C:\\mix", "C:\\MIX"},                         // else first in byte order
        {"C:\\nope", "error 2"},
        {"C:\\nope\\deeper", "error 3"},
        {"C:\\DOCS\\Read Me.TXT\\x", "error 3"},        // a file is no directory
    };
    // Error 2 means that only the last name is missing; error 3 means that something before it is
    // missing or is no directory. That is why "nope" and "nope\deeper" differ.
    for (auto &k : cases)
        EXPECT_EQ(resolved(k.path), k.want) << k.path;
    // a new name keeps the case it is given, under the directories found
    EXPECT_EQ(resolved("c:\\docs\\NewFile.Txt", OSP_MAYBENEW), "C:\\DOCS\\NewFile.Txt");
}

TEST(paths, trailing_full_stops_and_blanks_are_dropped)
{
    std::string c = freshmachine() + "/drive_c";
    EXPECT_EQ(doscreatedir("C:\\NEW. "), NO_ERROR);
    EXPECT_TRUE(std::filesystem::is_directory(c + "/NEW"));
    // Stops and blanks go in whatever mixture they come, until another character ends the name:
    // "SUB..  . " leaves SUB.
    EXPECT_EQ(doscreatedir("C:\\NEW\\SUB..  . "), NO_ERROR);
    EXPECT_TRUE(std::filesystem::is_directory(c + "/NEW/SUB"));
    // The rule holds for each part of the path: "new. " finds NEW, and the new file is stored
    // without its last stop.
    FILE *f = osfopen("C:\\new. \\file.txt.", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(hostexists(c + "/NEW/file.txt"));
    EXPECT_EQ(resolved("C:\\NEW.\\FILE.TXT  "), "C:\\NEW\\file.txt");
    EXPECT_EQ(doscreatedir("C:\\new. "), ERROR_ACCESS_DENIED);   // exists already
}

TEST(paths, dot_dot_never_climbs_above_the_drive_root)
{
    std::string c = freshmachine() + "/drive_c";
    std::filesystem::create_directories(c + "/a/b");
    hostwrite(c + "/x", "in the drive");
    struct {
        const char *path, *want;
    } cases[] = {
        {"C:\\..\\..\\x", "C:\\x"},
        {"C:\\a\\..\\..\\..\\a\\b", "C:\\a\\b"},
        {"..\\..\\x", "C:\\x"},
        {"C:/a/./b/../b", "C:\\a\\b"},
        {"C:\\\\x", "C:\\x"},                          // the base-file form "C:\\NAME"
        {"\\..\\a", "C:\\a"},
        {"C:", "C:\\"},
    };
    // Surplus steps up stay at the root: in "C:\a\..\..\..\a\b" the first reaches it and the next
    // two change nothing. Forward slashes and doubled backslashes separate names too, and a bare
    // "C:" gives the drive's current directory, here the root.
    for (auto &k : cases)
        EXPECT_EQ(resolved(k.path), k.want) << k.path;
    EXPECT_EQ(doscreatedir("C:\\..\\..\\escaped"), NO_ERROR);
    EXPECT_TRUE(std::filesystem::is_directory(c + "/escaped"));
    // Two steps up from drive_c is where the directory would have landed had the dots been passed
    // on to the host.
    EXPECT_FALSE(hostexists(c + "/../../escaped"));
}

TEST(paths, links_are_followed_only_inside_their_drive)
{
    std::string p = freshmachine();
    std::string c = p + "/drive_c";
    std::filesystem::create_directories(c + "/real/inner");
    std::filesystem::create_directories(p + "/outside");
    hostwrite(c + "/real/inner/f.txt", "inside");
    hostwrite(p + "/outside/secret.txt", "secret");
    struct {
        const char *name, *target;
    } links[] = {
        {"in", "real/inner"},                  // relative, stays inside
        {"inabs", nullptr},                    // absolute, stays inside (set below)
        {"out", "../outside"},                 // leaves the drive
        {"outfile", "../outside/secret.txt"},
        {"sneaky", "real/../../outside"},
        {"chain", "out"},                      // a link to a link that leaves
        {"dangling", "../outside/none.txt"},
        {"loop", "loop"},
    };
    for (auto &l : links) {
        // The absolute target depends on this run's prefix, so the table holds null for it and it
        // is filled in here.
        std::string t = l.target ? l.target : c + "/real";
        ASSERT_EQ(symlink(t.c_str(), (c + "/" + l.name).c_str()), 0) << l.name;
    }
    struct {
        const char *path, *want;
    } cases[] = {
        {"C:\\IN\\f.txt", "C:\\in\\f.txt"},
        {"C:\\inabs\\inner\\F.TXT", "C:\\inabs\\inner\\f.txt"},
        {"C:\\out", "error 2"},
        {"C:\\out\\secret.txt", "error 3"},
        {"C:\\outfile", "error 2"},
        {"C:\\sneaky\\secret.txt", "error 3"},
        {"C:\\chain\\secret.txt", "error 3"},
        {"C:\\dangling", "error 2"},
        {"C:\\loop", "error 2"},
    };
    // The name returned keeps the link's own name, C:\in\f.txt and not C:\real\inner\f.txt. A link
    // that leaves the drive counts as missing: error 2 as the last name, error 3 when something
    // follows it. "sneaky" leaves only after two steps up from real, and "loop" must end in an
    // error rather than be followed forever.
    for (auto &k : cases)
        EXPECT_EQ(resolved(k.path), k.want) << k.path;

    // nothing can be created, written or deleted through a link that leaves
    EXPECT_EQ(osfopen("C:\\outfile", "w"), nullptr);
    // A plain host open for writing would follow the dangling link and create its target, so the
    // next line checks that none.txt is still absent.
    EXPECT_EQ(osfopen("C:\\dangling", "w"), nullptr);
    EXPECT_FALSE(hostexists(p + "/outside/none.txt"));
    EXPECT_EQ(osfopen("C:\\out\\new.txt", "w"), nullptr);
    // Creating fails with access denied, not file not found, because the link still occupies the
    // name on the host.
    EXPECT_EQ(doscreatedir("C:\\dangling"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(dosdelete("C:\\outfile"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hostread(p + "/outside/secret.txt"), "secret");
    filestatus fs;
    EXPECT_EQ(dosquerypathinfo("C:\\outfile", &fs), ERROR_FILE_NOT_FOUND);

    // a search shows the links that stay inside and nothing else
    std::vector<std::string> names;
    int h = 0;
    findbuf fb;
    for (int rc = dosfindfirst("C:\\*.*", &h, 0x37, &fb); rc == 0; rc = dosfindnext(h, &fb))
        names.push_back(fb.name);
    dosfindclose(h);
    // Of the eight links only the two that stay inside are listed, beside the real directory. The
    // order is part of the check, and "." and ".." must not appear.
    EXPECT_EQ(names, (std::vector<std::string>{"in", "inabs", "real"}));
}

// Every call holds handles only while it runs: after each kind of call, and its
// failures, as many descriptors are open as before.
TEST(paths, calls_leave_no_handle_open)
{
    std::string p = freshmachine();
    std::string c = p + "/drive_c";
    std::filesystem::create_directories(c + "/real/inner");
    std::filesystem::create_directories(p + "/outside");
    hostwrite(c + "/real/inner/f.txt", "inside");
    ASSERT_EQ(symlink("real/inner", (c + "/in").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (c + "/out").c_str()), 0);
    // Listing the directory takes a descriptor of its own, but it does so in each count alike, so
    // the comparison still holds.
    auto openfds = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    long before = openfds();
    // Each round removes what it creates, so the next one starts from the same files.
    for (int round = 0; round < 3; round++) {
        filestatus fs;
        for (const char *path : {"C:\\IN\\f.txt", "C:\\in", "C:\\", "C:\\none", "C:\\out\\x", "C:\\REAL\\INNER\\F.TXT"}) {
            // Results are ignored here, as some of these paths are meant to fail and only the
            // descriptor count matters.
            dosquerypathinfo(path, &fs);
            resolved(path, OSP_MAYBENEW);
            osfileid id;
            osqueryfileid(path, &id);
        }
        // The last path of the loop is this same file by another route, so fs holds the file's own
        // status and writing it back is valid.
        EXPECT_EQ(dossetpathinfo("C:\\in\\f.txt", &fs), NO_ERROR);
        FILE *f = osfopen("C:\\in\\new.txt", "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
        // The two names differ only in case, so the new one already matches the old file; the
        // rename must still go through.
        EXPECT_EQ(osrename("C:\\in\\new.txt", "C:\\in\\NEW.TXT"), NO_ERROR);
        EXPECT_EQ(dosdelete("C:\\in\\NEW.TXT"), NO_ERROR);
        EXPECT_EQ(doscreatedir("C:\\in\\D"), NO_ERROR);
        EXPECT_EQ(doscreatedir("C:\\in\\D"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(dosdeletedir("C:\\in\\D"), NO_ERROR);
        EXPECT_EQ(osfopen("C:\\out\\x", "w"), nullptr);
        int h;
        findbuf fb;
        // The last pattern names a missing directory, so its search fails and there is no handle
        // to close.
        for (const char *pat : {"C:\\*.*", "C:\\in\\*.*", "C:\\in\\f.txt", "C:\\none\\*.*"})
            if (dosfindfirst(pat, &h, 0x37, &fb) == NO_ERROR)
                dosfindclose(h);
        EXPECT_TRUE(ossameentry("C:\\in\\f.txt", "C:\\REAL\\inner\\F.txt"));
        EXPECT_EQ(openfds(), before) << "round " << round;
    }
}

// A link leading out of the drive is absent, also for a name that matches it only
// without regard to case: the file a search shows under that name is the one reached.
TEST(paths, a_link_leading_out_never_hides_a_file_of_the_same_name_in_another_case)
{
    std::string p = freshmachine();
    std::string c = p + "/drive_c";
    std::filesystem::create_directories(p + "/outside");
    hostwrite(p + "/outside/secret.txt", "secret");
    hostwrite(c + "/readme.txt", "readme");
    hostwrite(c + "/Notes.txt", "notes");
    // These links stand beside readme.txt and Notes.txt as separate host entries whose names
    // differ only in case.
    for (const char *l : {"README.TXT", "NOTES.TXT", "OUTFILE"})
        ASSERT_EQ(symlink("../outside/secret.txt", (c + "/" + l).c_str()), 0) << l;
    struct {
        const char *path, *want;
    } cases[] = {
        {"C:\\README.TXT", "C:\\readme.txt"},   // the exact name is absent
        {"C:\\notes.txt", "C:\\Notes.txt"},     // first in byte order is absent
        {"C:\\outfile", "error 2"},             // nothing usable matches
    };
    for (auto &k : cases) {
        EXPECT_EQ(resolved(k.path), k.want) << k.path;
        // An expected value starting with 'C' is a name, and a lookup for a possibly new file must
        // find the same one. For OUTFILE the answer changes from error 2 to error 5: the name is
        // not free, since the link holds it.
        EXPECT_EQ(resolved(k.path, OSP_MAYBENEW), k.want[0] == 'C' ? k.want : "error 5")
            << k.path;
    }
    FILE *f = osfopen("C:\\README.TXT", "w");
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    fclose(f);
    // The write must have reached the existing readme.txt, neither following the link nor making a
    // third file.
    EXPECT_EQ(hostread(c + "/readme.txt"), "new");
    EXPECT_EQ(osfopen("C:\\outfile", "w"), nullptr);   // never created through the link
    EXPECT_EQ(hostread(p + "/outside/secret.txt"), "secret");
}

TEST(paths, overlong_paths_and_names_are_refused)
{
    std::string c = freshmachine() + "/drive_c";
    // C:\ + 100 + \ + 100 + \ + n characters
    std::string a(100, 'a'), b(100, 'b');
    ASSERT_EQ(doscreatedir(("C:\\" + a).c_str()), NO_ERROR);
    ASSERT_EQ(doscreatedir(("C:\\" + a + "\\" + b).c_str()), NO_ERROR);
    // base has 3 + 100 + 1 + 100 + 1 = 205 characters, so the last name takes 54 in ok and 55 in
    // over. Each single name stays short; only the total crosses the limit of 259.
    std::string base = "C:\\" + a + "\\" + b + "\\";
    std::string ok = base + std::string(259 - base.size(), 'c');
    std::string over = base + std::string(260 - base.size(), 'c');
    ASSERT_EQ(ok.size(), 259u);
    ASSERT_EQ(over.size(), 260u);
    EXPECT_EQ(doscreatedir(ok.c_str()), NO_ERROR);
    EXPECT_EQ(doscreatedir(over.c_str()), ERROR_FILENAME_EXCED_RANGE);
    // what counts is the resolved length: the ". " a directory is created with is free
    std::string dotted = base + std::string(259 - base.size(), 'e') + ". ";
    // As typed this is 261 characters, but the last two are dropped before counting, which leaves
    // 259.
    EXPECT_EQ(doscreatedir(dotted.c_str()), NO_ERROR);
    EXPECT_EQ(doscreatedir((over + ". ").c_str()), ERROR_FILENAME_EXCED_RANGE);
    filestatus fs;
    EXPECT_EQ(dosquerypathinfo(over.c_str(), &fs), ERROR_FILENAME_EXCED_RANGE);
    // osfopen returns only a null pointer, so the reason is read from errno, cleared first to rule
    // out an old value.
    errno = 0;
    EXPECT_EQ(osfopen(over.c_str(), "w"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    int h;
    findbuf fb;
    EXPECT_EQ(dosfindfirst((over + "\\*.*").c_str(), &h, 0x37, &fb),
              ERROR_FILENAME_EXCED_RANGE);
    // a short relative path that is too long once the current directory is added
    ASSERT_EQ(dossetcurrentdir(base.c_str()), NO_ERROR);
    // The current directory is base without its last backslash, 204 characters. With a separator
    // and these 55 the total is 260, one too many.
    std::string rel(259 - base.size() + 1, 'd');
    EXPECT_EQ(doscreatedir(rel.c_str()), ERROR_FILENAME_EXCED_RANGE);
}

TEST(paths, names_os2_cannot_hold_are_refused_and_never_listed)
{
    std::string c = freshmachine() + "/drive_c";
    const char *bad[] = {"a<b", "a>b", "a:b", "a\"b", "a|b", "a?b", "a*b", "tab\tx", "nl\nx"};
    for (const char *n : bad) {
        // C:\dir does not exist, yet the expected error is the one for a bad name, so names are
        // checked before directories are looked up.
        std::string path = std::string("C:\\dir\\") + n;
        EXPECT_EQ(doscreatedir(path.c_str()), ERROR_INVALID_NAME) << n;
        ospath p;
        EXPECT_EQ(osresolve(path.c_str(), OSP_MAYBENEW, &p), ERROR_INVALID_NAME) << n;
        // Written straight to the host, so that the search below has such names to leave out.
        hostwrite(c + "/" + n, "linux allows it");
    }
    // A request for "trailing." loses its stop and looks for "trailing", so no OS/2 path can reach
    // this file; listing it would show a name that cannot be opened.
    hostwrite(c + "/trailing.", "unreachable from OS/2");
    hostwrite(c + "/blank ", "unreachable from OS/2");
    hostwrite(c + "/ok name.txt", "fine");
    hostwrite(c + "/caf\xc3\xa9.txt", "utf-8 passes through");
    EXPECT_EQ(osfopen("C:\\a\"b", "r"), nullptr);
    std::vector<std::string> names;
    int h = 0;
    findbuf fb;
    for (int rc = dosfindfirst("C:\\*", &h, 0x37, &fb); rc == 0; rc = dosfindnext(h, &fb))
        names.push_back(fb.name);
    dosfindclose(h);
    // Thirteen files were written and only the two whose names OS/2 can hold are listed, in byte
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"caf\xc3\xa9.txt", "ok name.txt"}));
}

TEST(names, control_characters_are_shown_escaped_and_utf8_passes)
{
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\x07cr" would read the c as part of the number.
    const char *cases[][2] = {
        {"C:\\plain name.txt", "C:\\plain name.txt"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"bell\x07" "cr\r" "lf\n" "del\x7f", "bell\\x07cr\\x0dlf\\x0adel\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81"},
        {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J"},     // C1 control, UTF-8 encoded
        {"raw\x9b" "2J", "raw\\x9b2J"},                // C1 control, a byte alone
        {"latin\xe9", "latin\xe9"},                   // not UTF-8, not a control
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c[1]);
        char out[64];
        // The return value is the length of the escaped text, not of the input: each escaped byte
        // counts four characters.
        EXPECT_EQ(osvisible(out, sizeof out, c[0]), strlen(c[1]));
        EXPECT_STREQ(out, c[1]);
    }
    // cut to the buffer, the whole length still reported
    char small[6];
    // The full text is 2 + 4 + 2 = 8 characters. Six bytes hold five and the terminating null, so
    // the cut may fall inside an escape.
    EXPECT_EQ(osvisible(small, sizeof small, "ab\x1b" "cd"), 8u);
    EXPECT_STREQ(small, "ab\\x1");
}
