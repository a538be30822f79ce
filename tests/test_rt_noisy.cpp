// A noisy serial line between two programs of ours, at its real rate: jobs end whole at
// one byte in a hundred lost in both directions, and a line that goes dead shows itself
// at once instead of freezing the progress line until the retry limits run out.
#include "test_e2e.h"

#include "startup/startup.h"

#include <csignal>
#include <cstdlib>

using namespace e2e;

namespace {

// A file each way and a tree of small files, at 1% byte loss both ways, for a seed.
struct LossyLine : ::testing::TestWithParam<const char *> {};

TEST_P(LossyLine, AJobOfFilesBothWaysAndATreeEndsWhole)
{
    const char *seed = GetParam();
    SCOPED_TRACE(std::string("cable seed ") + seed);
    pair2 p;
    mkpair(&p);
    const std::string out = binary(40000, 21), in = binary(30000, 22);
    putfile(p.src, "DATA\\OUT.BIN", out);
    putfile(p.tgt, "DEST\\IN.BIN", in);
    for (int i = 0; i < 10; i++)
        putfile(p.src, "DATA\\TREE\\F" + std::to_string(i) + ".TXT", text(300 + 97 * i, i));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\OUT.BIN", "C:\\DEST\\OUT.BIN"), from("C:\\DATA\\IN.BIN", "C:\\DEST\\IN.BIN"),
           dirto("C:\\DATA\\TREE", "C:\\DEST\\TREE")});
    hproc *t = jointarget(&p, false, {"--drop", "0.01", "--seed", seed});
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\OUT.BIN") == out);
    EXPECT_TRUE(getfile(p.src, "DATA\\IN.BIN") == in);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(getfile(p.tgt, "DEST\\TREE\\F" + std::to_string(i) + ".TXT"), text(300 + 97 * i, i));
}

INSTANTIATE_TEST_SUITE_P(Seeds, LossyLine, ::testing::Values("3", "5", "8"));

// A Target that goes away in the middle of a file the Source sends.
void midsend(pair2 *p, hproc **t, hproc **s)
{
    putfile(p->src, "DATA\\BIG.BIN", binary(400000, 9));
    batch(p->src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\BIG.BIN", "C:\\DEST\\BIG.BIN")});
    setcfg(p->src, {{HCFG_DOCOMPRESS, 0}});
    *t = jointarget(p);
    ASSERT_TRUE(*t);
    *s = source(p);
    ASSERT_TRUE(*s);
    ASSERT_GE(hwaitline(*t, "Receiving file C:\\DEST\\BIG.BIN", LINE_MS), 0) << consoles(*s, *t);
}

TEST(DeadLine, ATargetStoppedByASignalEndsItsSourceAtOnce)
{
    pair2 p;
    mkpair(&p);
    hproc *t = nullptr, *s = nullptr;
    ASSERT_NO_FATAL_FAILURE(midsend(&p, &t, &s));
    kill(hpid(t), SIGTERM);
    // It says so before it closes its port: the Source does not wait out its patience.
    EXPECT_EQ(hwaitexit(s, 2000), EXIT_LINKLOST) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "The Target was stopped; resume the transfer with: quillomat S r COM1 HI"))
        << hout(s);
    EXPECT_EQ(hwaitexit(t, LINE_MS), STOP_STATUS_BASE + SIGTERM);
}

// Whatever the link speaks: the framed transport between two programs of ours, or the
// original protocol.
struct DeadLineModes : ::testing::TestWithParam<int> {};

TEST_P(DeadLineModes, ATargetKilledOutrightShowsAsNoAnswer)
{
    pair2 p;
    mkpair(&p);
    if (GetParam())
        setcfg(p.tgt, {{HCFG_NOEXT, 1}});
    hproc *t = nullptr, *s = nullptr;
    ASSERT_NO_FATAL_FAILURE(midsend(&p, &t, &s));
    hkill(t);
    EXPECT_GE(hwaiterr(s, "quillomat: no answer from the Target for 5 s; retrying", 6000), 0) << herr(s);
    hkill(s);
}

INSTANTIATE_TEST_SUITE_P(Links, DeadLineModes, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(i.param ? "OriginalProtocol" : "FramedTransport");
                         });

}  // namespace
