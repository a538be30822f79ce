// One batch job per link at the program's real time (no time factor): the sleeps,
// the parallel start-up and the rests run as they do for a user.
#include "test_e2e.h"

using namespace e2e;

namespace {

class RealTime : public ::testing::TestWithParam<bool> {};

TEST_P(RealTime, SmallJobBothWays)
{
    bool parallel = GetParam();
    pair2 p;
    mkpair(&p, 0);
    putfile(p.src, "DATA\\T\\a.bin", binary(25000, 51));
    putfile(p.src, "DATA\\T\\sub\\b.txt", text(4000, 52));
    putfile(p.tgt, "DEST\\R\\c.bin", binary(15000, 53));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\T", "C:\\DEST\\T"), dirfrom("C:\\DATA\\R", "C:\\DEST\\R")});
    hproc *t = jointarget(&p, parallel);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    sametree(p.src, SRC, "DATA\\T", p.tgt, TGT, "DEST\\T", 2);
    sametree(p.tgt, TGT, "DEST\\R", p.src, SRC, "DATA\\R", 1);
    EXPECT_GE(hwaiterr(s, "quillomat: sent 2 received 1 skipped 0 failed 0 files", 0), 0) << herr(s);
}

INSTANTIATE_TEST_SUITE_P(Links, RealTime, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "Parallel" : "Serial");
                         });

}  // namespace
