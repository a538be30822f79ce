// Files of the program's own through the platform layer: a work file opened by each
// mode over whatever stands at its name, a new file put in place only while it is
// still the one its stream made, and the copies nobody holds any more.
#include "tests/os2fresh.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string &host)
{
    std::ifstream f(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void spit(const std::string &host, const std::string &bytes)
{
    std::ofstream f(host, std::ios::binary | std::ios::trunc);
    f << bytes;
}

enum { NOTHING, OURS, READONLY, SYMLINK, HARDLINK, OTHERUSER, FIFO, DIRECTORY, NKINDS };
const char *const kindnames[NKINDS] = {"nothing", "a file of ours", "a read-only file",
                                       "a link to another file", "a second name of another file",
                                       "another user's file", "a FIFO", "a directory"};

// What opening the work file C:\W.LST in a mode does over each kind of entry: the
// stream is had or not, and afterwards the name holds a file of ours or what stood
// there; the other file is never changed.
TEST(workfiles, each_mode_opens_only_its_own_and_writes_through_nothing)
{
    std::string pre = freshmachine();
    std::string c = pre + "/drive_c", w = c + "/W.LST", victim = c + "/VICTIM.TXT";
    struct want {
        bool opened;     // a stream is had
        bool replaced;   // the name then holds a new file of ours
    };
    // [kind][r, w, a]
    const want table[NKINDS][3] = {
        {{false, false}, {true, true}, {true, true}},      // nothing
        {{true, false}, {true, true}, {true, false}},      // ours: appended in place
        {{true, false}, {false, false}, {false, false}},   // read-only: stays
        {{false, false}, {true, true}, {true, true}},      // symlink
        {{false, false}, {true, true}, {true, true}},      // hard link
        {{false, false}, {true, true}, {true, true}},      // another user's
        {{false, false}, {true, true}, {true, true}},      // FIFO
        {{false, false}, {false, false}, {false, false}},  // directory
    };
    const char *modes[3] = {"rb", "wb", "ab"};
    for (int k = 0; k < NKINDS; k++) {
        for (int m = 0; m < 3; m++) {
            SCOPED_TRACE(std::string(kindnames[k]) + ", mode " + modes[m]);
            fs::remove_all(w);
            spit(victim, "the other file");
            switch (k) {
            case OURS:
                spit(w, "old lines\n");
                break;
            case READONLY:
                spit(w, "old lines\n");
                chmod(w.c_str(), 0444);
                break;
            case SYMLINK:
                fs::create_symlink(victim, w);
                break;
            case HARDLINK:
                fs::create_hard_link(victim, w);
                break;
            case OTHERUSER:
                spit(w, "old lines\n");
                if (geteuid() != 0)
                    continue;   // only root can give a file away
                ASSERT_EQ(chown(w.c_str(), 65534, 65534), 0);
                break;
            case FIFO:
                ASSERT_EQ(mkfifo(w.c_str(), 0666), 0);
                break;
            case DIRECTORY:
                fs::create_directory(w);
                break;
            }
            struct stat before;
            int had = lstat(w.c_str(), &before) == 0;
            FILE *f = osfown("C:\\W.LST", modes[m]);
            EXPECT_EQ(f != nullptr, table[k][m].opened);
            if (f) {
                if (m > 0)
                    fputs("new line\n", f);
                EXPECT_EQ(fclose(f), 0);
            }
            struct stat after;
            ASSERT_EQ(lstat(w.c_str(), &after) == 0, had || table[k][m].replaced);
            if (table[k][m].replaced) {
                EXPECT_TRUE(S_ISREG(after.st_mode) && after.st_nlink == 1 && after.st_uid == geteuid());
                EXPECT_EQ(after.st_mode & 0777, 0600u);
                EXPECT_EQ(slurp(w), "new line\n");
            } else if (had) {
                EXPECT_EQ(after.st_ino, before.st_ino) << "what stood there was replaced";
            }
            if (k == OURS && m == 2) {
                EXPECT_EQ(slurp(w), "old lines\nnew line\n");
            }
            EXPECT_EQ(slurp(victim), "the other file");
            chmod(w.c_str(), 0644);
        }
    }
}

// A new file takes its destination's place only while its name still leads to it,
// with the permissions of a file the program creates; closing it otherwise removes
// it and leaves the destination alone.
TEST(newfiles, are_put_in_place_only_while_they_are_the_ones_made)
{
    std::string pre = freshmachine();
    std::string c = pre + "/drive_c";
    spit(c + "/D.BIN", "the old copy");
    auto copies = [&] {
        int n = 0;
        for (auto &e : fs::directory_iterator(c))
            n += e.path().filename().string().rfind(".D.BIN.", 0) == 0;
        return n;
    };

    // put in place
    FILE *f = osfnew("C:\\D.BIN");
    ASSERT_TRUE(f);
    fputs("the new copy", f);
    EXPECT_EQ(osfput(f), NO_ERROR);
    EXPECT_EQ(slurp(c + "/D.BIN"), "the new copy");
    struct stat st;
    ASSERT_EQ(stat((c + "/D.BIN").c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(copies(), 0);

    // given up
    f = osfnew("C:\\D.BIN");
    ASSERT_TRUE(f);
    fputs("half", f);
    fclose(f);
    EXPECT_EQ(slurp(c + "/D.BIN"), "the new copy");
    EXPECT_EQ(copies(), 0);

    // its name taken over by someone else meanwhile: what stands there is not put
    f = osfnew("C:\\D.BIN");
    ASSERT_TRUE(f);
    std::string name;
    for (auto &e : fs::directory_iterator(c))
        if (e.path().filename().string().rfind(".D.BIN.", 0) == 0)
            name = e.path().string();
    ASSERT_FALSE(name.empty());
    fs::remove(name);
    fs::create_symlink(c + "/D.BIN", name);
    EXPECT_EQ(osfput(f), ERROR_ACCESS_DENIED);
    EXPECT_EQ(slurp(c + "/D.BIN"), "the new copy");
    EXPECT_TRUE(fs::is_symlink(name)) << "someone else's entry is not ours to remove";
    fs::remove(name);

    // a read-only destination stays, and so does a directory
    chmod((c + "/D.BIN").c_str(), 0444);
    EXPECT_EQ(osfnew("C:\\D.BIN"), nullptr);
    EXPECT_EQ(errno, EACCES);
    fs::create_directory(c + "/DIR");
    EXPECT_EQ(osfnew("C:\\DIR"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(copies(), 0);
}

// A copy of a run that was killed is removed; one a stream still holds, in this
// process or another, stays.
TEST(newfiles, only_copies_nobody_holds_are_reaped)
{
    std::string pre = freshmachine();
    std::string c = pre + "/drive_c";
    spit(c + "/.A.BIN.0123456789abcdef.qmpart", "left by a killed run");
    EXPECT_EQ(osfreap("C:\\.A.BIN.0123456789abcdef.qmpart"), NO_ERROR);
    EXPECT_FALSE(fs::exists(c + "/.A.BIN.0123456789abcdef.qmpart"));

    FILE *f = osfnew("C:\\B.BIN");
    ASSERT_TRUE(f);
    std::string held;
    for (auto &e : fs::directory_iterator(c))
        if (e.path().filename().string().rfind(".B.BIN.", 0) == 0)
            held = "C:\\" + e.path().filename().string();
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(osfreap(held.c_str()), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(osfput(f), NO_ERROR);

    spit(c + "/.C.BIN.0123456789abcdef.qmpart", "another process writes it");
    int fd = open((c + "/.C.BIN.0123456789abcdef.qmpart").c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(osfreap("C:\\.C.BIN.0123456789abcdef.qmpart"), ERROR_SHARING_VIOLATION);
    close(fd);
    EXPECT_EQ(osfreap("C:\\.C.BIN.0123456789abcdef.qmpart"), NO_ERROR);
}

}  // namespace
