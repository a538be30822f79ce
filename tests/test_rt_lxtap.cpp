// The framed transport and the tree stream as a cable of ours sees them, at the line's
// real rate: frames that shrink while the line loses bytes and grow back once it is
// clean, and damage that no frame can see, caught by the file's own CRC-32.
#include "test_e2e.h"
#include "test_lxtap.h"

using namespace e2e;

namespace {

// The payload sizes of the Source's DATA frames, in the order they came by.
std::vector<size_t> sizes(tap::lxtap *x)
{
    std::vector<size_t> v;
    for (auto &f : x->frames())
        if (f.dir == tap::AB && f.kind == LX_KIND_DATA)
            v.push_back(f.len);
    return v;
}

size_t median(std::vector<size_t> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST(FrameSizes, ShrinkWhileTheLineLosesBytesAndGrowBackWhenItIsClean)
{
    pair2 p;
    mkpair(&p);
    const std::string data = binary(240000, 17);
    putfile(p.src, "DATA\\big.bin", data);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\big.bin", "C:\\DEST\\big.bin")});
    setcfg(p.src, {{HCFG_DOCOMPRESS, 0}, {HCFG_DOAVERIFY, 0}});
    tap::lxtap x;
    x.loss.p = 0.01;
    x.loss.from = 40000;
    x.loss.to = 100000;
    x.loss.seed = 3;
    ASSERT_EQ(tap::tapstart(&x, p.src, p.tgt), 0);
    hproc *t = target(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\big.bin") == data);
    // The frames while the loss began, while it lasted, and after it.
    std::vector<size_t> v = sizes(&x), before, during, after;
    size_t n = v.size();
    ASSERT_GT(n, 100u);
    size_t seenbytes = 0;
    for (size_t len : v) {
        seenbytes += len + LX_OVERHEAD;
        (seenbytes < 40000 ? before : seenbytes < 100000 ? during : after).push_back(len);
    }
    ASSERT_FALSE(before.empty());
    ASSERT_GT(during.size(), 20u);
    ASSERT_GT(after.size(), 20u);
    EXPECT_GE(*std::max_element(before.begin(), before.end()), 1024u);
    EXPECT_LE(median(std::vector<size_t>(during.begin() + (long)during.size() / 2, during.end())), 128u);
    std::vector<size_t> tail(after.end() - 10, after.end());
    EXPECT_GE(median(tail), 1024u) << "the frames did not grow back";
}

TEST(WholeFileCheck, DamageTheFramesDoNotSeeKeepsTheOldCopyAndTheFileGoesAgain)
{
    pair2 p;
    mkpair(&p);
    const std::string data = binary(60000, 23);
    putfile(p.src, "DATA\\big.bin", data);
    putfile(p.tgt, "DEST\\big.bin", "the old copy");
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\big.bin", "C:\\DEST\\big.bin")});
    setcfg(p.src, {{HCFG_DOCOMPRESS, 0}});
    tap::lxtap x;
    x.forgenth = 5;
    ASSERT_EQ(tap::tapstart(&x, p.src, p.tgt), 0);
    hproc *t = target(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_EQ(x.forged.load(), 1);
    EXPECT_TRUE(hasline(t, "Not received: C:\\DEST\\big.bin: it arrived damaged")) << hout(t);
    EXPECT_EQ(hcount(t, "Receiving file C:\\DEST\\big.bin"), 2) << hout(t);
    EXPECT_EQ(hcount(s, "Sending again (it arrived damaged): C:\\DATA\\big.bin"), 1) << hout(s);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\big.bin") == data);
}

}  // namespace

namespace {

// Many small files with verification on: no file waits for an answer of its own. The
// Source's frames carry many files each, and the Target's answers come gathered.
TEST(Exchanges, ManySmallFilesGoWithoutAnExchangeEach)
{
    enum { NFILES = 200 };
    pair2 p;
    mkpair(&p);
    for (int i = 0; i < NFILES; i++)
        putfile(p.src, "DATA\\T\\f" + std::to_string(i) + ".txt", text(150 + i % 100, i));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {dirto("C:\\DATA\\T", "C:\\DEST\\T")});
    tap::lxtap x;
    ASSERT_EQ(tap::tapstart(&x, p.src, p.tgt), 0);
    hproc *t = target(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    sametree(p.src, SRC, "DATA\\T", p.tgt, TGT, "DEST\\T", NFILES);
    EXPECT_EQ(hcount(s, "Verify OK for C:\\DATA\\T\\"), NFILES) << hout(s);
    int ab = 0, ba = 0;
    for (auto &f : x.frames())
        if (f.kind == LX_KIND_DATA)
            (f.dir == tap::AB ? ab : ba)++;
    // Frames with data each way: the connection and the group's start take a few.
    EXPECT_LT(ab, NFILES / 4) << ab << " frames from the Source";
    EXPECT_LT(ba, NFILES / 4) << ba << " frames of answers";
}

}  // namespace
