// Whole batch jobs between a real Source and a real Target: trees sent and fetched,
// the work lists the Source keeps, the console lines and the exit status.
#include "test_e2e.h"

#include "startup/startup.h"

using namespace e2e;

namespace {

// The Source's tree C:\DATA\TREE (three levels, a name with blanks, a hidden file, a
// read-only file, an empty file, names beginning with a full stop, which only a tree
// stream carries) and one single file; the Target's tree C:\DEST\RTREE likewise and one
// single file.
void trees(pair2 *p)
{
    putfile(p->src, "DATA\\single1.txt", text(1500, 1));
    putfile(p->src, "DATA\\TREE\\a.txt", text(3000, 2));
    putfile(p->src, "DATA\\TREE\\empty.txt", "");
    putfile(p->src, "DATA\\TREE\\hid.txt", text(700, 3));
    putfile(p->src, "DATA\\TREE\\ro.txt", text(900, 4));
    putfile(p->src, "DATA\\TREE\\.dot.txt", "a dot file");
    putfile(p->src, "DATA\\TREE\\.dotdir\\x.txt", "in a dot directory");
    putfile(p->src, "DATA\\TREE\\My Files\\b c.dat", binary(12000, 5));
    putfile(p->src, "DATA\\TREE\\My Files\\L3\\deep.txt", text(2000, 6));
    setattr(SRC "\\DATA\\TREE\\hid.txt", FILE_HIDDEN | FILE_ARCHIVED);
    setattr(SRC "\\DATA\\TREE\\ro.txt", FILE_READONLY | FILE_ARCHIVED);
    setdate(SRC "\\DATA\\TREE\\a.txt", fatdate(1999, 12, 31), fattime(23, 59, 58));

    putfile(p->tgt, "DEST\\rsingle.txt", text(1200, 7));
    putfile(p->tgt, "DEST\\RTREE\\r1.txt", text(2500, 8));
    putfile(p->tgt, "DEST\\RTREE\\rempty.txt", "");
    putfile(p->tgt, "DEST\\RTREE\\rhid.txt", text(300, 9));
    putfile(p->tgt, "DEST\\RTREE\\.rdot", "a dot file there");
    putfile(p->tgt, "DEST\\RTREE\\Sub Dir\\r2.bin", binary(8000, 10));
    putfile(p->tgt, "DEST\\RTREE\\Sub Dir\\Third\\r3.txt", text(1800, 11));
    setattr(TGT "\\DEST\\RTREE\\rhid.txt", FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);
    setdate(TGT "\\DEST\\RTREE\\r1.txt", fatdate(2001, 2, 3), fattime(4, 5, 6));
}

const std::vector<std::string> joblines = {
    to("C:\\DATA\\single1.txt", "C:\\DEST\\single1.txt"),
    dirto("C:\\DATA\\TREE", "C:\\DEST\\TREE"),
    from("C:\\DATA\\rsingle.txt", "C:\\DEST\\rsingle.txt"),
    dirfrom("C:\\DATA\\RTREE", "C:\\DEST\\RTREE"),
};

// The send lines in the order the Source performs them: the group's own, then the
// walked files level by level, each directory's files in byte order.
const std::vector<std::string> sendlines = {
    to("C:\\DATA\\single1.txt", "C:\\DEST\\single1.txt"),
    to("C:\\DATA\\TREE\\a.txt", "C:\\DEST\\TREE\\a.txt"),
    to("C:\\DATA\\TREE\\empty.txt", "C:\\DEST\\TREE\\empty.txt"),
    to("C:\\DATA\\TREE\\hid.txt", "C:\\DEST\\TREE\\hid.txt"),
    to("C:\\DATA\\TREE\\ro.txt", "C:\\DEST\\TREE\\ro.txt"),
    to("C:\\DATA\\TREE\\My Files\\b c.dat", "C:\\DEST\\TREE\\My Files\\b c.dat"),
    to("C:\\DATA\\TREE\\My Files\\L3\\deep.txt", "C:\\DEST\\TREE\\My Files\\L3\\deep.txt"),
};

const std::vector<std::string> fetchlines = {
    from("C:\\DATA\\rsingle.txt", "C:\\DEST\\rsingle.txt"),
    dirfrom("C:\\DATA\\RTREE", "C:\\DEST\\RTREE"),
    from("C:\\DATA\\RTREE\\r1.txt", "C:\\DEST\\RTREE\\r1.txt"),
    from("C:\\DATA\\RTREE\\rempty.txt", "C:\\DEST\\RTREE\\rempty.txt"),
    from("C:\\DATA\\RTREE\\rhid.txt", "C:\\DEST\\RTREE\\rhid.txt"),
    from("C:\\DATA\\RTREE\\Sub Dir\\r2.bin", "C:\\DEST\\RTREE\\Sub Dir\\r2.bin"),
    from("C:\\DATA\\RTREE\\Sub Dir\\Third\\r3.txt", "C:\\DEST\\RTREE\\Sub Dir\\Third\\r3.txt"),
};

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (auto &l : v)
        s += l + "\n";
    return s;
}

// Both trees and both single files arrived; what has a leading full stop only by a
// tree stream (the original protocol's walks leave such names out).
void checktrees(pair2 *p, bool tree)
{
    sametree(p->src, SRC, "DATA\\TREE", p->tgt, TGT, "DEST\\TREE", 6);
    sametree(p->tgt, TGT, "DEST\\RTREE", p->src, SRC, "DATA\\RTREE", 5);
    EXPECT_EQ(getfile(p->tgt, "DEST\\single1.txt"), text(1500, 1));
    EXPECT_EQ(getfile(p->src, "DATA\\rsingle.txt"), text(1200, 7));
    EXPECT_EQ(exists(p->tgt, "DEST\\TREE\\.dot.txt"), tree);
    EXPECT_EQ(exists(p->tgt, "DEST\\TREE\\.dotdir\\x.txt"), tree);
    EXPECT_EQ(exists(p->src, "DATA\\RTREE\\.rdot"), tree);
    EXPECT_EQ(info(TGT "\\DEST\\TREE\\hid.txt").attr & FILE_HIDDEN, (uint32_t)FILE_HIDDEN);
    EXPECT_EQ(info(TGT "\\DEST\\TREE\\ro.txt").attr & FILE_READONLY, (uint32_t)FILE_READONLY);
    EXPECT_EQ(info(SRC "\\DATA\\RTREE\\rhid.txt").attr & (FILE_HIDDEN | FILE_SYSTEM),
              (uint32_t)(FILE_HIDDEN | FILE_SYSTEM));
    EXPECT_EQ(info(TGT "\\DEST\\TREE\\a.txt").wdate, fatdate(1999, 12, 31));
    EXPECT_EQ(info(SRC "\\DATA\\RTREE\\r1.txt").wtime, fattime(4, 5, 6));
}

struct runcase {
    const char *name;
    bool parallel;
    std::map<int, int32_t> cfg;     // the Source's configuration
    bool nocompress;                // the Target has no compressor
    const char *eol;                // line end of the batch file
    bool tree = true;               // the group goes as a tree stream (else the Target
                                    // is one of ours without it)
};

// Test names carry the case's name; the rest of it is not worth printing.
void PrintTo(const runcase &c, std::ostream *os) { *os << c.name; }

class WholeJob : public ::testing::TestWithParam<runcase> {};

TEST_P(WholeJob, TreesBothWaysArriveWhole)
{
    const runcase &c = GetParam();
    pair2 p;
    mkpair(&p);
    trees(&p);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", joblines, c.eol);
    setcfg(p.src, c.cfg);
    if (c.nocompress)
        putfile(p.tgt, "../nocompress", "");
    if (!c.tree)
        oldway(&p);
    hproc *t = jointarget(&p, c.parallel);
    ASSERT_TRUE(t);
    hproc *s;
    int st = runjob(&p, t, &s);
    EXPECT_EQ(st, 0) << consoles(s, t);
    checktrees(&p, c.tree);
    EXPECT_TRUE(hasline(s, "Done sending/receiving a group of files")) << hout(s);
    EXPECT_EQ(hcount(s, "Local "), 0) << hout(s);   // no failure line of any kind
    EXPECT_EQ(hcount(s, "Verify failed"), 0) << hout(s);
    if (c.nocompress) {
        EXPECT_GE(hcount(t, "Open of QM Compression Driver failed."), 1) << hout(t);
    }
    EXPECT_FALSE(exists(p.src, "LOCREM.LST"));
    EXPECT_FALSE(exists(p.src, "ZQLIST0.DAT"));
    if (c.tree) {
        // Every file named once; each line of the group recorded once all of it was
        // answered, as the group has it.
        for (auto &l : sendlines) {
            std::string file = l.substr(6, l.find(" TO Remote") - 6);
            EXPECT_EQ(hcount(s, ("Sending " + file).c_str()), 1) << file << "\n" << hout(s);
        }
        std::string xr;
        for (auto &l : joblines)
            xr += l + c.eol;
        EXPECT_EQ(getfile(p.src, "XRETRY.LST"), xr);
        EXPECT_GE(hwaiterr(s, "quillomat: sent 9 received 7 skipped 0 failed 0 files", 0), 0) << herr(s);
        return;
    }

    // Console: every user file named once, in the order of the work list, and the
    // group's end; the Target made the directories of the sent tree.
    int last = -1;
    for (auto &l : sendlines) {
        std::string file = l.substr(6, l.find(" TO Remote") - 6);
        int at = lineat(s, "Sending " + file);
        EXPECT_GT(at, last) << file << "\n" << hout(s);
        last = at;
    }
    for (auto &l : fetchlines) {
        if (l.compare(0, 10, "Local Dir ") == 0)
            continue;
        std::string file = l.substr(6, l.find(" FROM Remote") - 6);
        if (file.find("empty") != std::string::npos)
            continue;   // an empty file is created without a transfer and not named
        int at = lineat(s, "Receiving " + file);
        EXPECT_GT(at, last) << file << "\n" << hout(s);
        last = at;
    }
    EXPECT_TRUE(hasline(s, "Making Remote Directory C:\\DEST\\TREE\\My Files\\L3")) << hout(s);

    // XRETRY.LST holds every send line as the work list has it, in order; the work
    // lists are gone.
    std::string xr = getfile(p.src, "XRETRY.LST");
    std::string first = sendlines[0] + (c.eol[0] == '\r' ? "\r\n" : "\n");
    EXPECT_EQ(xr.substr(0, first.size()), first);
    EXPECT_EQ(xr.substr(std::min(first.size(), xr.size())),
              joined(std::vector<std::string>(sendlines.begin() + 1, sendlines.end())));
    EXPECT_GE(hwaiterr(s, "quillomat: sent 7 received 6 skipped 0 failed 0 files", 0), 0) << herr(s);
}

INSTANTIATE_TEST_SUITE_P(
    Links, WholeJob,
    ::testing::Values(runcase{"SerialBlastCompressed", false, {}, false, "\n"},
                      runcase{"SerialAcknowledged", false, {{HCFG_TURBOMODE, 0}}, false, "\n"},
                      runcase{"SerialTargetWithoutCompressor", false, {}, true, "\n"},
                      runcase{"ParallelBlastCrLfBatch", true, {}, false, "\r\n"},
                      runcase{"SerialWithoutTheTreeStream", false, {}, false, "\n", false}),
    [](const ::testing::TestParamInfo<runcase> &i) { return std::string(i.param.name); });

// The merged work list, as the Source leaves it when it is stopped in the middle of
// the group: the group's own send lines, the walked Source files, the group's own
// fetch lines, the walked Target files.
TEST(WorkLists, MergedListOrderSurvivesAStoppedSource)
{
    pair2 p;
    mkpair(&p);
    trees(&p);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", joblines, "\r\n");
    oldway(&p);
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s = source(&p);
    ASSERT_GE(hwaitline(s, "Sending C:\\DATA\\TREE\\a.txt", LINE_MS), 0) << consoles(s, t);
    hkill(s);
    std::vector<std::string> want = {"#NewGroup\r\n", "#Local_BaseDir C:\\DATA\r\n",
                                     "#Remote_BaseDir C:\\DEST\r\n"};
    std::string expect = want[0] + want[1] + want[2] + joblines[0] + "\r\n" + joblines[1] + "\r\n";
    for (size_t i = 1; i < sendlines.size(); i++)
        expect += sendlines[i] + "\n";
    expect += joblines[2] + "\r\n" + joblines[3] + "\r\n";
    for (size_t i = 2; i < fetchlines.size(); i++)
        expect += fetchlines[i] + "\n";
    EXPECT_EQ(getfile(p.src, "LOCREM.LST"), expect);
    // the send lines dealt with so far, exactly as the list holds them
    EXPECT_EQ(getfile(p.src, "XRETRY.LST"), joblines[0] + "\r\n");
}

// Jobs that end without moving a byte of user data.
TEST(WholeJobEdges, GroupWithoutFileLinesEndsAtOnce)
{
    pair2 p;
    mkpair(&p);
    fs::create_directories(hostpath(p.src, "DATA\\EMPTYDIR"));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {dirto("C:\\DATA\\EMPTYDIR", "C:\\DEST\\EMPTYDIR")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "Done sending/receiving a group of files")) << hout(s);
    EXPECT_EQ(hcount(s, "Sending "), 0);
    EXPECT_TRUE(fs::is_directory(hostpath(p.tgt, "DEST\\EMPTYDIR")));
    EXPECT_EQ(getfile(p.src, "XRETRY.LST"), dirto("C:\\DATA\\EMPTYDIR", "C:\\DEST\\EMPTYDIR") + "\n");
    EXPECT_GE(hwaiterr(s, "quillomat: sent 0 received 0 skipped 0 failed 0 files, 0 bytes", 0), 0) << herr(s);
}

// A base directory longer than any path would name another directory once cut: the
// group is refused whole, before anything is asked of the Target.
TEST(WholeJobEdges, BaseDirectoryTooLongRefusesTheGroup)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\single1.txt", "small");
    std::string longbase = "C:\\" + std::string(320, 'D');
    batch(p.src, "JOB.QMB", "C:\\DATA", longbase, {to("C:\\DATA\\single1.txt", longbase + "\\single1.txt")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "Base directory too long; group not copied: C:\\\\ZQLIST0.DAT")) << hout(s);
    EXPECT_TRUE(hasline(s, "Done sending/receiving a group of files")) << hout(s);
    EXPECT_EQ(hcount(s, "Sending "), 0) << hout(s);
    EXPECT_GE(hwaiterr(s, "quillomat: sent 0 received 0 skipped 0 failed 1 files", 0), 0) << herr(s);
}

TEST(WholeJobEdges, BatchFileThatCannotBeOpenedEndsBeforeConnecting)
{
    pair2 p;
    mkpair(&p);
    hproc *s = source(&p, "C:\\NOSUCH.QMB");
    ASSERT_TRUE(s);
    EXPECT_EQ(hwaitexit(s, LINE_MS), EXIT_USAGE) << hout(s);
    EXPECT_TRUE(hasline(s, "Batch file was not found: C:\\NOSUCH.QMB")) << hout(s);
}

// A batch file that is not one is refused before anything is opened or sent: every
// fault on a line of its own, with the file's name and the line's number.
TEST(WholeJobEdges, BadBatchFilesAreRefusedBeforeConnecting)
{
    pair2 p;
    mkpair(&p);
    const std::string head = "#NewGroup\n#Local_BaseDir C:\\DATA\n#Remote_BaseDir C:\\DEST\n";
    const std::string entry = "Local C:\\DATA\\A.TXT TO Remote C:\\DEST\\A.TXT\n";
    const std::string grammar = "neither a header, a comment nor an entry "
                                "(Local [Dir ]X:\\PATH TO|FROM Remote X:\\PATH)";
    struct {
        const char *what;
        std::string bytes;
        std::vector<std::string> faults;
    } cases[] = {
        {"no header, as RETRY.QMB is written", entry + entry,
         {"line 1: expected #NewGroup", "line 2: expected #Local_BaseDir X:\\DIR",
          "line 3: expected #Remote_BaseDir X:\\DIR"}},
        {"headers out of order",
         "#Local_BaseDir C:\\DATA\n#NewGroup\n#Remote_BaseDir C:\\DEST\n" + entry,
         {"line 1: expected #NewGroup", "line 2: expected #Local_BaseDir X:\\DIR"}},
        {"a typo in an entry", head + "# the sources\n\n" + "Locl C:\\PROJ\\src\\main.c TO Remote C:\\PROJ\\src\\main.c\n",
         {"line 6: " + grammar}},
        {"a misspelt kind word", head + entry + "Local Dri C:\\DATA TO Remote C:\\DEST\r\n",
         {"line 5: an entry's paths begin with a drive letter (Local X:\\PATH TO|FROM Remote X:\\PATH)"}},
        {"a binary file", binary(400, 3),
         {"line 1: holds bytes that are not text"}},
        {"an empty file (RETRY.QMB after a run without failures)", "", {"is empty: there is nothing to run"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        putfile(p.src, "BAD.QMB", c.bytes);
        hproc *s = source(&p, "C:\\BAD.QMB");
        ASSERT_TRUE(s);
        EXPECT_EQ(hwaitexit(s, LINE_MS), EXIT_USAGE) << hout(s);
        std::vector<std::string> got = hlines(s);
        ASSERT_GE(got.size(), 1u + c.faults.size()) << hout(s);
        EXPECT_EQ(got[0], "Connecting COM1");
        for (size_t i = 0; i < c.faults.size(); i++)
            EXPECT_EQ(got[1 + i], "C:\\BAD.QMB " + c.faults[i]);
        if (c.bytes.size() < 100) {
            EXPECT_EQ(got.size(), 1 + c.faults.size()) << hout(s);
        }
        EXPECT_FALSE(exists(p.src, "ZQLIST0.DAT"));
    }
}

// A fetch never replaces the Source's own settings or logs: that entry fails, named,
// and the rest of the group goes on.
TEST(WholeJobEdges, FetchOverTheSourcesOwnFilesIsRefused)
{
    pair2 p;
    mkpair(&p);
    putfile(p.tgt, "DEST\\other.cfg", std::string(84, '\x7f'));
    putfile(p.tgt, "DEST\\fine.txt", text(700, 4));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {from("c:\\data\\..\\quillmat.cfg", "C:\\DEST\\other.cfg"), from("C:\\EVENT.LOG", "C:\\DEST\\other.cfg"),
           from("C:\\DATA\\fine.txt", "C:\\DEST\\fine.txt")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    ASSERT_GE(hwaitline(t, "Connecting COM1", LINE_MS), 0);
    hproc *s = source(&p);
    ASSERT_TRUE(s);
    ASSERT_GE(hwaitline(s, "Connecting COM1", LINE_MS), 0);
    EXPECT_EQ(hwaitexit(s, RUN_MS), EXIT_FAILED) << consoles(s, t);
    std::string cfg = getfile(p.src, "QUILLMAT.CFG"), log = getfile(p.src, "EVENT.LOG");
    EXPECT_EQ(cfg.size(), 84u);
    EXPECT_NE(cfg, std::string(84, '\x7f'));
    EXPECT_NE(log.find("Starting a new session"), std::string::npos);
    EXPECT_TRUE(hasline(s, "Refused (one of this program's own files): c:\\data\\..\\quillmat.cfg")) << hout(s);
    EXPECT_TRUE(hasline(s, "Refused (one of this program's own files): C:\\EVENT.LOG")) << hout(s);
    EXPECT_EQ(getfile(p.src, "DATA\\fine.txt"), text(700, 4));
}

// A missing file fails alone: the rest of the group goes on, and the job's status
// says that something failed. With copysubdirs 0 the directory lines do nothing.
TEST(WholeJobEdges, MissingFileFailsAloneAndDirectoryLinesCanBeDropped)
{
    pair2 p;
    mkpair(&p);
    trees(&p);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\nothere.txt", "C:\\DEST\\nothere.txt"), joblines[0], joblines[1],
           joblines[2], joblines[3]});
    setcfg(p.src, {{HCFG_COPYSUBDIRS, 0}});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "Local open failed for file C:\\DATA\\nothere.txt: it does not exist here")) << hout(s);
    EXPECT_EQ(getfile(p.tgt, "DEST\\single1.txt"), text(1500, 1));
    EXPECT_EQ(getfile(p.src, "DATA\\rsingle.txt"), text(1200, 7));
    EXPECT_FALSE(exists(p.tgt, "DEST\\nothere.txt"));
    EXPECT_FALSE(exists(p.tgt, "DEST\\TREE"));
    EXPECT_FALSE(exists(p.src, "DATA\\RTREE"));
    // the failed line is recorded like the others
    EXPECT_EQ(getfile(p.src, "XRETRY.LST"),
              to("C:\\DATA\\nothere.txt", "C:\\DEST\\nothere.txt") + "\n" + joblines[0] + "\n" +
                  joblines[2] + "\n");
    EXPECT_GE(hwaiterr(s, "quillomat: sent 1 received 1 skipped 0 failed 1 files", 0), 0) << herr(s);
    EXPECT_GE(hwaiterr(s, "quillomat: see ERROR.LOG and RETRY.QMB in C:\\", 0), 0) << herr(s);
    EXPECT_EQ(getfile(p.src, "RETRY.QMB"), "#NewGroup\n#Local_BaseDir C:\\DATA\n#Remote_BaseDir C:\\DEST\n" +
                                               to("C:\\DATA\\nothere.txt", "C:\\DEST\\nothere.txt") + "\n");
}

// In the original protocol sizes travel as 32 bits: a file of 2 GiB or more is named and
// counted failed both ways, never sent cut short, and the local copy of a fetched one
// stays as it was.
TEST(WholeJobEdges, FilesOf2GiBOrMoreAreRefusedBothWaysByTheOriginalProtocol)
{
    pair2 p;
    mkpair(&p);
    setcfg(p.tgt, {{HCFG_NOEXT, 1}});
    const uintmax_t twogib = 2147483648u;   // sparse: costs no disk
    putfile(p.src, "DATA\\huge.out", "");
    fs::resize_file(hostpath(p.src, "DATA\\huge.out"), twogib);
    putfile(p.tgt, "DEST\\huge.in", "");
    fs::resize_file(hostpath(p.tgt, "DEST\\huge.in"), twogib + 1);
    putfile(p.src, "DATA\\huge.in", "keep me");
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\huge.out", "C:\\DEST\\huge.out"), joblines[0],
           from("C:\\DATA\\huge.in", "C:\\DEST\\huge.in")});
    putfile(p.src, "DATA\\single1.txt", "small");
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "File too large to copy (2 GiB or more): C:\\DATA\\huge.out")) << hout(s);
    EXPECT_TRUE(hasline(s, "File too large to copy (2 GiB or more): C:\\DATA\\huge.in")) << hout(s);
    EXPECT_FALSE(exists(p.tgt, "DEST\\huge.out"));
    EXPECT_EQ(getfile(p.src, "DATA\\huge.in"), "keep me");
    EXPECT_EQ(getfile(p.tgt, "DEST\\single1.txt"), "small");
    EXPECT_GE(hwaiterr(s, "quillomat: sent 1 received 0 skipped 0 failed 2 files", 0), 0) << herr(s);
}

// A fetch stopped in the middle leaves the local copy as it was: the data goes to a
// temporary file until the whole file is there.
TEST(WholeJobEdges, StoppedFetchLeavesTheLocalCopyAsItWas)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\big.bin", "the old copy");
    putfile(p.tgt, "DEST\\big.bin", binary(40000, 61));   // seconds at the line rate
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {from("C:\\DATA\\big.bin", "C:\\DEST\\big.bin")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s = source(&p);
    ASSERT_GE(hwaitline(s, "Receiving C:\\DATA\\big.bin", LINE_MS), 0) << consoles(s, t);
    hkill(s);
    EXPECT_EQ(getfile(p.src, "DATA\\big.bin"), "the old copy");
}

// RETRY.QMB is a batch file: run as the hint says, it finishes the job. A missing
// Local Dir is a failed entry like a file, whatever line follows it, and nothing is
// made on the Target for it.
TEST(RetryFile, RunsAsABatchFileAndFinishesTheJob)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\good.txt", text(1200, 1));
    putfile(p.src, "DATA\\late.txt", text(900, 2));
    putfile(p.tgt, "DEST\\late.txt", "read-only here");
    setattr(TGT "\\DEST\\late.txt", FILE_READONLY | FILE_ARCHIVED);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\good.txt", "C:\\DEST\\good.txt"), dirto("C:\\DATA\\NOTYET", "C:\\DEST\\NOTYET"),
           to("C:\\DATA\\late.txt", "C:\\DEST\\late.txt")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "Local directory not found C:\\DATA\\NOTYET")) << hout(s);
    EXPECT_EQ(hcount(s, "Local send failed for file C:\\DATA\\late.txt: "), 1) << hout(s);
    EXPECT_FALSE(exists(p.tgt, "DEST\\NOTYET"));
    EXPECT_GE(hwaiterr(s, "quillomat: sent 1 received 0 skipped 0 failed 2 files", 0), 0) << herr(s);
    EXPECT_GE(hwaiterr(s, "quillomat: run the failed entries again with: quillomat S RETRY.QMB COM1 HI", 0), 0)
        << herr(s);
    EXPECT_EQ(getfile(p.src, "RETRY.QMB"), "#NewGroup\n#Local_BaseDir C:\\DATA\n#Remote_BaseDir C:\\DEST\n" +
                                               dirto("C:\\DATA\\NOTYET", "C:\\DEST\\NOTYET") + "\n" +
                                               to("C:\\DATA\\late.txt", "C:\\DEST\\late.txt") + "\n");

    // What stood in the way is put right; the retry file runs as it is.
    setattr(TGT "\\DEST\\late.txt", FILE_ARCHIVED);
    putfile(p.src, "DATA\\NOTYET\\inner.txt", text(700, 3));
    EXPECT_EQ(runjob(&p, t, &s, "RETRY.QMB"), 0) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\late.txt"), text(900, 2));
    EXPECT_EQ(getfile(p.tgt, "DEST\\NOTYET\\inner.txt"), text(700, 3));
    EXPECT_EQ(hcount(s, "Sending C:\\DATA\\good.txt"), 0) << hout(s);
    EXPECT_EQ(getfile(p.src, "RETRY.QMB"), "");
    // Once more: nothing failed, so there is nothing to run.
    s = source(&p, "RETRY.QMB");
    ASSERT_TRUE(s);
    EXPECT_EQ(hwaitexit(s, LINE_MS), EXIT_USAGE) << hout(s);
    EXPECT_EQ(hlines(s).back(), "C:\\RETRY.QMB is empty: there is nothing to run") << hout(s);
}

}  // namespace
