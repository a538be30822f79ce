// A noisy serial line between two programs of ours: the parameter record of a group
// (one 776-byte Packet in the original protocol, which at 1% byte loss arrives whole
// once in some 2,500 tries) travels in pieces, so a job gets going and ends. Its
// retries wait out the serial timeouts, which the time factor leaves real.
#include "test_e2e.h"

#include <cstdlib>

using namespace e2e;

namespace {

TEST(NoisyLine, BatchJobCompletesAtOnePercentByteLoss)
{
    const char *seed = getenv("QM_NOISE_SEED") ? getenv("QM_NOISE_SEED") : "5";
    SCOPED_TRACE(std::string("cable seed ") + seed);
    pair2 p;
    mkpair(&p);
    // Small pieces and files that compress to one of them: every Packet of the data
    // has a fair chance on this line.
    setcfg(p.src, {{HCFG_PKTSIZE, 1}});
    putfile(p.src, "DATA\\a.txt", text(900, 1));
    putfile(p.tgt, "DEST\\r.txt", text(700, 3));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\a.txt", "C:\\DEST\\a.txt"), from("C:\\DATA\\r.txt", "C:\\DEST\\r.txt")});
    hproc *t = jointarget(&p, false, {"--drop", "0.01", "--seed", seed});
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\a.txt"), text(900, 1));
    EXPECT_EQ(getfile(p.src, "DATA\\r.txt"), text(700, 3));
}

}  // namespace
