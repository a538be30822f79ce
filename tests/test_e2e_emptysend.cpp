// Empty files sent to the Target: created there without data and given their date.
// An old copy the Target cannot empty (read-only) is kept as it was, date and
// attributes included, and a file it cannot create (a file stands where its directory
// would be made) is not there; both are reported as failed rather than as sent.
#include "test_e2e.h"

#include "startup/startup.h"

using namespace e2e;

namespace {

const uint16_t DOLD = fatdate(2001, 2, 3), TOLD = fattime(4, 5, 6);
const uint16_t DNEW = fatdate(2020, 5, 6), TNEW = fattime(10, 20, 30);

TEST(EmptySend, AFileTheTargetCannotCreateOrEmptyFails)
{
    pair2 p;
    mkpair(&p);
    const char *names[] = {"new.txt", "over.txt", "ro.txt", "lost.txt"};
    for (const char *n : names) {
        putfile(p.src, std::string("DATA\\") + n, "");
        setdate(SRC "\\DATA\\" + std::string(n), DNEW, TNEW);
    }
    putfile(p.tgt, "DEST\\over.txt", "old writable copy");
    putfile(p.tgt, "DEST\\ro.txt", "old read-only copy");
    setdate(TGT "\\DEST\\over.txt", DOLD, TOLD);
    setdate(TGT "\\DEST\\ro.txt", DOLD, TOLD);
    setattr(TGT "\\DEST\\ro.txt", FILE_READONLY);
    putfile(p.tgt, "NODIR", "a file where the directory would be made");
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\new.txt", "C:\\DEST\\new.txt"), to("C:\\DATA\\over.txt", "C:\\DEST\\over.txt"),
           to("C:\\DATA\\ro.txt", "C:\\DEST\\ro.txt"), to("C:\\DATA\\lost.txt", "C:\\NODIR\\lost.txt")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);

    for (const char *n : {"new.txt", "over.txt"}) {
        SCOPED_TRACE(n);
        std::string tp = TGT "\\DEST\\" + std::string(n);
        EXPECT_EQ(getfile(p.tgt, "DEST\\" + std::string(n)), "");
        EXPECT_EQ(info(tp).wdate, DNEW);
        EXPECT_EQ(info(tp).wtime, TNEW);
    }
    EXPECT_EQ(getfile(p.tgt, "DEST\\ro.txt"), "old read-only copy");
    filestatus ro = info(TGT "\\DEST\\ro.txt");
    EXPECT_EQ(ro.attr, (uint32_t)FILE_READONLY);
    EXPECT_EQ(ro.wdate, DOLD);
    EXPECT_EQ(ro.wtime, TOLD);
    EXPECT_EQ(hcount(s, "Local send failed for file C:\\DATA\\ro.txt"), 1) << hout(s);
    EXPECT_EQ(getfile(p.tgt, "NODIR"), "a file where the directory would be made");
    EXPECT_EQ(hcount(s, "Local send failed for file C:\\DATA\\lost.txt"), 1) << hout(s);
    EXPECT_GE(hwaiterr(s, "quillomat: sent 2 received 0 skipped 0 failed 2 files", 0), 0) << herr(s);
}

}  // namespace
