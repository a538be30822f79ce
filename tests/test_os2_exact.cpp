// Exact names: any byte Linux allows, case twins, long paths, links never followed
// out, sparse files, modes, nanosecond times, owners, extended attributes, the
// refusals of a commit and the kept copies that must never be trusted.
#include "tests/os2fresh.h"
#include "os2/exact.h"

#include <climits>
#include <fcntl.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <vector>

typedef std::vector<std::pair<std::string, osxmeta>> listing;

static osxmeta filemeta(uint64_t size, uint32_t mode = 0644, int64_t t = 1600000000,
                        uint32_t ns = 0)
{
    osxmeta m = {};
    m.type = OSX_FILE;
    m.mode = mode;
    m.mtime = t;
    m.mtimens = ns;
    m.size = size;
    m.uid = geteuid();
    m.gid = getegid();
    m.attr = FILE_ARCHIVED;
    return m;
}

// Writes a whole file through the exact calls; 0 or the first errno value.
static int put(const std::string &rel, const std::string &data, const osxmeta &m,
               const std::vector<osxattr> &xa = {}, const char *base = "C:\\")
{
    osxnew *h;
    int rc = osxcreate(base, rel, &h);
    if (rc)
        return rc;
    if (!data.empty() && (rc = osxwrite(h, 0, data.data(), data.size())) != 0) {
        osxdiscard(h);
        return rc;
    }
    return osxcommit(h, &m, xa);
}

static int put(const std::string &rel, const std::string &data)
{
    return put(rel, data, filemeta(data.size()));
}

// The whole contents of a file read through the exact calls ("error N" on failure).
static std::string get(const std::string &rel, const char *base = "C:\\")
{
    osxfile *f;
    osxmeta m;
    int rc = osxopen(base, rel, &f, &m);
    if (rc)
        return "error " + std::to_string(rc);
    std::string out(m.size, '\0');
    size_t got = 0;
    rc = osxread(f, 0, &out[0], out.size(), &got);
    osxclose(f);
    return rc ? "error " + std::to_string(rc) : out.substr(0, got);
}

static std::vector<std::string> names(const listing &l)
{
    std::vector<std::string> n;
    for (auto &e : l)
        n.push_back(e.first);
    return n;
}

// The names of a host directory that hold the given text (leftover copies, records).
static std::vector<std::string> hostnames(const std::string &dir, const char *part = "")
{
    std::vector<std::string> n;
    for (auto &e : std::filesystem::directory_iterator(dir)) {
        std::string s = e.path().filename().string();
        if (s.find(part) != std::string::npos)
            n.push_back(s);
    }
    std::sort(n.begin(), n.end());
    return n;
}

static long openfds()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

TEST(exact, every_byte_linux_allows_is_a_name_and_case_twins_are_two_files)
{
    std::string c = freshmachine() + "/drive_c";
    const std::vector<std::string> awkward = {
        "back\\slash", "what?.txt", "a:b.txt", "star*.txt", "lt<gt>.txt", "pipe|x.txt",
        "quote\"d", "dot.", "blank ", "...", " lead", "\xc3\xbc" "n\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9",
        "bad\xff" "byte", "new\nline", "tab\there", "Makefile", "makefile", "MAKEFILE",
        std::string(NAME_MAX, 'n'),
    };
    for (const std::string &n : awkward)
        ASSERT_EQ(put("T/" + n, "data of " + n), 0) << n;
    std::vector<std::string> sorted = awkward;
    std::sort(sorted.begin(), sorted.end());
    listing l;
    ASSERT_EQ(osxlist("C:\\", "T", &l), 0);
    EXPECT_EQ(names(l), sorted) << "exact names in byte order, no temporary left";
    for (const std::string &n : awkward) {
        SCOPED_TRACE(n);
        EXPECT_EQ(hostread(c + "/T/" + n), "data of " + n) << "the name on disk is the name";
        EXPECT_EQ(get("T/" + n), "data of " + n);
        osxmeta m;
        ASSERT_EQ(osxstat("C:\\", "T/" + n, &m), 0);
        EXPECT_EQ(m.type, OSX_FILE);
        EXPECT_EQ(m.size, ("data of " + n).size());
    }
    // a name that exists only in another case is not the name
    osxmeta m;
    EXPECT_EQ(osxstat("C:\\", "T/makeFILE", &m), ENOENT);
    EXPECT_EQ(osxstat("C:\\", "t/Makefile", &m), ENOENT);
}

TEST(exact, base_takes_the_os2_rules_and_rel_takes_none)
{
    std::string c = freshmachine() + "/drive_c";
    std::filesystem::create_directories(c + "/foo/Sub");
    hostwrite(c + "/foo/Sub/x", "x");
    hostwrite(c + "/file", "f");
    osxmeta m;
    EXPECT_EQ(osxstat("C:\\FOO", "Sub/x", &m), 0) << "a user's C:\\FOO finds foo";
    EXPECT_EQ(m.type, OSX_FILE);
    EXPECT_EQ(osxstat("C:\\FOO.", "", &m), 0);
    EXPECT_EQ(m.type, OSX_DIR);
    struct {
        const char *base;
        std::string rel;
        int want;
    } cases[] = {
        {"C:\\foo", "sub/x", ENOENT},        // rel is exact
        {"C:\\foo", "Sub/x/", EINVAL},
        {"C:\\foo", "Sub//x", EINVAL},
        {"C:\\foo", "./Sub/x", EINVAL},
        {"C:\\foo", "Sub/../Sub/x", EINVAL},
        {"C:\\foo", "..", EINVAL},
        {"C:\\foo", std::string("Sub\0x", 5), EINVAL},
        {"C:\\foo", std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG},
        {"C:\\file", "x", ENOTDIR},
        {"C:\\missing", "x", ENOENT},
        {"Q:\\", "x", ENOENT},               // an unmapped drive
        {"C:\\foo", "Sub/x/y", ENOTDIR},
    };
    for (auto &k : cases)
        EXPECT_EQ(osxstat(k.base, k.rel, &m), k.want) << k.base << " " << k.rel;
}

TEST(exact, paths_go_past_the_os2_limit_to_the_kernels)
{
    std::string c = freshmachine() + "/drive_c";
    // past 300 bytes: a file below, and every level made
    std::string deep;
    for (int i = 0; i < 12; i++)
        deep += (i ? "/" : "") + std::string(30, (char)('a' + i));
    ASSERT_GT(deep.size(), 300u);
    ASSERT_EQ(put(deep + "/leaf.txt", "deep"), 0);
    EXPECT_EQ(hostread(c + "/" + deep + "/leaf.txt"), "deep");
    EXPECT_EQ(get(deep + "/leaf.txt"), "deep");

    // up to the kernel's PATH_MAX for the whole host path, NUL included
    size_t room = PATH_MAX - 1 - c.size() - 1;   // bytes of rel
    std::string rel;
    while (rel.size() + 1 + NAME_MAX < room)
        rel += (rel.empty() ? "" : "/") + std::string(NAME_MAX - 1, 'd');
    std::string lastlevel = rel;
    rel += "/" + std::string(room - rel.size() - 1, 'f');
    ASSERT_EQ(rel.size(), room);
    EXPECT_EQ(put(rel, "at the limit"), 0);
    EXPECT_EQ(get(rel), "at the limit");
    EXPECT_EQ(put(rel + "g", "one past"), ENAMETOOLONG);
    osxmeta m;
    EXPECT_EQ(osxstat("C:\\", rel + "g", &m), ENAMETOOLONG);
    listing l;
    ASSERT_EQ(osxlist("C:\\", lastlevel, &l), 0);
    EXPECT_EQ(l.size(), 1u);
}

TEST(exact, links_are_described_as_links_and_never_followed_out_of_the_drive)
{
    std::string p = freshmachine();
    std::string c = p + "/drive_c";
    std::filesystem::create_directories(c + "/in/sub");
    std::filesystem::create_directories(p + "/outside");
    hostwrite(c + "/in/sub/f", "inside");
    hostwrite(p + "/outside/secret", "secret");
    struct {
        const char *name;
        std::string target;
    } links[] = {
        {"rel", "in/sub"},
        {"abs", c + "/in"},
        {"dangle", "nowhere"},
        {"out", "../outside"},
        {"outabs", p + "/outside"},
        {"outfile", "../outside/secret"},
    };
    for (auto &l : links)
        ASSERT_EQ(symlink(l.target.c_str(), (c + "/" + l.name).c_str()), 0) << l.name;
    long before = openfds();

    // the last name is the link itself, with its text byte for byte
    for (auto &l : links) {
        osxmeta m;
        ASSERT_EQ(osxstat("C:\\", l.name, &m), 0) << l.name;
        EXPECT_EQ(m.type, OSX_LINK) << l.name;
        EXPECT_EQ(m.target, l.target) << l.name;
        EXPECT_EQ(m.size, l.target.size()) << l.name;
        osxfile *f;
        EXPECT_EQ(osxopen("C:\\", l.name, &f, &m), ELOOP) << l.name;
        std::vector<osxattr> xa;
        EXPECT_EQ(osxxattrs("C:\\", l.name, &xa), 0);
        EXPECT_TRUE(xa.empty());
    }
    listing l;
    ASSERT_EQ(osxlist("C:\\", "", &l), 0);
    EXPECT_EQ(names(l), (std::vector<std::string>{"abs", "dangle", "in", "out", "outabs",
                                                  "outfile", "rel"}));
    EXPECT_EQ(osxlist("C:\\", "rel", &l), ENOTDIR) << "a link to a directory is not listed";

    // on the way, a link is followed only inside the drive
    struct {
        std::string rel;
        std::string want;
    } reads[] = {
        {"rel/f", "inside"},
        {"abs/sub/f", "inside"},
        {"dangle/f", "error " + std::to_string(ENOENT)},
        {"out/secret", "error " + std::to_string(ENOENT)},
        {"outabs/secret", "error " + std::to_string(ENOENT)},
    };
    for (auto &k : reads)
        EXPECT_EQ(get(k.rel), k.want) << k.rel;
    osxmeta m;
    EXPECT_EQ(osxstat("C:\\rel", "f", &m), 0) << "a base may be a link inside the drive";

    // nothing is made through a link that leads out or nowhere
    EXPECT_EQ(put("out/new", "x"), ENOTDIR);
    EXPECT_EQ(put("dangle/new", "x"), ENOTDIR);
    EXPECT_EQ(osxmkdir("C:\\", "outabs/d"), ENOTDIR);
    EXPECT_EQ(hostnames(p + "/outside"), std::vector<std::string>{"secret"});
    EXPECT_FALSE(hostexists(c + "/nowhere"));
    // a file committed over a link replaces the link, never writes through it
    ASSERT_EQ(put("outfile", "replaced"), 0);
    EXPECT_EQ(hostread(p + "/outside/secret"), "secret");
    EXPECT_EQ(hostread(c + "/outfile"), "replaced");

    // a link made with any text, also one that leads out, and made over a link
    osxmeta lm = {};
    lm.type = OSX_LINK;
    lm.mtime = 1500000000;
    lm.mtimens = 987654321;
    lm.target = "../../etc/\xff weird";
    ASSERT_EQ(osxsymlink("C:\\", "made/deep/link", &lm), 0);
    lm.target = "in/sub";
    ASSERT_EQ(osxsymlink("C:\\", "rel", &lm), 0);
    for (const char *n : {"made/deep/link", "rel"}) {
        std::string host = c + "/" + n, text(256, '\0');
        ssize_t len = readlink(host.c_str(), &text[0], text.size());
        ASSERT_GT(len, 0) << n;
        struct stat st;
        ASSERT_EQ(lstat(host.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1500000000) << n;
        EXPECT_EQ(st.st_mtim.tv_nsec, 987654321) << n;
    }
    std::string t(64, '\0');
    t.resize(readlink((c + "/made/deep/link").c_str(), &t[0], t.size()));
    EXPECT_EQ(t, "../../etc/\xff weird");
    lm.target = "";
    EXPECT_EQ(osxsymlink("C:\\", "empty", &lm), EINVAL);
    lm.target = "x";
    EXPECT_EQ(osxsymlink("C:\\", "in", &lm), EISDIR) << "a directory is never replaced";
    EXPECT_TRUE(std::filesystem::is_directory(c + "/in"));
    EXPECT_EQ(hostnames(c, ".qmpart"), std::vector<std::string>{}) << "no temporary left";
    EXPECT_EQ(openfds(), before) << "no handle left open";
}

TEST(exact, a_sparse_file_of_five_gibibytes_keeps_its_holes)
{
    std::string c = freshmachine() + "/drive_c";
    const uint64_t gib = 1ull << 30, size = 5 * gib, block = 1 << 16;
    const uint64_t at[] = {0, 2 * gib, 4 * gib + block};   // data; the end is a hole
    osxnew *h;
    ASSERT_EQ(osxcreate("C:\\", "disk.img", &h), 0);
    std::string data(block, 'd');
    for (uint64_t a : at) {
        data[0] = (char)('A' + a / gib);
        ASSERT_EQ(osxwrite(h, a, data.data(), data.size()), 0);
    }
    osxmeta sm = filemeta(size);
    ASSERT_EQ(osxcommit(h, &sm, {}), 0);
    struct stat st;
    ASSERT_EQ(stat((c + "/disk.img").c_str(), &st), 0);
    EXPECT_EQ((uint64_t)st.st_size, size);
    EXPECT_LT((uint64_t)st.st_blocks * 512, 16 * block) << "holes stay holes";

    osxfile *f;
    osxmeta m;
    ASSERT_EQ(osxopen("C:\\", "disk.img", &f, &m), 0);
    EXPECT_EQ(m.size, size);
    std::vector<std::pair<uint64_t, uint64_t>> got;
    uint64_t off = 0, d, e;
    int rc;
    while ((rc = osxextent(f, off, &d, &e)) == 0) {
        got.push_back({d, e});
        off = e;
    }
    EXPECT_EQ(rc, ENXIO);
    std::vector<std::pair<uint64_t, uint64_t>> want;
    for (uint64_t a : at)
        want.push_back({a, a + block});
    EXPECT_EQ(got, want);
    ASSERT_EQ(osxextent(f, gib, &d, &e), 0) << "from inside a hole";
    EXPECT_EQ(d, 2 * gib);
    char b[2];
    size_t n;
    ASSERT_EQ(osxread(f, 4 * gib + block, b, 2, &n), 0);
    EXPECT_EQ(std::string(b, n), "Ed");
    ASSERT_EQ(osxread(f, size - 1, b, 2, &n), 0);
    EXPECT_EQ(n, 1u) << "short only at the end";
    EXPECT_EQ(b[0], 0);
    osxclose(f);
    unlink((c + "/disk.img").c_str());
}

TEST(exact, modes_and_nanosecond_times_arrive_on_files_directories_and_links)
{
    std::string c = freshmachine() + "/drive_c";
    struct {
        const char *rel;
        int type;
        uint32_t mode;
        int64_t t;
        uint32_t ns;
        bool rootonly;
    } cases[] = {
        {"secret.key", OSX_FILE, 0600, 1700000000, 123456789, false},
        {"script.sh", OSX_FILE, 0755, 1700000001, 1, false},
        {"ro.txt", OSX_FILE, 0444, 1700000002, 999999999, false},
        {"old.txt", OSX_FILE, 0640, 100000000, 500000000, false},   // before 1980
        {"setuid", OSX_FILE, 04755, 1700000003, 0, true},
        {"sticky", OSX_DIR, 01777, 1700000004, 42, false},
        {"private", OSX_DIR, 0700, 1700000005, 7, false},
        {"shared", OSX_DIR, 02775, 1700000006, 8, true},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.rel);
        if (k.rootonly && geteuid() != 0)
            continue;
        osxmeta m = filemeta(0, k.mode, k.t, k.ns);
        m.type = k.type;
        if (k.type == OSX_FILE) {
            ASSERT_EQ(put(k.rel, "", m), 0);
        } else {
            ASSERT_EQ(osxmkdir("C:\\", std::string(k.rel) + "/inner"), 0);
            struct stat st;
            ASSERT_EQ(stat((c + "/" + k.rel).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u) << "private while it is filled";
            ASSERT_EQ(put(std::string(k.rel) + "/inner/f", "x"), 0);
            // contents first, then the directory's own metadata
            ASSERT_EQ(osxsetmeta("C:\\", k.rel, &m, {}), 0);
        }
        osxmeta got;
        ASSERT_EQ(osxstat("C:\\", k.rel, &got), 0);
        EXPECT_EQ(got.type, k.type);
        EXPECT_EQ(got.mode, k.mode);
        EXPECT_EQ(got.mtime, k.t);
        EXPECT_EQ(got.mtimens, k.ns);
    }
    osxmeta ro;
    ASSERT_EQ(osxstat("C:\\", "ro.txt", &ro), 0);
    EXPECT_EQ(ro.attr & FILE_READONLY, (uint32_t)FILE_READONLY) << "read-only is the mode's";
}

TEST(exact, owners_go_by_name_as_root)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gives files away";
    freshmachine();
    struct passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    osxmeta m = filemeta(1);
    m.owner = "nobody";
    m.uid = 4242;   // the sender's number for it, which means nothing here
    m.group = "";
    m.gid = 4343;
    ASSERT_EQ(put("byname", "x", m), 0);
    m.owner = "no-such-user-here";
    m.uid = 4444;
    ASSERT_EQ(put("bynumber", "x", m), 0);
    osxmeta got;
    ASSERT_EQ(osxstat("C:\\", "byname", &got), 0);
    EXPECT_EQ(got.uid, nobody->pw_uid);
    EXPECT_EQ(got.owner, "nobody");
    EXPECT_EQ(got.gid, 4343u);
    ASSERT_EQ(osxstat("C:\\", "bynumber", &got), 0);
    EXPECT_EQ(got.uid, 4444u);
    EXPECT_EQ(got.owner, "");
}

TEST(exact, extended_attributes_and_os2_bits_are_set_exactly)
{
    std::string c = freshmachine() + "/drive_c";
    std::vector<osxattr> xa = {{"b.second", std::string("bin\0ary", 7)}, {"a.first", "1"}};
    osxmeta m = filemeta(4, 0644, 1650000000, 5);
    m.attr = FILE_HIDDEN;   // archive cleared
    ASSERT_EQ(put("f", "data", m, xa), 0);
    std::vector<osxattr> got;
    ASSERT_EQ(osxxattrs("C:\\", "f", &got), 0);
    ASSERT_EQ(got.size(), 2u) << "the layer's own entry is never listed";
    EXPECT_EQ(got[0].name, "a.first");
    EXPECT_EQ(got[1].name, "b.second");
    EXPECT_EQ(got[1].value, std::string("bin\0ary", 7));
    osxmeta st;
    ASSERT_EQ(osxstat("C:\\", "f", &st), 0);
    EXPECT_EQ(st.attr, (uint32_t)FILE_HIDDEN) << "not archived: the record holds the final time";

    // a directory's attributes are replaced as a whole
    ASSERT_EQ(osxmkdir("C:\\", "d"), 0);
    ASSERT_EQ(setxattr((c + "/d").c_str(), "user.stale", "s", 1, 0), 0);
    osxmeta dm = filemeta(0, 0755);
    dm.type = OSX_DIR;
    dm.attr = FILE_DIRECTORY | FILE_SYSTEM;
    ASSERT_EQ(osxsetmeta("C:\\", "d", &dm, {{"fresh", "f"}}), 0);
    ASSERT_EQ(osxxattrs("C:\\", "d", &got), 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "fresh");
    ASSERT_EQ(osxstat("C:\\", "d", &st), 0);
    EXPECT_EQ(st.attr, (uint32_t)(FILE_DIRECTORY | FILE_SYSTEM));
}

TEST(exact, a_copy_is_private_in_flight_and_a_commit_refuses_what_it_may_not_replace)
{
    std::string c = freshmachine() + "/drive_c";
    std::filesystem::create_directories(c + "/adir");
    hostwrite(c + "/ro", "keep me");
    chmod((c + "/ro").c_str(), 0444);
    osxnew *h;
    EXPECT_EQ(osxcreate("C:\\", "adir", &h), EISDIR);
    EXPECT_EQ(osxcreate("C:\\", "", &h), EISDIR);
    EXPECT_EQ(osxcreate("C:\\", "ro", &h), EACCES);
    EXPECT_EQ(osxcreate("C:\\", "ro/x", &h), ENOTDIR) << "a parent that is a file";

    // in flight: a private file under another name
    ASSERT_EQ(osxcreate("C:\\", "new", &h), 0);
    ASSERT_EQ(osxwrite(h, 0, "abc", 3), 0);
    std::vector<std::string> tmp = hostnames(c, ".qmpart");
    ASSERT_EQ(tmp.size(), 1u);
    struct stat st;
    ASSERT_EQ(stat((c + "/" + tmp[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(hostexists(c + "/new"));
    char back[3];
    size_t n;
    ASSERT_EQ(osxpread(h, 0, back, 3, &n), 0);
    EXPECT_EQ(std::string(back, n), "abc");
    osxdiscard(h);
    EXPECT_EQ(hostnames(c, ".qmpart"), std::vector<std::string>{});

    // what the destination became meanwhile is refused at the commit
    struct {
        const char *name;
        void (*become)(const std::string &);
        int want;
    } cases[] = {
        {"todir", [](const std::string &p) { mkdir(p.c_str(), 0755); }, EISDIR},
        {"toro", [](const std::string &p) { hostwrite(p, "old"); chmod(p.c_str(), 0444); }, EACCES},
    };
    for (auto &k : cases) {
        ASSERT_EQ(osxcreate("C:\\", k.name, &h), 0);
        ASSERT_EQ(osxwrite(h, 0, "new", 3), 0);
        k.become(c + "/" + k.name);
        osxmeta m = filemeta(3);
        EXPECT_EQ(osxcommit(h, &m, {}), k.want) << k.name;
        EXPECT_EQ(hostnames(c, ".qmpart"), std::vector<std::string>{}) << k.name;
    }
    EXPECT_EQ(hostread(c + "/toro"), "old");
    EXPECT_EQ(hostread(c + "/ro"), "keep me");
    EXPECT_EQ(osxmkdir("C:\\", "ro"), EEXIST);
    EXPECT_EQ(osxmkdir("C:\\", "adir"), 0);
}

// A copy kept and taken up again: the parts of the file it holds, and the record's
// bytes as the caller wrote them.
static void keep(const std::string &rel, const std::string &data, uint64_t kept)
{
    osxnew *h;
    ASSERT_EQ(osxcreate("C:\\", rel, &h), 0);
    ASSERT_EQ(osxwrite(h, 0, data.data(), data.size()), 0);
    ASSERT_EQ(osxkeep(h, kept, "REC", 3), 0);
}

TEST(exact, a_kept_copy_resumes_where_it_stopped)
{
    std::string c = freshmachine() + "/drive_c";
    std::string longa = std::string(NAME_MAX - 3, 'L') + "one";
    std::string longb = std::string(NAME_MAX - 3, 'L') + "two";
    for (const std::string &n : {std::string("file.bin"), longa, longb})
        keep("d/" + n, n + " and more", n.size());
    EXPECT_EQ(hostnames(c + "/d", ".qmkeep").size(), 3u) << "long names keep apart";
    for (const std::string &n : {std::string("file.bin"), longa, longb}) {
        SCOPED_TRACE(n.substr(n.size() - 3));
        osxnew *h;
        uint64_t kept;
        std::string rec;
        ASSERT_EQ(osxresume("C:\\", "d/" + n, &h, &kept, &rec), 0);
        EXPECT_EQ(kept, n.size());
        EXPECT_EQ(rec, "REC");
        std::string back(kept, '\0');
        size_t got;
        ASSERT_EQ(osxpread(h, 0, &back[0], kept, &got), 0);
        EXPECT_EQ(back, n);
        ASSERT_EQ(osxwrite(h, kept, " and more", 9), 0);
        osxmeta m = filemeta(n.size() + 9);
        ASSERT_EQ(osxcommit(h, &m, {}), 0);
        EXPECT_EQ(hostread(c + "/d/" + n), n + " and more");
    }
    EXPECT_EQ(hostnames(c + "/d", ".qm"), std::vector<std::string>{}) << "record used once";
    osxnew *h;
    uint64_t kept;
    std::string rec;
    EXPECT_EQ(osxresume("C:\\", "d/file.bin", &h, &kept, &rec), ENOENT);
}

TEST(exact, a_kept_copy_that_fails_a_trust_test_is_never_used)
{
    std::string c = freshmachine() + "/drive_c";
    std::string elsewhere = c + "/other";
    hostwrite(elsewhere, "someone's file");
    struct {
        const char *name;
        void (*tamper)(const std::string &part, const std::string &rec, const std::string &other);
        bool rootonly;
        const char *leftalone;   // a name that must survive (or "")
    } cases[] = {
        {"link", [](const std::string &p, const std::string &, const std::string &o) {
             unlink(p.c_str()); symlink(o.c_str(), p.c_str()); }, false, ""},
        {"hardlink", [](const std::string &p, const std::string &, const std::string &) {
             link(p.c_str(), (p + ".second").c_str()); }, false, ".hardlink.qmpart.second"},
        {"mode", [](const std::string &p, const std::string &, const std::string &) {
             chmod(p.c_str(), 0644); }, false, ""},
        {"owner", [](const std::string &p, const std::string &, const std::string &) {
             if (chown(p.c_str(), 4321, 4321) != 0) ADD_FAILURE(); }, true, ""},
        {"inode", [](const std::string &p, const std::string &, const std::string &) {
             // made before the old one goes, so that its inode can't be reused
             hostwrite(p + ".new", hostread(p)); chmod((p + ".new").c_str(), 0600);
             rename((p + ".new").c_str(), p.c_str()); }, false, ""},
        {"fifo", [](const std::string &p, const std::string &, const std::string &) {
             unlink(p.c_str()); mkfifo(p.c_str(), 0600); }, false, ""},
        {"dir", [](const std::string &p, const std::string &, const std::string &) {
             unlink(p.c_str()); mkdir(p.c_str(), 0700); }, false, ".dir.qmpart"},
        {"size", [](const std::string &p, const std::string &, const std::string &) {
             truncate(p.c_str(), 2); }, false, ""},
        {"reclink", [](const std::string &, const std::string &r, const std::string &o) {
             unlink(r.c_str()); symlink(o.c_str(), r.c_str()); }, false, ""},
        {"recmode", [](const std::string &, const std::string &r, const std::string &) {
             chmod(r.c_str(), 0644); }, false, ""},
        {"recgone", [](const std::string &, const std::string &r, const std::string &) {
             unlink(r.c_str()); }, false, ""},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        if (k.rootonly && geteuid() != 0)
            continue;
        std::string dir = c + "/" + k.name;
        keep(std::string(k.name) + "/" + k.name, "kept bytes", 4);
        std::string part = dir + "/." + k.name + ".qmpart", rec = dir + "/." + k.name + ".qmkeep";
        ASSERT_TRUE(hostexists(part) && hostexists(rec));
        k.tamper(part, rec, elsewhere);
        osxnew *h;
        uint64_t kept;
        std::string r;
        EXPECT_EQ(osxresume("C:\\", std::string(k.name) + "/" + k.name, &h, &kept, &r), ENOENT);
        std::vector<std::string> left = hostnames(dir);
        EXPECT_EQ(left, *k.leftalone ? std::vector<std::string>{k.leftalone}
                                     : std::vector<std::string>{});
        // the file then goes whole
        ASSERT_EQ(put(std::string(k.name) + "/" + k.name, "whole"), 0);
        EXPECT_EQ(hostread(dir + "/" + k.name), "whole");
    }
    EXPECT_EQ(hostread(elsewhere), "someone's file") << "nothing is written through";
}

TEST(exact, a_commit_listed_in_commitfaults_is_damaged_after_it)
{
    std::string p = freshmachine();
    std::string c = p + "/drive_c";
    hostwrite(p + "/commitfaults", "other\nhurt.bin\n");
    osxmeta m = filemeta(4, 0644, 1600000000, 77);
    ASSERT_EQ(put("hurt.bin", "ABCD", m), 0);
    ASSERT_EQ(put("fine.bin", "ABCD", m), 0);
    EXPECT_EQ(hostread(c + "/hurt.bin"), "\xbe" "BCD");
    EXPECT_EQ(hostread(c + "/fine.bin"), "ABCD");
    osxmeta got;
    ASSERT_EQ(osxstat("C:\\", "hurt.bin", &got), 0);
    EXPECT_EQ(got.mtimens, 77u) << "its time stays, as if the disk had done it";
}
