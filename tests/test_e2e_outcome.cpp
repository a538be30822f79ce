// Between two programs of ours the group's parameter record travels in pieces and the
// answer to a file's end says whether the Target's copy is in place; with a peer that
// speaks only the original protocol, in either role, neither shows on the wire.
#include "test_e2e.h"

#include "common/records.h"
#include "link/xcaps.h"

using namespace e2e;

namespace {

struct wirecase {
    const char *name;
    int srcnoext, tgtnoext;
};

void PrintTo(const wirecase &c, std::ostream *os) { *os << c.name; }

class EndsAndParameters : public ::testing::TestWithParam<wirecase> {};

TEST_P(EndsAndParameters, TravelAsBothEndsAgree)
{
    const wirecase &c = GetParam();
    bool ours = !c.srcnoext && !c.tgtnoext;
    pair2 p;
    mkpair(&p);
    setcfg(p.src, {{HCFG_NOEXT, c.srcnoext}});
    setcfg(p.tgt, {{HCFG_NOEXT, c.tgtnoext}});
    putfile(p.src, "DATA\\out.bin", binary(6000, 1));
    putfile(p.tgt, "DEST\\in.txt", text(3000, 2));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\out.bin", "C:\\DEST\\out.bin"), from("C:\\DATA\\in.txt", "C:\\DEST\\in.txt")});
    relay r;
    ASSERT_EQ(relaystart(&r, p.src, p.tgt, {}), 0);
    hproc *t = target(&p);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\out.bin") == binary(6000, 1));
    EXPECT_EQ(getfile(p.src, "DATA\\in.txt"), text(3000, 2));

    int records = 0, pieces = 0, ends = 0;
    for (auto &f : r.distinct()) {
        if (f.dir == AB && f.cmd == LO_SENDREMPARMS) {
            if (ours) {
                EXPECT_LE(f.len, (int)PARMPIECE);
                EXPECT_EQ(f.parm, 1 + pieces % ((TSP_BYTES + PARMPIECE - 1) / PARMPIECE) * PARMPIECE);
                pieces++;
            } else {
                EXPECT_EQ(f.len, TSP_BYTES);
                EXPECT_EQ(f.parm, 0);
                records++;
            }
        }
        // the answers to the ends of the sent file and of the list sent for the walk
        if (f.dir == BA && f.cmd == LO_SENDEND) {
            EXPECT_EQ(f.parm, ours ? (int)END_COMMITTED : 0);
            ends++;
        }
    }
    if (ours)
        EXPECT_EQ(pieces, 2 * ((TSP_BYTES + PARMPIECE - 1) / PARMPIECE));
    else
        EXPECT_EQ(records, 2);
    EXPECT_GE(ends, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, EndsAndParameters,
    ::testing::Values(wirecase{"BothOurs", 0, 0}, wirecase{"OriginalTarget", 0, 1},
                      wirecase{"OriginalSource", 1, 0}),
    [](const ::testing::TestParamInfo<wirecase> &i) { return std::string(i.param.name); });

// The Target's old copy turns read-only while the new one arrives: its rename fails,
// and the Source learns it, counts the file as failed and sends no date for it.
TEST(FileOutcome, AFailedRenameIsAFailedFileAndTheOldCopyKeepsItsDate)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\big.bin", binary(20000, 3));
    setdate(SRC "\\DATA\\big.bin", fatdate(1999, 12, 31), fattime(23, 59, 58));
    putfile(p.tgt, "DEST\\big.bin", "the old copy");
    setdate(TGT "\\DEST\\big.bin", fatdate(2001, 1, 1), fattime(1, 2, 4));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\big.bin", "C:\\DEST\\big.bin")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s = source(&p);
    ASSERT_GE(hwaitline(t, "Receiving file C:\\DEST\\big.bin", LINE_MS), 0) << consoles(s, t);
    setattr(TGT "\\DEST\\big.bin", FILE_READONLY | FILE_ARCHIVED);
    EXPECT_EQ(hwaitexit(s, RUN_MS), 5) << consoles(s, t);
    EXPECT_TRUE(hasline(t, "Not received: C:\\DEST\\big.bin: Permission denied")) << hout(t);
    EXPECT_TRUE(hasline(s, "Local send failed for file C:\\DATA\\big.bin: the Target could not write C:\\DEST\\big.bin: Permission denied"))
        << hout(s);
    EXPECT_EQ(getfile(p.tgt, "DEST\\big.bin"), "the old copy");
    filestatus old = info(TGT "\\DEST\\big.bin");
    EXPECT_EQ(old.wdate, fatdate(2001, 1, 1));
    EXPECT_EQ(old.wtime, fattime(1, 2, 4));
    EXPECT_GE(hwaiterr(s, "quillomat: sent 0 received 0 skipped 0 failed 1 files", 0), 0) << herr(s);
}

}  // namespace
