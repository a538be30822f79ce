// A batch job over a faulty cable ends with the same trees as over a clean one: random
// damage on the serial cable and lost Packets on the parallel one, and single chosen
// Packets lost or damaged, one recovery path at a time.
#include "test_e2e.h"

#include <sys/xattr.h>

#include "link/link.h"
#include "startup/startup.h"

using namespace e2e;

namespace {

// Small, so that a cable losing a Packet every few hundred bytes still ends the job
// quickly; the larger files still take more than one chunk. One file each way
// carries an extended attribute.
const char EANAME[] = "user.COMMENT";
const std::string EAVALUE = text(300, 25);

void smalltrees(pair2 *p)
{
    putfile(p->src, "DATA\\F\\big.bin", binary(6000, 21));
    putfile(p->src, "DATA\\F\\sub\\t.txt", text(1500, 22));
    putfile(p->tgt, "DEST\\RF\\rbig.bin", binary(6000, 23));
    putfile(p->tgt, "DEST\\RF\\deeper\\r.txt", text(1000, 24));
    for (auto f : {hostpath(p->src, "DATA\\F\\sub\\t.txt"), hostpath(p->tgt, "DEST\\RF\\deeper\\r.txt")})
        ASSERT_EQ(setxattr(f.c_str(), EANAME, EAVALUE.data(), EAVALUE.size(), 0), 0) << f;
    batch(p->src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\F", "C:\\DEST\\F"), dirfrom("C:\\DATA\\RF", "C:\\DEST\\RF")});
}

void checksmall(pair2 *p)
{
    sametree(p->src, SRC, "DATA\\F", p->tgt, TGT, "DEST\\F", 2);
    sametree(p->tgt, TGT, "DEST\\RF", p->src, SRC, "DATA\\RF", 2);
    EXPECT_EQ(hxattrs(hostpath(p->tgt, "DEST\\F\\sub\\t.txt"))["COMMENT"], EAVALUE);
    EXPECT_EQ(hxattrs(hostpath(p->src, "DATA\\RF\\deeper\\r.txt"))["COMMENT"], EAVALUE);
}

struct faultcase {
    const char *name;
    bool parallel;
    std::vector<std::string> faults;
    int noext = 0;   // 1: the Target speaks the original protocol (no fast mode)
};

// Test names carry the case's name; the rest of it is not worth printing.
void PrintTo(const faultcase &c, std::ostream *os) { *os << c.name; }

class FaultyCable : public ::testing::TestWithParam<faultcase> {};

TEST_P(FaultyCable, JobEndsWithIdenticalTrees)
{
    const faultcase &c = GetParam();
    std::string seed;
    for (auto &f : c.faults)
        seed += f + " ";
    SCOPED_TRACE("cable faults: " + seed);
    pair2 p;
    mkpair(&p);
    smalltrees(&p);
    setcfg(p.tgt, {{HCFG_NOEXT, c.noext}});
    hproc *t = jointarget(&p, c.parallel, c.faults);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    checksmall(&p);
    EXPECT_EQ(hcount(s, "failed"), 0) << hout(s);
}

INSTANTIATE_TEST_SUITE_P(
    Random, FaultyCable,
    ::testing::Values(faultcase{"SerialDropsAndFlips", false,
                                {"--drop", "0.0005", "--flip", "0.0005", "--seed", "7"}},
                      faultcase{"SerialDropsAndFlipsOriginal", false,
                                {"--drop", "0.0005", "--flip", "0.0005", "--seed", "7"}, 1},
                      faultcase{"ParallelLostPackets", true, {"--drop", "0.03", "--seed", "11"}},
                      faultcase{"ParallelLostAndRepeatedOriginal", true,
                                {"--drop", "0.03", "--dup", "0.03", "--seed", "11"}, 1},
                      faultcase{"ParallelLostAndRepeated", true,
                                {"--drop", "0.03", "--dup", "0.03", "--seed", "11"}}),
    [](const ::testing::TestParamInfo<faultcase> &i) { return std::string(i.param.name); });

struct pointcase {
    const char *name;
    std::vector<frule> rules;
    int dir, cmd, atleast;   // the recovery shows as at least this many such frames
    int noext = 0;           // 1: the Target speaks the original protocol (no fast mode)
};

// Test names carry the case's name; the rest of it is not worth printing.
void PrintTo(const pointcase &c, std::ostream *os) { *os << c.name; }

class ChosenFault : public ::testing::TestWithParam<pointcase> {};

TEST_P(ChosenFault, Recovers)
{
    const pointcase &c = GetParam();
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\out.bin", binary(12000, 31));   // one chunk in fast mode
    putfile(p.tgt, "DEST\\in.bin", binary(9000, 32));     // 9 pieces of 1024
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\out.bin", "C:\\DEST\\out.bin"), from("C:\\DATA\\in.bin", "C:\\DEST\\in.bin")});
    setcfg(p.tgt, {{HCFG_NOEXT, c.noext}});
    relay r;
    ASSERT_EQ(relaystart(&r, p.src, p.tgt, c.rules), 0);
    hproc *t = target(&p);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\out.bin") == binary(12000, 31));
    EXPECT_TRUE(getfile(p.src, "DATA\\in.bin") == binary(9000, 32));
    EXPECT_EQ(r.applied(), (int)c.rules.size());
    EXPECT_GE(r.count(c.dir, c.cmd), c.atleast);
    EXPECT_EQ(hcount(s, "failed"), 0) << hout(s);
}

INSTANTIATE_TEST_SUITE_P(
    Points, ChosenFault,
    ::testing::Values(
        // the Target asks for the missing piece
        pointcase{"LostPiece", {{AB, LO_BLASTPKT, 3, DROP}}, BA, PK_RESEND, 1},
        // ... and asks again when its request is lost
        pointcase{"LostResendRequest", {{AB, LO_BLASTPKT, 3, DROP}, {BA, PK_RESEND, 1, DROP}}, BA, PK_RESEND, 2},
        // the chunk's end goes again until a verdict comes
        pointcase{"LostVerdict", {{BA, RE_CHUNKOK, 1, DROP}}, AB, LO_CHUNKEND, 2},
        pointcase{"DamagedChunkEnd", {{AB, LO_CHUNKEND, 1, FLIP}}, AB, LO_CHUNKEND, 2},
        // a fetched chunk's sum that is lost is asked for again
        pointcase{"LostFetchedChunkSum", {{BA, RE_CHUNKCHK, 1, DROP}}, BA, RE_CHUNKCHK, 3},
        // one damaged byte in a length field, or a burst, and each reader gets back
        // in step: a fetched piece's answer, a fetch request, a blast piece
        pointcase{"FetchAnswerLengthOffByOne", {{BA, PK_ACK, 2, LENLOW, 256}}, BA, PK_ACK, 1},
        pointcase{"FetchAnswerLengthImpossible", {{BA, PK_ACK, 2, LENHIGH, 256}}, BA, PK_ACK, 1},
        pointcase{"FetchRequestLengthOffByOne", {{AB, LO_RCVFILEPKT, 5, LENLOW}}, AB, LO_RCVFILEPKT, 1},
        pointcase{"FetchRequestLengthImpossible", {{AB, LO_RCVFILEPKT, 5, LENHIGH}}, AB, LO_RCVFILEPKT, 1},
        pointcase{"BlastPieceLengthOffByOne", {{AB, LO_BLASTPKT, 3, LENLOW}}, BA, PK_RESEND, 1},
        pointcase{"BlastPieceBurst", {{AB, LO_BLASTPKT, 3, BURST}}, BA, PK_RESEND, 1},
        pointcase{"FetchAnswerBurst", {{BA, PK_ACK, 3, BURST, 256}}, BA, PK_ACK, 1},
        // ... and so in the original protocol's timing too
        pointcase{"FetchAnswerLengthImpossibleOriginal", {{BA, PK_ACK, 2, LENHIGH, 256}}, BA, PK_ACK, 1, 1},
        pointcase{"FetchRequestLengthOffByOneOriginal", {{AB, LO_RCVFILEPKT, 5, LENLOW}}, AB, LO_RCVFILEPKT, 1, 1},
        pointcase{"BlastPieceBurstOriginal", {{AB, LO_BLASTPKT, 3, BURST}}, BA, PK_RESEND, 1, 1},
        pointcase{"FetchAnswerBurstOriginal", {{BA, PK_ACK, 3, BURST, 256}}, BA, PK_ACK, 1, 1}),
    [](const ::testing::TestParamInfo<pointcase> &i) { return std::string(i.param.name); });

// A chunk the Target rejects again and again fails its file alone: no copy and no
// date reach the Target, the file keeps its archive mark for the next run, and the
// rest of the group goes on.
TEST(RejectedChunk, FailsItsFileAlone)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\out.bin", binary(12000, 33));
    putfile(p.tgt, "DEST\\in.bin", binary(9000, 34));
    setattr(SRC "\\DATA\\out.bin", FILE_ARCHIVED);
    setattr(TGT "\\DEST\\in.bin", FILE_ARCHIVED);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\out.bin", "C:\\DEST\\out.bin"), from("C:\\DATA\\in.bin", "C:\\DEST\\in.bin")});
    setcfg(p.src, {{HCFG_COPYTYPE, 3}});
    relay r;
    // the group's preparation (the Target's part of the group, a small file) goes in
    // one exchange, so the first verdict is the file's
    ASSERT_EQ(relaystart(&r, p.src, p.tgt, {{BA, RE_CHUNKOK, 1, TOBAD}}), 0);
    hproc *t = target(&p);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "Local send failed for file C:\\DATA\\out.bin: the Target rejected its data again and again (damaged on the line, or it could not write it there)")) << hout(s);
    EXPECT_GE(r.applied(), 20);
    EXPECT_FALSE(exists(p.tgt, "DEST\\out.bin"));
    EXPECT_EQ(info(SRC "\\DATA\\out.bin").attr & FILE_ARCHIVED, (uint32_t)FILE_ARCHIVED);
    EXPECT_TRUE(getfile(p.src, "DATA\\in.bin") == binary(9000, 34));
    EXPECT_EQ(hcount(s, "Verify failed"), 0) << hout(s);
    EXPECT_GE(hwaiterr(s, "quillomat: sent 0 received 1 skipped 0 failed 1 files", 0), 0) << herr(s);
}

}  // namespace
