// Extended attributes: the split and the join on one machine, and files and
// directories carrying their attributes between two machines over the simulated
// null-modem cable, sent and fetched.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "link/xcaps.h"
#include "harness/harness.h"
#include "os2/os2int.h"
#include "startup/startup.h"
#include "target/target.h"
#include "transfer/transfer.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;
using attrmap = std::map<std::string, bytes>;

static bytes b(const std::string &s) { return bytes(s.begin(), s.end()); }

// The temporary stream is destroyed at the end of its statement, so the data is in the file before
// anything reads it, in this process or in one started later. An existing file is cut to the new
// text, and missing parent directories are made first.
static void put(const std::string &host, const std::string &text = "data")
{
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << text;
}

// Linux keeps ordinary attributes in the "user." namespace, so the prefix is added here; hxattrs
// gives the names back without it. Flags of 0 create the attribute or replace one of that name.
// The result is 0, or -1 when the file system refuses.
static int setea(const std::string &host, const std::string &name, const bytes &v)
{
    return setxattr(host.c_str(), ("user." + name).c_str(), v.data(), v.size(), 0);
}

// A failed assertion leaves only this helper: the test is marked as failed but its body goes on.
static void seteas(const std::string &host, const attrmap &m)
{
    for (auto &kv : m)
        ASSERT_EQ(setea(host, kv.first, kv.second), 0) << host << " " << kv.first;
}

// The user attributes of a host file, without the layer's own entry.
static attrmap eas(const std::string &host)
{
    attrmap m;
    for (auto &kv : hxattrs(host))
        m[kv.first] = b(kv.second);
    return m;
}

// Sets made with different tags differ at least in .LONGNAME, so attributes that land on the wrong
// file show up in a comparison. ZERO holds three zero bytes, a value that code treating it as a C
// string would take for empty.
static attrmap sample(const std::string &tag)
{
    // BIN starts at the tag's length and steps by 13 modulo 256: for "sub" it runs 3, 16, 29 and
    // so on, and byte 20 is 263, stored as 7. As 13 is odd, 256 steps pass through every byte
    // value, so 700 bytes hold them all, zero included. Tags of equal length, such as "a" and "b",
    // share the same BIN.
    bytes bin(700);
    for (size_t i = 0; i < bin.size(); i++)
        bin[i] = (uint8_t)(i * 13 + tag.size());
    return {{".LONGNAME", b("Long name of " + tag)}, {".TYPE", b("Plain Text")},
            {"BIN", bin}, {"ZERO", {0, 0, 0}}};
}

// ---- one machine ----

class easlocal : public ::testing::Test {
protected:
    hmach m;
    void SetUp() override
    {
        ASSERT_EQ(hmachine(&m, "local"), 0);
        ASSERT_EQ(hbecome(&m), 0);
        osinit();
        osexepath = QM_BINDIR;   // eautil is built beside the programs
        fs::create_directories(m.drivec + "/WORK");
        // The split leaves its stream in the base directory, which is why stream() looks in WORK.
        snprintf(basedir, sizeof basedir, "C:\\WORK");
        put(m.drivec + "/probe");
        // Some file systems take no user attributes. Trying one on a throwaway file turns that
        // into a skipped test instead of a failure.
        if (setea(m.drivec + "/probe", "probe", b("1")) != 0)
            GTEST_SKIP() << "no user extended attributes under " << m.drivec;
    }
    // The host's path of the file the tests pass to combeas as C:\WORK\TEMP.EAS.
    std::string stream() { return m.drivec + "/WORK/TEMP.EAS"; }
};

// The first split must leave a stream, or its absence after the second would prove nothing. The
// second file has no attributes, so the stream of A.TXT has to be gone: left there, it could be
// taken for that of PLAIN.TXT.
TEST_F(easlocal, splitnevershowstheattributesofthefilebefore)
{
    put(m.drivec + "/A.TXT");
    put(m.drivec + "/PLAIN.TXT");
    seteas(m.drivec + "/A.TXT", sample("a"));
    EXPECT_EQ(earexx("C:\\A.TXT"), 0);
    EXPECT_TRUE(fs::exists(stream()));
    earexx("C:\\PLAIN.TXT");
    EXPECT_FALSE(fs::exists(stream()));
}

TEST_F(easlocal, joinonanamefullofshellcharacters)
{
    // A shell would end the command at the semicolon, expand $HOME and run the text between the
    // backquotes; the lone apostrophe would open a quotation. The name has no slash, so it is
    // still one file in the root.
    const std::string odd = "it's a $HOME; rm -rf & `id` file.txt";
    put(m.drivec + "/SRC.TXT");
    put(m.drivec + "/" + odd);
    seteas(m.drivec + "/SRC.TXT", sample("src"));
    earexx("C:\\SRC.TXT");
    // A join that succeeds prints nothing, so what it wrote is caught and compared with the empty
    // string.
    testing::internal::CaptureStdout();
    int rc = combeas(("C:\\" + odd).c_str(), "C:\\WORK\\TEMP.EAS");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(eas(m.drivec + "/" + odd), sample("src"));
}

TEST_F(easlocal, refusedorfailedjoinsayssoandrunsnothingforaquotedname)
{
    put(m.drivec + "/DST.TXT");
    // The stream is present in all three cases, so in the first two it is the file's name alone
    // that stops the join.
    put(stream(), "not a hold file");
    struct {
        const char *file;
        int ran;
    } cases[] = {
        {"C:\\DST\".TXT", 0},    // refused by the file system: eautil never runs
        {"C:\\MISSING.TXT", 0},
        {"C:\\DST.TXT", 1},      // eautil runs and refuses the damaged stream
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStdout();
        int rc = combeas(c.file, "C:\\WORK\\TEMP.EAS");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "EAUTIL.EXE failed; No extended attributes written\n");
        // The message is the same in each case; the status tells them apart. It is -1 when eautil
        // was not run and above zero when it ran and failed.
        if (c.ran)
            EXPECT_GT(rc, 0);
        else
            EXPECT_EQ(rc, -1);
    }
    EXPECT_TRUE(eas(m.drivec + "/DST.TXT").empty());
}

// Names without a full path are resolved against the current directory of C:, set to C:\WORK
// below. The drive letter comes out in upper case, while forward slashes stay as given. C:\X is
// never created, so the path need not exist.
TEST_F(easlocal, pathsgiveneautilareabsolute)
{
    fs::create_directories(m.drivec + "/WORK/SUB");
    ASSERT_EQ(dossetcurrentdir("C:\\WORK"), 0);
    struct {
        const char *in, *out;
    } cases[] = {
        {"C:\\X\\Y.TXT", "C:\\X\\Y.TXT"},
        {"\\Y.TXT", "C:\\Y.TXT"},
        {"SUB\\Y.TXT", "C:\\WORK\\SUB\\Y.TXT"},
        {"C:Y.TXT", "C:\\WORK\\Y.TXT"},
        {"c:/X/Y.TXT", "C:/X/Y.TXT"},
    };
    for (auto &c : cases) {
        char out[PATHBUF];
        ASSERT_EQ(eafullpath(c.in, out, sizeof out), 0) << c.in;
        EXPECT_STREQ(out, c.out);
    }
    // The name has 15 characters and needs 16 bytes with its terminator, so 8 are too few and the
    // call returns 1.
    char small[8];
    EXPECT_EQ(eafullpath("C:\\LONGNAME.TXT", small, sizeof small), 1);
    // The current directory would otherwise stay at C:\WORK for whatever runs next in this
    // process.
    ASSERT_EQ(dossetcurrentdir("C:\\"), 0);
}

// ---- two machines ----

static const int scale = 20;

class easjob : public ::testing::Test {
protected:
    hmach src, tgt;
    // Kept in the fixture so that a test can still read both programs' output after run() has
    // returned.
    hproc *target = nullptr, *source = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(hmachine(&src, "src", scale), 0);
        ASSERT_EQ(hmachine(&tgt, "tgt", scale), 0);
        put(src.drivec + "/probe");
        if (setea(src.drivec + "/probe", "probe", b("1")) != 0)
            GTEST_SKIP() << "no user extended attributes under " << src.drivec;
        fs::remove(src.drivec + "/probe");
    }
    // Runs a batch job from the Source's C:\ to the Target's C:\; the Source's status.
    int run(const std::string &lines)
    {
        // Both ends get the default settings, replacing any a test wrote before; a test that needs
        // other settings starts the two programs itself.
        int32_t f[HCFG_FIELDS];
        hcfgdefaults(f);
        EXPECT_EQ(hcfgwrite(src.drivec, f), 0);
        EXPECT_EQ(hcfgwrite(tgt.drivec, f), 0);
        put(src.drivec + "/JOB.QMB",
            "#NewGroup\n#Local_BaseDir C:\\\n#Remote_BaseDir C:\\\n" + lines);
        // The cable comes first, since it provides the COM1 that both programs are told to open.
        if (!hserial(&src, &tgt, 115200))
            return -1;
        target = hstart("quillomat", {"T", "COM1", "HI"}, &tgt);
        source = hstart("quillomat", {"S", "C:\\JOB.QMB", "COM1", "HI"}, &src);
        if (!target || !source)
            return -1;
        int rc = hwaitexit(source, 120000);
        // A bad exit status is recorded as a failure here, with both consoles, so callers may
        // ignore the returned value.
        EXPECT_EQ(rc, 0) << hout(source) << herr(source) << "--- target\n" << hout(target);
        return rc;
    }
};

TEST_F(easjob, sentandfetchedfilesarrivewithalltheirattributes)
{
    put(src.drivec + "/OUT/A.TXT", "first");
    seteas(src.drivec + "/OUT/A.TXT", sample("a"));
    // Sent after a file with attributes: the stream file of A must not reach it.
    put(src.drivec + "/OUT/PLAIN.TXT", "second");
    put(tgt.drivec + "/THERE/B TXT;$x.dat", "third");
    seteas(tgt.drivec + "/THERE/B TXT;$x.dat", sample("b"));
    // Fetched after a file with attributes, this one checks the opposite direction: the stream of
    // the file before must not reach it on the Source either.
    put(tgt.drivec + "/THERE/BARE.TXT", "fourth");
    fs::create_directories(src.drivec + "/BACK");
    fs::create_directories(tgt.drivec + "/IN");

    run("Local C:\\OUT\\A.TXT TO Remote C:\\IN\\A.TXT\n"
        "Local C:\\OUT\\PLAIN.TXT TO Remote C:\\IN\\PLAIN.TXT\n"
        "Local C:\\BACK\\B TXT;$x.dat FROM Remote C:\\THERE\\B TXT;$x.dat\n"
        "Local C:\\BACK\\BARE.TXT FROM Remote C:\\THERE\\BARE.TXT\n");

    EXPECT_EQ(eas(tgt.drivec + "/IN/A.TXT"), sample("a"));
    // An empty set of attributes means something only for a file that has arrived, so its
    // existence is checked as well.
    EXPECT_TRUE(fs::exists(tgt.drivec + "/IN/PLAIN.TXT"));
    EXPECT_TRUE(eas(tgt.drivec + "/IN/PLAIN.TXT").empty());
    EXPECT_EQ(eas(src.drivec + "/BACK/B TXT;$x.dat"), sample("b"));
    EXPECT_TRUE(fs::exists(src.drivec + "/BACK/BARE.TXT"));
    EXPECT_TRUE(eas(src.drivec + "/BACK/BARE.TXT").empty());
    EXPECT_EQ(hcount(source, "failed"), 0) << hout(source);
    EXPECT_EQ(hcount(target, "failed"), 0) << hout(target);
}

// The Target has no C:\TREE before the job, so both directories are made by the transfer. The
// tree, its subdirectory and the file carry three different sets, which shows a mix-up between
// levels.
TEST_F(easjob, directoriescreatedonthetargetgettheirsourcesattributes)
{
    put(src.drivec + "/TREE/SUB/F.TXT", "in a tree");
    seteas(src.drivec + "/TREE", sample("tree"));
    seteas(src.drivec + "/TREE/SUB", sample("sub"));
    seteas(src.drivec + "/TREE/SUB/F.TXT", sample("f"));

    run("Local Dir C:\\TREE TO Remote C:\\TREE\n");

    EXPECT_EQ(eas(tgt.drivec + "/TREE/SUB"), sample("sub"));
    EXPECT_EQ(eas(tgt.drivec + "/TREE/SUB/F.TXT"), sample("f"));
    EXPECT_EQ(eas(tgt.drivec + "/TREE"), sample("tree"));
}

// The verification is switched on in the Source's settings alone, yet the Target is expected to
// print its result too.
TEST_F(easjob, verifiedattributesmatchonbothsystems)
{
    put(src.drivec + "/OUT/A.TXT", "abc");
    seteas(src.drivec + "/OUT/A.TXT", sample("a"));
    fs::create_directories(tgt.drivec + "/IN");
    int32_t f[HCFG_FIELDS];
    hcfgdefaults(f);
    f[HCFG_DOAVERIFY] = 1;
    ASSERT_EQ(hcfgwrite(src.drivec, f), 0);
    put(src.drivec + "/JOB.QMB", "#NewGroup\n#Local_BaseDir C:\\\n#Remote_BaseDir C:\\\n"
                                 "Local C:\\OUT\\A.TXT TO Remote C:\\IN\\A.TXT\n");
    ASSERT_TRUE(hserial(&src, &tgt, 115200));
    target = hstart("quillomat", {"T", "COM1", "HI"}, &tgt);
    source = hstart("quillomat", {"S", "C:\\JOB.QMB", "COM1", "HI"}, &src);
    ASSERT_TRUE(target && source);
    ASSERT_EQ(hwaitexit(source, 120000), 0) << hout(source);

    std::vector<std::string> ok;
    for (const std::string &l : hlines(source))
        if (l.find("Verify EAs OK for C:\\OUT\\A.TXT CRC ") != std::string::npos)
            ok.push_back(l);
    ASSERT_EQ(ok.size(), 1u) << hout(source);
    // The Target prints the same pair for its copy.
    std::string pair = ok[0].substr(ok[0].find(" CRC "));
    // The line's end is cut off, leaving " CRC ... Checksum ..." to be searched for within the
    // Target's line.
    while (!pair.empty() && (pair.back() == '\n' || pair.back() == '\r'))
        pair.pop_back();
    // Two ends that had summed nothing would agree as well, so a pair of zeros is ruled out before
    // the comparison.
    EXPECT_NE(pair, " CRC 0000 Checksum 0000");
    // The Source may end before the Target has printed its line, so this waits up to 30 seconds
    // for it.
    EXPECT_GE(hwaitline(target, ("Verify EAs OK for C:\\IN\\A.TXT" + pair).c_str(), 30000), 0)
        << hout(target);
}

// The Target can't take the attributes (its stream file can't be made): the data has
// arrived, but the file is reported and counted as failed, not as sent.
TEST_F(easjob, attributesthetargetrefusesfailtheirfile)
{
    put(src.drivec + "/OUT/A.TXT", "with attributes");
    seteas(src.drivec + "/OUT/A.TXT", sample("a"));
    put(src.drivec + "/OUT/PLAIN.TXT", "without");
    fs::create_directories(tgt.drivec + "/IN");
    fs::create_directories(tgt.drivec + "/TEMP.EAS");
    int32_t f[HCFG_FIELDS];
    hcfgdefaults(f);
    f[HCFG_DOAVERIFY] = 0;   // the verification would find the loss on its own
    ASSERT_EQ(hcfgwrite(src.drivec, f), 0);
    f[HCFG_XOFF] = XF_TREE;   // the attribute stream file is the original protocol's way
    ASSERT_EQ(hcfgwrite(tgt.drivec, f), 0);
    put(src.drivec + "/JOB.QMB", "#NewGroup\n#Local_BaseDir C:\\\n#Remote_BaseDir C:\\\n"
                                 "Local C:\\OUT\\A.TXT TO Remote C:\\IN\\A.TXT\n"
                                 "Local C:\\OUT\\PLAIN.TXT TO Remote C:\\IN\\PLAIN.TXT\n");
    ASSERT_TRUE(hserial(&src, &tgt, 115200));
    target = hstart("quillomat", {"T", "COM1", "HI"}, &tgt);
    source = hstart("quillomat", {"S", "C:\\JOB.QMB", "COM1", "HI"}, &src);
    ASSERT_TRUE(target && source);
    EXPECT_EQ(hwaitexit(source, 120000), EXIT_FAILED) << hout(source) << herr(source);
    EXPECT_EQ(hcount(source, "Send EAs failed for file C:\\OUT\\A.TXT"), 1) << hout(source);
    std::ifstream in(tgt.drivec + "/IN/A.TXT");
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "with attributes");
    EXPECT_GE(hwaiterr(source, "quillomat: sent 1 received 0 skipped 0 failed 1 files", 0), 0)
        << herr(source);
}
