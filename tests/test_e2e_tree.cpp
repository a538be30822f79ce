// Trees between two programs of ours, in a tree stream: a Linux tree arrives exactly as
// it left and comes back the same (names byte for byte, types, modes, times to the
// nanosecond, links, extended attributes, owners), a file is private while it travels,
// a file past 4 GiB goes like any other, a tree cut off resumes without moving what
// was committed, a copy damaged after its commit is caught by verification, and a tree
// of small text files costs less than its files compressed alone.
#include "test_e2e.h"

#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <zstd.h>

#include "startup/startup.h"

using namespace e2e;

namespace {

// ---- a tree with every case ----

void file(const std::string &path, const std::string &bytes, mode_t mode = 0644)
{
    fs::create_directories(fs::path(path).parent_path());
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    chmod(path.c_str(), mode);
}

void stamp(const std::string &path, long long sec, long ns)
{
    struct timespec t[2] = {{sec, ns}, {sec, ns}};
    utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// Below top (a host directory): every kind of name and entry the issue names.
void everycase(const std::string &top, const std::string &drive)
{
    file(top + "/Docs/ReadMe.TXT", text(700, 1));
    file(top + "/Docs/Sub/deep.txt", text(400, 2));
    file(top + "/Makefile", "all:\n");
    file(top + "/makefile", "twin\n");
    for (const char *n : {"what?.txt", "a:b.txt", "star*.txt", "lt<gt>.txt", "pipe|x.txt", "dot.",
                          "blank ", "back\\slash.txt", "new\nline.txt"})
        file(top + "/odd/" + n, std::string("named ") + n);
    file(top + "/\xc3\xbc" "n\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9.txt", text(300, 3));
    file(top + "/raw\xff\xfe.bin", binary(500, 4));
    file(top + "/secret.key", "private", 0600);
    file(top + "/run.sh", "#!/bin/sh\necho hi\n", 0755);
    file(top + "/setid", "x", 04755);
    fs::create_directories(top + "/private");
    file(top + "/private/inside.txt", text(200, 5));
    chmod((top + "/private").c_str(), 0700);
    fs::create_directories(top + "/empty");
    file(top + "/zero.txt", "");
    symlink("Docs/ReadMe.TXT", (top + "/rel-link").c_str());
    symlink((top + "/Docs").c_str(), (top + "/abs-link").c_str());
    symlink("nowhere/at/all", (top + "/dangling").c_str());
    std::string longdir = top;
    for (int i = 0; i < 6; i++)
        longdir += "/" + std::string(60, (char)('a' + i));
    file(longdir + "/far.txt", text(250, 6));
    setxattr((top + "/Makefile").c_str(), "user.origin", "here", 4, 0);
    if (geteuid() == 0)
        chown((top + "/Docs/ReadMe.TXT").c_str(), 65534, 65534);
    // Times to the nanosecond, on files and on directories (after their contents).
    long long base = 1700000000;
    int i = 0;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_symlink() && !it->is_directory()) {
            stamp(it->path().string(), base + i, 123456789 + i);
            i++;
        }
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_directory() && !it->is_symlink()) {
            stamp(it->path().string(), base - i, 987654321 - i);
            i++;
        }
    stamp(top + "/rel-link", base + 5000, 5);
    (void)drive;
}

// What a compare looks at, of one entry below a tree's top.
struct entrystate {
    char type;
    mode_t mode;
    long long sec;
    long ns;
    uid_t uid;
    gid_t gid;
    std::string data;   // a file's bytes, a link's text
    std::string xattrs;
};

std::string xattrsof(const std::string &p)
{
    char names[4096];
    ssize_t n = llistxattr(p.c_str(), names, sizeof names);
    std::vector<std::string> v;
    for (ssize_t at = 0; at < n; at += (ssize_t)strlen(names + at) + 1)
        v.push_back(names + at);
    std::sort(v.begin(), v.end());
    std::string out;
    for (auto &k : v) {
        char val[4096];
        ssize_t m = lgetxattr(p.c_str(), k.c_str(), val, sizeof val);
        out += k + "=" + std::string(val, m > 0 ? (size_t)m : 0) + ";";
    }
    return out;
}

// Every entry below top by its exact name, the program's own copies left out.
std::map<std::string, entrystate> state(const std::string &top)
{
    std::map<std::string, entrystate> out;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        std::string p = it->path().string(), rel = p.substr(top.size() + 1);
        struct stat st;
        lstat(p.c_str(), &st);
        entrystate e{};
        e.type = S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : 'f';
        e.mode = st.st_mode & 07777;
        e.sec = st.st_mtim.tv_sec;
        e.ns = st.st_mtim.tv_nsec;
        e.uid = st.st_uid;
        e.gid = st.st_gid;
        if (e.type == 'f')
            e.data = getfile(p);
        if (e.type == 'l')
            e.data = fs::read_symlink(p).string();
        e.xattrs = e.type == 'l' ? "" : xattrsof(p);
        out[rel] = e;
    }
    return out;
}

// The two trees have the same entries, each the same in every respect.
void same(const std::string &a, const std::string &b)
{
    std::map<std::string, entrystate> x = state(a), y = state(b);
    std::vector<std::string> kx, ky;
    for (auto &kv : x)
        kx.push_back(kv.first);
    for (auto &kv : y)
        ky.push_back(kv.first);
    ASSERT_EQ(kx, ky);
    for (auto &kv : x) {
        const entrystate &e = kv.second, &f = y[kv.first];
        SCOPED_TRACE(kv.first);
        EXPECT_EQ(e.type, f.type);
        EXPECT_EQ(e.mode, f.mode);
        EXPECT_EQ(e.sec, f.sec);
        EXPECT_EQ(e.ns, f.ns);
        EXPECT_EQ(e.uid, f.uid);
        EXPECT_EQ(e.gid, f.gid);
        EXPECT_TRUE(e.data == f.data);
        EXPECT_EQ(e.xattrs, f.xattrs);
    }
}

TEST(Fidelity, ATreeArrivesAsItLeftAndComesBackTheSame)
{
    pair2 p;
    mkpair(&p);
    ASSERT_NO_FATAL_FAILURE(everycase(hostpath(p.src, "DATA\\T"), SRC));
    batch(p.src, "OUT.QMB", "C:\\DATA", "C:\\DEST", {dirto("C:\\DATA\\T", "C:\\DEST\\T")});
    batch(p.src, "BACK.QMB", "C:\\BACK", "C:\\DEST", {dirfrom("C:\\BACK\\T", "C:\\DEST\\T")});
    fs::create_directories(hostpath(p.src, "BACK"));
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s, "C:\\OUT.QMB"), 0) << consoles(s, t);
    same(hostpath(p.src, "DATA\\T"), hostpath(p.tgt, "DEST\\T"));
    EXPECT_EQ(runjob(&p, t, &s, "C:\\BACK.QMB"), 0) << consoles(s, t);
    same(hostpath(p.src, "DATA\\T"), hostpath(p.src, "BACK\\T"));
}

// ---- a file is private while it travels ----

TEST(InFlight, AFileBeingReceivedIsReadableByItsOwnerAlone)
{
    enum { SIZE = 80000 };
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\big.bin", binary(SIZE, 5));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\big.bin", "C:\\DEST\\big.bin")});
    setcfg(p.src, {{HCFG_DOCOMPRESS, 0}});
    hproc *t = jointarget(&p);
    hproc *s = source(&p);
    ASSERT_TRUE(t && s);
    // Seen while its data arrives: once it is all there, the commit gives the copy its
    // own mode just before the rename, as an archiver does with its temporary file.
    std::set<mode_t> modes;
    while (hwaitexit(s, 20) < 0)
        for (auto &e : fs::directory_iterator(hostpath(p.tgt, "DEST"))) {
            struct stat st;
            std::string n = e.path().filename().string();
            if (n.find(".qmpart") != std::string::npos && lstat(e.path().c_str(), &st) == 0 &&
                st.st_size < SIZE)
                modes.insert(st.st_mode & 07777);
        }
    EXPECT_EQ(hwaitexit(s, 0), 0) << consoles(s, t);
    EXPECT_EQ(modes, std::set<mode_t>{0600});
    struct stat st;
    ASSERT_EQ(stat(hostpath(p.tgt, "DEST\\big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// ---- a file past 4 GiB ----

TEST(BigFile, PastFourGiBItCrossesTheParallelCableBothWaysAndStaysSparse)
{
    const uint64_t size = 5ull << 30;
    pair2 p;
    mkpair(&p);
    std::string big = hostpath(p.src, "DATA\\disk.img");
    putfile(p.src, "DATA\\disk.img", "");
    fs::resize_file(big, size);
    const std::string head = binary(5000, 7), mid = binary(3000, 8), tail = "the end";
    FILE *f = fopen(big.c_str(), "r+b");
    ASSERT_TRUE(f);
    fwrite(head.data(), 1, head.size(), f);
    fseeko(f, (off_t)(size / 2), SEEK_SET);
    fwrite(mid.data(), 1, mid.size(), f);
    fseeko(f, (off_t)(size - tail.size()), SEEK_SET);
    fwrite(tail.data(), 1, tail.size(), f);
    fclose(f);
    batch(p.src, "OUT.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\disk.img", "C:\\DEST\\disk.img")});
    batch(p.src, "BACK.QMB", "C:\\DATA", "C:\\DEST", {from("C:\\DATA\\back.img", "C:\\DEST\\disk.img")});
    hproc *t = jointarget(&p, true);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s, "C:\\OUT.QMB"), 0) << consoles(s, t);
    EXPECT_EQ(runjob(&p, t, &s, "C:\\BACK.QMB"), 0) << consoles(s, t);
    for (std::string copy : {hostpath(p.tgt, "DEST\\disk.img"), hostpath(p.src, "DATA\\back.img")}) {
        SCOPED_TRACE(copy);
        struct stat st;
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        EXPECT_EQ((uint64_t)st.st_size, size);
        EXPECT_LT((uint64_t)st.st_blocks * 512, 1u << 20) << "the holes were written out";
        FILE *g = fopen(copy.c_str(), "rb");
        ASSERT_TRUE(g);
        std::string h(head.size(), 0), m(mid.size(), 0), e(tail.size(), 0), z(100, 1);
        EXPECT_EQ(fread(&h[0], 1, h.size(), g), h.size());
        fseeko(g, 1 << 20, SEEK_SET);
        EXPECT_EQ(fread(&z[0], 1, z.size(), g), z.size());
        fseeko(g, (off_t)(size / 2), SEEK_SET);
        EXPECT_EQ(fread(&m[0], 1, m.size(), g), m.size());
        fseeko(g, (off_t)(size - tail.size()), SEEK_SET);
        EXPECT_EQ(fread(&e[0], 1, e.size(), g), e.size());
        fclose(g);
        EXPECT_TRUE(h == head && m == mid && e == tail);
        EXPECT_EQ(z, std::string(100, '\0'));
    }
}

// ---- a tree cut off, resumed ----

struct cutcase {
    const char *name;
    bool killtarget;
};

void PrintTo(const cutcase &c, std::ostream *os) { *os << c.name; }

class CutTree : public ::testing::TestWithParam<cutcase> {};

TEST_P(CutTree, TheRetryMovesOnlyWhatWasNotCommitted)
{
    enum { NFILES = 40 };
    pair2 p;
    mkpair(&p);
    for (int i = 0; i < NFILES; i++)
        putfile(p.src, "DATA\\T\\f" + std::to_string(100 + i) + ".bin", binary(1500, 100 + i));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {dirto("C:\\DATA\\T", "C:\\DEST\\T")});
    setcfg(p.src, {{HCFG_DOCOMPRESS, 0}});
    hproc *t = jointarget(&p);
    hproc *s = source(&p);
    ASSERT_TRUE(t && s);
    ASSERT_GE(hwaitline(t, "Receiving file C:\\DEST\\T\\f115.bin", LINE_MS), 0) << consoles(s, t);
    if (GetParam().killtarget) {
        // The Source would give up after its retry limits (100 s at HI); what the retry
        // finds is the same when it is stopped at once.
        hkill(t);
        EXPECT_GE(hwaiterr(s, "no answer from the Target", LINE_MS), 0) << herr(s);
        hkill(s);
        t = target(&p);
        ASSERT_TRUE(t);
    } else {
        hkill(s);
    }
    // What the first run committed, by the Target's own word.
    std::set<std::string> committed;
    for (auto &e : fs::directory_iterator(hostpath(p.tgt, "DEST\\T")))
        if (e.path().filename().string()[0] != '.')
            committed.insert(e.path().filename().string());
    ASSERT_GT(committed.size(), 5u);
    ASSERT_LT(committed.size(), (size_t)NFILES);
    hproc *r;
    EXPECT_EQ(runjob(&p, t, &r, "r"), 0) << consoles(r, t);
    for (auto &n : committed)
        EXPECT_EQ(hcount(r, ("Sending C:\\DATA\\T\\" + n).c_str()), 0) << n << " went again\n" << hout(r);
    EXPECT_EQ(hcount(r, "Sending C:\\DATA\\T\\"), (int)(NFILES - committed.size())) << hout(r);
    sametree(p.src, SRC, "DATA\\T", p.tgt, TGT, "DEST\\T", NFILES);
}

INSTANTIATE_TEST_SUITE_P(Kills, CutTree,
                         ::testing::Values(cutcase{"SourceKilled", false}, cutcase{"TargetKilled", true}),
                         [](const ::testing::TestParamInfo<cutcase> &i) { return std::string(i.param.name); });

// ---- verification after the commit ----

TEST(Verification, ACopyDamagedOnTheTargetAfterItsCommitIsReported)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\good.txt", text(900, 1));
    putfile(p.src, "DATA\\victim.txt", text(900, 2));
    putfile(p.tgt, "../commitfaults", "victim.txt\n");
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\good.txt", "C:\\DEST\\good.txt"), to("C:\\DATA\\victim.txt", "C:\\DEST\\victim.txt")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);
    EXPECT_EQ(hcount(s, "Verify OK for C:\\DATA\\good.txt CRC "), 1) << hout(s);
    EXPECT_EQ(hcount(s, "Verify failed for C:\\DATA\\victim.txt CRC "), 1) << hout(s);
    EXPECT_EQ(hcount(t, "Verify failed for C:\\DEST\\victim.txt CRC "), 1) << hout(t);
    EXPECT_NE(getfile(p.src, "ERROR.LOG").find("Verify failed for C:\\DATA\\victim.txt"), std::string::npos);
}

TEST(Verification, SmallFilesGoWithoutWaitingForAnswersAndEachIsCheckedFromItsAnswer)
{
    enum { NFILES = 60 };
    pair2 p;
    mkpair(&p);
    for (int i = 0; i < NFILES; i++)
        putfile(p.src, "DATA\\SMALL\\f" + std::to_string(i) + ".txt", text(150 + i, i));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {dirto("C:\\DATA\\SMALL", "C:\\DEST\\SMALL")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s = hstart("quillomat", {"S", "C:\\JOB.QMB", "COM1", "HI"}, &p.src, "", {"QUILLOMAT_TRACE=tree"});
    ASSERT_TRUE(s);
    EXPECT_EQ(hwaitexit(s, RUN_MS), 0) << consoles(s, t);
    sametree(p.src, SRC, "DATA\\SMALL", p.tgt, TGT, "DEST\\SMALL", NFILES);
    // Each file goes while the answers of those before it are still on their way: no
    // exchange a file, and the verdicts come from those answers.
    int sent = 0;
    long most = 0;
    std::istringstream err(herr(s));
    for (std::string l; std::getline(err, l);) {
        size_t at = l.find(" answers awaited");
        if (l.rfind("quillomat trace tree ", 0) != 0 || at == std::string::npos)
            continue;
        sent++;
        most = std::max(most, std::stol(l.substr(l.rfind(", ", at) + 2)));
    }
    EXPECT_EQ(sent, NFILES) << herr(s);
    EXPECT_GE(most, NFILES / 4) << herr(s);
    EXPECT_EQ(hcount(s, "Verify OK for C:\\DATA\\SMALL\\"), NFILES) << hout(s);
}

// ---- one compressed stream over the tree ----

// The bytes of the Source's summary line that crossed the line its way.
long long outbytes(hproc *s)
{
    std::string e = herr(s);
    size_t at = e.rfind(" bytes crossed the line (");
    if (at == std::string::npos)
        return -1;
    return std::stoll(e.substr(at + strlen(" bytes crossed the line (")));
}

TEST(OneStream, ATreeOfSmallTextFilesCostsLessThanItsFilesCompressedAlone)
{
    enum { NFILES = 150 };
    pair2 p;
    mkpair(&p);
    size_t alone = 0;
    for (int i = 0; i < NFILES; i++) {
        // Source-like text: the same words in each file, in another order.
        std::string body = "/* file " + std::to_string(i) + " */\n";
        for (int k = 0; k < 8; k++)
            body += "static int value" + std::to_string((i * 7 + k) % 13) + " = compute(" +
                    std::to_string(k) + ", buffer, length);\n";
        putfile(p.src, "DATA\\SRC\\s" + std::to_string(i) + ".c", body);
        std::vector<char> out(ZSTD_compressBound(body.size()));
        alone += ZSTD_compress(out.data(), out.size(), body.data(), body.size(), 19);
    }
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {dirto("C:\\DATA\\SRC", "C:\\DEST\\SRC")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    sametree(p.src, SRC, "DATA\\SRC", p.tgt, TGT, "DEST\\SRC", NFILES);
    long long out = outbytes(s);
    ASSERT_GT(out, 0) << herr(s);
    // Everything that went: the connection, the group, names, metadata, data, checks.
    EXPECT_LT(out, (long long)alone) << "each file alone would take " << alone << " bytes";
}

}  // namespace
