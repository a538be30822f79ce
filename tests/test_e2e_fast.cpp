// Fast mode between two programs of ours, watched on the cable: the pieces of a blast
// fit the line, shrinking when they arrive damaged and growing back when it is clean,
// and a small file travels in one exchange.
#include "test_e2e.h"

#include "link/link.h"
#include "startup/startup.h"

using namespace e2e;

namespace {

enum { BIG = 1024, HALF = 512 };

// The sizes of the file's whole pieces in the order they first crossed (repeats
// left out), from the cable's trace.
std::vector<int> piecesizes(relay *r)
{
    std::vector<int> out;
    for (auto &f : r->distinct())
        if (f.dir == AB && f.cmd == LO_BLASTPKT && (f.len == BIG || f.len == HALF))
            out.push_back(f.len);
    return out;
}

TEST(FastPieces, ShrinkWhenTheyArriveDamagedAndGrowBackOnACleanLine)
{
    pair2 p;
    mkpair(&p);
    const std::string data = binary(400000, 41);   // 20 chunks of 20 whole pieces
    putfile(p.src, "DATA\\big.bin", data);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\big.bin", "C:\\DEST\\big.bin")});
    setcfg(p.src, {{HCFG_DOCOMPRESS, 0}, {HCFG_DOAVERIFY, 0}});
    relay r;
    // Four of the first chunk's twenty pieces are lost: more than one in eight.
    std::vector<frule> rules;
    for (int n : {3, 4, 5, 6})
        rules.push_back({AB, LO_BLASTPKT, n, DROP, BIG});
    ASSERT_EQ(relaystart(&r, p.src, p.tgt, rules), 0);
    hproc *t = target(&p);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\big.bin") == data);
    EXPECT_EQ(r.applied(), 4);

    std::vector<int> v = piecesizes(&r);
    ASSERT_GE(v.size(), 40u);
    // 20 large pieces and the 4 asked for again, then the next chunks in halves,
    // then large ones again.
    auto half = std::find(v.begin(), v.end(), HALF);
    ASSERT_NE(half, v.end()) << "the pieces never shrank";
    EXPECT_EQ(half - v.begin(), 20 + 4);
    auto again = std::find(half, v.end(), BIG);
    ASSERT_NE(again, v.end()) << "the pieces never grew back";
    EXPECT_EQ(again - half, 4 * 20) << "four clean chunks of halves, then large pieces";
    EXPECT_EQ(v.back(), BIG);
}

}  // namespace

namespace {

// A tree of small files, each with its own date and attributes.
void smallfiles(pair2 *p, int n)
{
    for (int i = 0; i < n; i++) {
        std::string rel = "DATA\\T\\D" + std::to_string(i % 3) + "\\f" + std::to_string(i) + ".txt";
        putfile(p->src, rel, text(50 + 37 * i, i));
        setdate(SRC "\\" + rel, fatdate(1999 + i % 20, 1 + i % 12, 1 + i % 28), fattime(i % 24, i % 60, 2 * (i % 30)));
        setattr(SRC "\\" + rel, i % 4 == 0 ? FILE_HIDDEN : i % 4 == 1 ? FILE_ARCHIVED : 0);
    }
}

struct smallcase {
    const char *name;
    int noext;      // on the Target: 1 the original protocol
    int oneshots;   // LO_FASTFILE frames expected
};

void PrintTo(const smallcase &c, std::ostream *os) { *os << c.name; }

class SmallFiles : public ::testing::TestWithParam<smallcase> {};

// In fast mode each small file is one exchange that carries its date and attributes;
// between a program of ours and one switched off, the original commands.
TEST_P(SmallFiles, ArriveWithTheirDatesAndAttributes)
{
    const smallcase &c = GetParam();
    const int n = 12;
    pair2 p;
    mkpair(&p);
    smallfiles(&p, n);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {dirto("C:\\DATA\\T", "C:\\DEST\\T")});
    setcfg(p.tgt, {{HCFG_NOEXT, c.noext}});
    relay r;
    ASSERT_EQ(relaystart(&r, p.src, p.tgt, {}), 0);
    hproc *t = target(&p);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    sametree(p.src, SRC, "DATA\\T", p.tgt, TGT, "DEST\\T", n);
    EXPECT_EQ(r.count(AB, LO_FASTFILE), c.oneshots);
    EXPECT_EQ(hcount(s, "failed"), 0) << hout(s);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SmallFiles,
    ::testing::Values(smallcase{"FastMode", 0, 12}, smallcase{"OffAtTheTarget", 1, 0}),
    [](const ::testing::TestParamInfo<smallcase> &i) { return std::string(i.param.name); });

// A small file whose content keeps arriving wrong fails alone: the Target keeps its
// old copy and its date, and the next file goes on.
TEST(SmallFiles, ADamagedOneFailsAndTheOldCopyStays)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\a.txt", text(200, 1));
    putfile(p.src, "DATA\\b.txt", text(3000, 2));   // too large for one exchange
    putfile(p.tgt, "DEST\\a.txt", "the old copy");
    setdate(TGT "\\DEST\\a.txt", fatdate(2001, 2, 3), fattime(4, 5, 6));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\a.txt", "C:\\DEST\\a.txt"), to("C:\\DATA\\b.txt", "C:\\DEST\\b.txt")});
    relay r;
    // every copy of the first small file arrives with a wrong byte
    ASSERT_EQ(relaystart(&r, p.src, p.tgt, {{AB, LO_FASTFILE, 1, BADDATA}}), 0);
    hproc *t = target(&p);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "Local send failed for file C:\\DATA\\a.txt: the Target could not write its copy (its old copy stays)")) << hout(s);
    EXPECT_EQ(getfile(p.tgt, "DEST\\a.txt"), "the old copy");
    EXPECT_EQ(info(TGT "\\DEST\\a.txt").wdate, fatdate(2001, 2, 3));
    EXPECT_GE(r.count(AB, LO_FASTFILE), 2);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\b.txt") == text(3000, 2));
}

}  // namespace
