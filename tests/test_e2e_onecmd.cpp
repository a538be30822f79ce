// One command for one folder or file: the folder or file named as the job (a Linux
// path or a drive path) goes to the same place on the Target, or with --to to
// another; --from fetches one. Each becomes an ordinary group, so a Target of the
// original protocol serves it as well. And -q, which leaves only the failures and the
// summary.
#include "test_e2e.h"

#include "startup/startup.h"

using namespace e2e;

namespace {

class OneCommand : public ::testing::TestWithParam<peercase> {};

TEST_P(OneCommand, SendsAndFetchesAFolderOrAFileByEitherPath)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "SITE\\index.html", text(3000, 1));
    putfile(p.src, "SITE\\img\\logo.bin", binary(9000, 2));
    putfile(p.src, "DATA\\report.txt", text(1500, 3));
    putfile(p.tgt, "DEST\\RTREE\\r1.txt", text(2200, 4));
    putfile(p.tgt, "DEST\\RTREE\\Sub\\r2.bin", binary(4000, 5));
    putfile(p.tgt, "DEST\\rfile.txt", text(800, 6));
    fs::create_directories(hostpath(p.tgt, "DATA"));   // a file's folder is not made there
    if (GetParam().original)
        setcfg(p.tgt, {{HCFG_NOEXT, 1}});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);

    struct {
        const char *what;
        std::vector<std::string> job;   // between S and the port
    } cases[] = {
        {"a folder by its Linux path", {hostpath(p.src, "SITE")}},
        {"a file by its drive path", {"C:\\DATA\\report.txt"}},
        {"a folder into another folder", {"C:\\SITE", "--to", "C:\\DEST"}},
        {"a file under another name", {hostpath(p.src, "DATA/report.txt"), "--to", "C:\\DEST\\renamed.txt"}},
        {"a folder fetched into one not there yet", {"--from", "C:\\DEST\\RTREE", hostpath(p.src, "GOT")}},
        {"a file fetched into a folder", {"--from", "C:\\DEST\\rfile.txt", "C:\\DATA\\"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"S"};
        args.insert(args.end(), c.job.begin(), c.job.end());
        args.insert(args.end(), {"COM1", "HI"});
        hproc *s = hstart("quillomat", args, &p.src);
        ASSERT_TRUE(s);
        EXPECT_EQ(hwaitexit(s, RUN_MS), 0) << consoles(s, t);
    }
    sametree(p.src, SRC, "SITE", p.tgt, TGT, "SITE", 2);
    sametree(p.src, SRC, "SITE", p.tgt, TGT, "DEST\\SITE", 2);
    EXPECT_EQ(getfile(p.tgt, "DATA\\report.txt"), text(1500, 3));
    EXPECT_EQ(getfile(p.tgt, "DEST\\renamed.txt"), text(1500, 3));
    sametree(p.tgt, TGT, "DEST\\RTREE", p.src, SRC, "GOT\\RTREE", 2);
    EXPECT_EQ(getfile(p.src, "DATA\\rfile.txt"), text(800, 6));
}

INSTANTIATE_TEST_SUITE_P(Targets, OneCommand, PEERS, peername);

// A file named as the job that is not a batch file is copied; one that begins as a
// batch file does is run, whatever its name.
TEST(OneCommandJob, AFileIsCopiedUnlessItIsABatchFile)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\notes.txt", "#NewGroupie, not a group\n");
    fs::create_directories(hostpath(p.tgt, "DATA"));
    putfile(p.src, "DATA\\sent.txt", text(600, 1));
    putfile(p.src, "DATA\\job.txt", "#NewGroup\n#Local_BaseDir C:\\DATA\n#Remote_BaseDir C:\\DEST\n" +
                                        to("C:\\DATA\\sent.txt", "C:\\DEST\\sent.txt") + "\n");
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s, "C:\\DATA\\notes.txt"), 0) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DATA\\notes.txt"), "#NewGroupie, not a group\n");
    EXPECT_EQ(runjob(&p, t, &s, hostpath(p.src, "DATA/job.txt")), 0) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\sent.txt"), text(600, 1));
    EXPECT_FALSE(exists(p.tgt, "DATA\\job.txt"));
}

// -q: the console keeps the failures, standard error the summary and its hints.
TEST(Quiet, OnlyFailuresAndTheSummary)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\good.txt", text(2000, 1));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\good.txt", "C:\\DEST\\good.txt"), to("C:\\DATA\\nothere.txt", "C:\\DEST\\nothere.txt")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s = hstart("quillomat", {"S", "-q", "C:\\JOB.QMB", "COM1", "HI"}, &p.src);
    ASSERT_TRUE(s);
    EXPECT_EQ(hwaitexit(s, RUN_MS), EXIT_FAILED) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\good.txt"), text(2000, 1));
    EXPECT_EQ(hout(s), "Local open failed for file C:\\DATA\\nothere.txt: it does not exist here\n");
    EXPECT_EQ(herr(s).rfind("quillomat: sent 1 received 0 skipped 0 failed 1 files, ", 0), 0u) << herr(s);
    for (auto &l : {"quillomat: see ERROR.LOG and RETRY.QMB in C:\\",
                    "quillomat: run the failed entries again with: quillomat S RETRY.QMB COM1 HI"})
        EXPECT_GE(hwaiterr(s, l, 0), 0) << herr(s);
    size_t lines = 0;
    for (char c : herr(s))
        lines += c == '\n';
    EXPECT_EQ(lines, 3u) << herr(s);
}

}  // namespace
