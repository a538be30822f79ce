// Fast mode between two programs of ours, watched on the cable: the pieces of a blast
// fit the line, shrinking when they arrive damaged and growing back when it is clean.
#include "test_e2e.h"

#include "link/link.h"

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
