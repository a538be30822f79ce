// The rests of long transfers, watched on the cable: both machines pause before every
// 51st file line and after every 2,000,000 bytes (LO_BOTHSLEEP), and a blast rests
// after every 48 written chunks. Two programs of ours rest so only when one of them
// has its extensions switched off; in fast mode neither rests.
#include "test_e2e.h"

#include "link/link.h"

using namespace e2e;

namespace {

hproc *startrelayed(pair2 *p, relay *r)
{
    EXPECT_EQ(relaystart(r, p->src, p->tgt, {}), 0);
    return target(p);
}

struct pacecase {
    const char *name;
    int srcnoext, tgtnoext;
    std::vector<int> startsbetween;   // file starts before each LO_BOTHSLEEP
};

void PrintTo(const pacecase &c, std::ostream *os) { *os << c.name; }

class LinePacing : public ::testing::TestWithParam<pacecase> {};

TEST_P(LinePacing, BothSidesRestBeforeThe51stAndThe102ndFileLine)
{
    const pacecase &c = GetParam();
    pair2 p;
    mkpair(&p);
    std::vector<std::string> lines;
    for (int i = 0; i < 120; i++) {
        char n[32];
        snprintf(n, sizeof n, "F%03d.TXT", i);
        putfile(p.src, std::string("DATA\\MANY\\") + n, "x");
    }
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {dirto("C:\\DATA\\MANY", "C:\\DEST\\MANY")});
    setcfg(p.src, {{HCFG_DOAVERIFY, 0}, {HCFG_NOEXT, c.srcnoext}});
    setcfg(p.tgt, {{HCFG_NOEXT, c.tgtnoext}});
    relay r;
    hproc *t = startrelayed(&p, &r);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_EQ(listtree(hostpath(p.tgt, "DEST\\MANY")).size(), 120u);
    EXPECT_EQ(r.count(AB, LO_BOTHSLEEP), (int)c.startsbetween.size());
    // the second pause comes 51 files after the first
    auto v = r.seen();
    std::vector<int> startsbetween;
    int pauses = 0, starts = 0;
    for (auto &f : v) {
        if (f.dir == AB && f.cmd == LO_BOTHSLEEP) {
            startsbetween.push_back(starts);
            pauses++;
        }
        if (f.dir == AB && f.cmd == LO_SENDFILESTART)
            starts++;
    }
    EXPECT_EQ(startsbetween, c.startsbetween);
    std::string said = std::to_string(c.startsbetween.size()) + " pauses";
    EXPECT_GE(hwaiterr(s, said.c_str(), 0), 0) << herr(s);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LinePacing,
    ::testing::Values(pacecase{"OffAtTheSource", 1, 0, {50, 101}},
                      pacecase{"OffAtTheTarget", 0, 1, {50, 101}}, pacecase{"FastMode", 0, 0, {}}),
    [](const ::testing::TestParamInfo<pacecase> &i) { return std::string(i.param.name); });

// In acknowledged mode the byte rule is looked at after every chunk both ways: a pause
// once 98 chunks of 20480 bytes (more than 2,000,000) were sent, and the next when the
// fetch has moved more than 2,000,000 bytes again, after its 94th chunk.
TEST(Pacing, BytesMovedBringAPauseOfBothSides)
{
    pair2 p;
    mkpair(&p);
    const size_t big = 2100000;   // zeros: compressed, they cost the cable little
    putfile(p.src, "DATA\\big.out", std::string(big, '\0'));
    putfile(p.tgt, "DEST\\big.in", std::string(big, '\0'));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\big.out", "C:\\DEST\\big.out"), from("C:\\DATA\\big.in", "C:\\DEST\\big.in")});
    setcfg(p.src, {{HCFG_DOAVERIFY, 0}, {HCFG_PKTSIZE, 8}, {HCFG_TURBOMODE, 0}});
    setcfg(p.tgt, {{HCFG_NOEXT, 1}});
    relay r;
    hproc *t = startrelayed(&p, &r);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\big.out").size(), big);
    EXPECT_EQ(getfile(p.src, "DATA\\big.in").size(), big);

    int sent = 0, fetched = 0;
    std::vector<std::pair<int, int>> pauseat;   // chunks sent, chunks fetched
    for (auto &f : r.distinct()) {
        if (f.dir == AB && f.cmd == LO_SENDENDBUF)
            sent++;
        if (f.dir == BA && f.cmd == RE_CHUNKCHK)
            fetched++;
        if (f.dir == AB && f.cmd == LO_BOTHSLEEP)
            pauseat.push_back({sent, fetched});
    }
    // One chunk each way is the group's preparation: the Target's part of the group
    // sent, and its merged list fetched.
    EXPECT_EQ(sent, 1 + 103);
    EXPECT_EQ(fetched, 1 + 103);
    EXPECT_EQ(pauseat, (std::vector<std::pair<int, int>>{{1 + 98, 1}, {1 + 103, 1 + 94}}));
}

// A blast rests after every 48 written chunks: the piece after the 48th and the 96th
// verdict waits at least the rest (1000 ms at the machines' time scale).
TEST(Pacing, BlastRestsAfterEvery48Chunks)
{
    pair2 p;
    mkpair(&p);
    const size_t big = 2100000;
    putfile(p.src, "DATA\\big.out", std::string(big, '\0'));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\big.out", "C:\\DEST\\big.out")});
    setcfg(p.src, {{HCFG_DOAVERIFY, 0}, {HCFG_PKTSIZE, 8}});
    setcfg(p.tgt, {{HCFG_NOEXT, 1}});
    relay r;
    hproc *t = startrelayed(&p, &r);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\big.out").size(), big);

    auto v = r.distinct();
    int chunks = 0;
    std::vector<double> gaps;
    for (size_t i = 0; i < v.size(); i++) {
        if (v[i].dir != BA || v[i].cmd != RE_CHUNKOK)
            continue;
        chunks++;
        if (chunks % 48 != 0)
            continue;
        for (size_t j = i + 1; j < v.size(); j++)
            if (v[j].dir == AB && v[j].cmd == LO_BLASTPKT) {
                gaps.push_back(v[j].ms - v[i].ms);
                break;
            }
    }
    EXPECT_EQ(chunks, 103);
    ASSERT_EQ(gaps.size(), 2u);
    for (double g : gaps)
        EXPECT_GE(g, 1000.0 / SCALE);
}

}  // namespace
