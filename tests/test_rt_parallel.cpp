// A small batch job over the virtual parallel cable at the program's real time, two
// programs of ours as a user runs them: the start-up (its probes in bursts) and the
// driver's timers as they come. Every piece is acknowledged here, so the driver's
// acknowledged-mode timers carry the data (blast mode at real time is run beside the
// serial link's real-time job; the original protocol's start-up at real time in
// test_rt_link).
#include "test_e2e.h"

using namespace e2e;

namespace {

TEST(RealTimeParallel, AcknowledgedBatchJobBothWays)
{
    pair2 p;
    mkpair(&p, 0);
    putfile(p.src, "DATA\\OUT\\a.bin", binary(30000, 61));
    putfile(p.src, "DATA\\OUT\\Sub Dir\\b.txt", text(5000, 62));
    putfile(p.src, "DATA\\OUT\\empty.txt", "");
    putfile(p.tgt, "DEST\\IN\\c.bin", binary(12000, 63));
    putfile(p.tgt, "DEST\\IN\\deep\\er\\d.txt", text(2500, 64));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\OUT", "C:\\DEST\\OUT"), dirfrom("C:\\DATA\\IN", "C:\\DEST\\IN")});
    setcfg(p.src, {{HCFG_TURBOMODE, 0}});
    p.pardir = hparallel(&p.src, &p.tgt);
    ASSERT_FALSE(p.pardir.empty());
    hproc *t = target(&p);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    sametree(p.src, SRC, "DATA\\OUT", p.tgt, TGT, "DEST\\OUT", 3);
    sametree(p.tgt, TGT, "DEST\\IN", p.src, SRC, "DATA\\IN", 2);
    EXPECT_TRUE(hasline(s, "Done sending/receiving a group of files")) << hout(s);
    EXPECT_GE(hwaiterr(s, "quillomat: sent 3 received 2 skipped 0 failed 0 files", 0), 0) << herr(s);
}

}  // namespace
