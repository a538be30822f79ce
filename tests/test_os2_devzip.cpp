// The compressor CMPRSDV$: chunk records in and out, damaged input, absence.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zstd.h>

#include "harness/harness.h"
#include "os2/os2.h"

using bytes = std::vector<uint8_t>;

// Tests the compression device through dosdevioctl category 140, where function 116 packs a chunk
// into a record, 119 expands a record's body and 120 sets the level. convert fills the output
// record with known bytes before each call, so a refused call can be shown to have written
// nothing. reclen and body take a finished record apart, and the body is what the reverse call
// gets as input. The CompressorOpen fixture opens the device before each of its tests and closes
// it afterwards.
enum { CHUNK = 20480, RECORD = 35000, MARKER = 56562 };

static bytes textchunk()
{
    std::string t;
    for (int i = 0; t.size() < CHUNK; i++)
        t += "Local C:\\OS2\\DLL\\FILE" + std::to_string(i) + ".DLL TO Remote C:\\OS2\\DLL\n";
    // The loop stops at the first line that reaches CHUNK, so the surplus is cut to give exactly
    // 20480 bytes.
    return bytes(t.begin(), t.begin() + CHUNK);
}

static bytes randomchunk(unsigned seed)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 g(seed);
    bytes b(CHUNK);
    for (auto &c : b)
        c = (uint8_t)g();
    return b;
}

// One conversion as the program makes it: the output record starts with the marker
// length and a 0 byte. The record, and the call's code in *rc.
static bytes convert(int h, int fn, const bytes &in, int *rc, size_t datamax = RECORD)
{
    // The buffer is always RECORD bytes, whatever smaller datamax the call is told. The marker,
    // stored as 0xF2, 0xDC, is larger than the record and so cannot be mistaken for a real length.
    bytes rec(RECORD, 0xAB);
    rec[0] = (uint8_t)MARKER;
    rec[1] = (uint8_t)(MARKER >> 8);
    rec[2] = 0;
    size_t len = 0;
    *rc = dosdevioctl(h, 140, fn, (void *)in.data(), in.size(), rec.data(), datamax, &len);
    if (*rc == NO_ERROR) {
        // The returned length counts the two-byte prefix as well as the payload it announces.
        EXPECT_EQ(len, (size_t)(rec[0] | rec[1] << 8) + 2);
    }
    return rec;
}

static int reclen(const bytes &rec) { return rec[0] | rec[1] << 8; }

// Valid only for a record from a successful call: with the marker still in place the range would
// run far past the buffer.
static bytes body(const bytes &rec) { return bytes(rec.begin() + 2, rec.begin() + 2 + reclen(rec)); }

struct CompressorOpen : ::testing::Test {
    hmach m;
    int h = -1;
    void SetUp() override
    {
        ASSERT_EQ(hmachine(&m, "m"), 0);
        ASSERT_EQ(hbecome(&m), 0);
        osinit();
        ASSERT_EQ(dosopen("CMPRSDV$", &h, OPEN_ACTION_OPEN_IF_EXISTS, 0x40), NO_ERROR);
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp failed, and then h is still -1.
        if (h >= 0)
            dosclose(h);
    }
};

TEST_F(CompressorOpen, ChunksRoundTripAndFitTheRecord)
{
    struct { const char *what; bytes in; } cases[] = {
        {"text", textchunk()},
        {"random", randomchunk(1)},
        {"one byte", bytes{0x42}},
        {"empty", bytes{}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        int rc;
        bytes z = convert(h, 116, c.in, &rc);
        ASSERT_EQ(rc, NO_ERROR);
        EXPECT_LE(reclen(z), RECORD - 2);
        bytes back = convert(h, 119, body(z), &rc);
        ASSERT_EQ(rc, NO_ERROR);
        EXPECT_EQ(body(back), c.in);
    }
    int rc;
    EXPECT_LT(reclen(convert(h, 116, textchunk(), &rc)), CHUNK / 2) << "text compresses";
}

TEST_F(CompressorOpen, RefusedCallsLeaveTheRecordAlone)
{
    bytes z;
    {
        int rc;
        z = body(convert(h, 116, textchunk(), &rc));
        ASSERT_EQ(rc, NO_ERROR);
    }
    // A valid stream that expands beyond the largest chunk.
    bytes big(CHUNK + 1, 'x');
    bytes bomb(ZSTD_compressBound(big.size()));
    // Cut to the size actually produced, so no trailing bytes can be the reason the stream is
    // refused.
    bomb.resize(ZSTD_compress(bomb.data(), bomb.size(), big.data(), big.size(), 1));
    bytes flipped = z;
    flipped[flipped.size() / 2] ^= 0x55;
    struct { const char *what; int fn; bytes in; size_t datamax; } cases[] = {
        {"random bytes", 119, randomchunk(2), RECORD},
        {"cut short", 119, bytes(z.begin(), z.begin() + z.size() / 2), RECORD},
        {"damaged", 119, flipped, RECORD},
        {"expands beyond a chunk", 119, bomb, RECORD},
        {"input beyond a chunk", 116, bytes(CHUNK + 1, 'y'), RECORD},
        {"record too small", 116, randomchunk(3), 1000},
        {"output too big for the record", 119, z, 1000},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        int rc;
        bytes rec = convert(h, c.fn, c.in, &rc, c.datamax);
        EXPECT_NE(rc, NO_ERROR);
        // Marker, zero byte and first fill byte must all survive, which shows that neither a
        // length nor the start of a payload was written.
        EXPECT_EQ(reclen(rec), MARKER);
        EXPECT_EQ(rec[2], 0);
        EXPECT_EQ(rec[3], 0xAB);
    }
    // Still serves after all that.
    int rc;
    bytes back = convert(h, 119, z, &rc);
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_EQ(body(back), textchunk());
}

// The program asks for the strongest level on a serial line: fewer bytes, the same
// expansion; levels outside 1..19 are refused and change nothing.
TEST_F(CompressorOpen, AStrongerLevelMakesFewerBytesAndExpandsTheSame)
{
    auto setlevel = [&](int level) {
        // A 16-bit word, low byte first; -1 arrives as 0xFFFF.
        uint8_t parm[2] = {(uint8_t)level, (uint8_t)(level >> 8)};
        size_t n = 0;
        return dosdevioctl(h, 140, 120, parm, sizeof parm, nullptr, 0, &n);
    };
    bytes in = textchunk();
    int rc;
    size_t dflt = reclen(convert(h, 116, in, &rc));
    for (int bad : {0, 20, -1})
        EXPECT_NE(setlevel(bad), NO_ERROR) << bad;
    // The same size as before shows that the refused levels left the default in force.
    EXPECT_EQ(reclen(convert(h, 116, in, &rc)), dflt);
    ASSERT_EQ(setlevel(19), NO_ERROR);
    bytes z = convert(h, 116, in, &rc);
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_LT(reclen(z), dflt);
    // Expansion is told nothing about the level used; the record's body is enough.
    bytes back = convert(h, 119, body(z), &rc);
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_EQ(body(back), in);
}

TEST(Compressor, AbsentWhenTheMachineSaysSo)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "m"), 0);
    ASSERT_EQ(hbecome(&m), 0);
    osinit();
    // The empty file is the whole switch. It is made after osinit, so the open has to notice it at
    // that point.
    FILE *f = fopen((m.prefix + "/nocompress").c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    int h = -1;
    EXPECT_NE(dosopen("CMPRSDV$", &h, OPEN_ACTION_OPEN_IF_EXISTS, 0x40), NO_ERROR);
    EXPECT_EQ(h, -1);
}
