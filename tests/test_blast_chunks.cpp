// The chunk buffers: piece and chunk sizes, the byte sum, the chunk writer's check,
// and the compressor's round trip and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blast/blast.h"
#include "os2fresh.h"
#include "startup/startup.h"
#include "common/records.h"
#include "transfer/transfer.h"

namespace {

// Linear congruential generator whose unsigned arithmetic wraps mod 2^32, so one seed gives the
// same bytes on every run and a test can compare what comes back with what went in.
std::vector<uint8_t> pattern(size_t n, unsigned seed = 1)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto &b : v) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat after very short
        // periods.
        b = (uint8_t)(x >> 16);
    }
    return v;
}

// A failed ASSERT here leaves only this helper; the calling test carries on with its failure
// recorded.
void putfile(const char *path, const std::vector<uint8_t> &bytes)
{
    FILE *f = osfopen(path, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::vector<uint8_t> getfile(const char *path)
{
    std::vector<uint8_t> v;
    FILE *f = osfopen(path, "rb");
    if (!f)
        return v;
    // An int, so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = fgetc(f)) != EOF)
        v.push_back((uint8_t)c);
    fclose(f);
    return v;
}

class chunks : public ::testing::Test {
protected:
    void SetUp() override
    {
        freshmachine();
        curmode = 2;
        dononfile = 0;
        memset(&tsendparms, 0, sizeof tsendparms);
        tsendparms.pktsize = 8;
        // nbsub is the next free offset in xcoutbuf1. It starts at 2 because the first two bytes
        // are kept for the record's count.
        nbsub = 2;
        chunkover = 0;
    }
    void TearDown() override
    {
        // A test that stops before the end of the file leaves sendfile open; one that reads to the
        // end finds it already null.
        if (sendfile)
            fclose(sendfile);
        sendfile = nullptr;
        if (strm1)
            fclose(strm1);
        strm1 = nullptr;
    }
    // The pieces fillabuf and getabuf make of a file: sizes per chunk.
    std::vector<std::vector<int>> cut(const std::vector<uint8_t> &bytes)
    {
        putfile("C:\\IN.BIN", bytes);
        sendfile = osfopen("C:\\IN.BIN", "rb");
        std::vector<std::vector<int>> out;
        Packet pk;
        std::vector<uint8_t> back;
        // fillabuf returns 0 for each chunk it loads and something else at the end of the file;
        // getabuf returns 5 with the last piece of a chunk.
        while (fillabuf() == 0) {
            std::vector<int> sizes;
            // The bound ends the loop even if 5 never comes. The cases here need at most 20
            // pieces.
            for (int i = 0; i < 100; i++) {
                int r = getabuf(&pk);
                sizes.push_back(pk.datalen);
                back.insert(back.end(), pk.data, pk.data + pk.datalen);
                if (r == 5)
                    break;
            }
            out.push_back(sizes);
        }
        EXPECT_EQ(sendfile, nullptr) << "the end of the file closes it";
        EXPECT_EQ(back, bytes);
        return out;
    }
};

TEST_F(chunks, piece_and_chunk_sizes_follow_pktsize)
{
    // Worked numbers: with pktsize 8, 20580 bytes make 20 pieces of 1024 and then a chunk of 100.
    // 33554433 * 128 is 2^32 + 128, which in 32 bits would wrap to 128 and pass for pktsize 1.
    struct {
        int pktsize;
        size_t filesize;
        std::vector<std::vector<int>> want;
    } cases[] = {
        // 1024-byte pieces, 20 to a chunk; the last chunk a short piece
        {8, 20480 + 100, {std::vector<int>(20, 1024), {100}}},
        // out of range: chunks of 20 * 512 bytes in pieces of 1024
        {0, 10240, {std::vector<int>(10, 1024)}},
        {9, 300, {{300}}},
        // a count whose product with 128 passes 2^32 is out of range too
        {33554433, 10240, {std::vector<int>(10, 1024)}},
        // 128-byte pieces
        {1, 2560 + 128, {std::vector<int>(20, 128), {128}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.pktsize);
        tsendparms.pktsize = c.pktsize;
        EXPECT_EQ(cut(pattern(c.filesize)), c.want);
    }
}

TEST_F(chunks, a_chunk_to_a_small_window_target_has_eight_pieces)
{
    curmode = 1;
    remmachinetype = 51;
    // Eight pieces of 1024 fill the chunk at 8192 bytes, so the one extra byte must open a second
    // chunk.
    auto got = cut(pattern(8192 + 1));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::vector<int>(8, 1024));
    remmachinetype = 1;
}

TEST_F(chunks, an_empty_file_ends_at_once)
{
    EXPECT_TRUE(cut({}).empty());
    Packet pk;
    // Asking for a piece when no chunk was loaded gives a zero length and not the 5 that marks a
    // last piece.
    EXPECT_EQ(getabuf(&pk), 0);
    EXPECT_EQ(pk.datalen, 0);
}

TEST_F(chunks, refill_hands_out_the_same_chunk_again)
{
    auto bytes = pattern(3000);
    putfile("C:\\IN.BIN", bytes);
    tsendparms.pktsize = 8;
    sendfile = osfopen("C:\\IN.BIN", "rb");
    ASSERT_EQ(fillabuf(), 0);
    uint32_t sum = tchunkchk;
    Packet pk;
    // Takes one piece so that the read position has moved; without this the refill would have
    // nothing to rewind.
    getabuf(&pk);
    refillabuf();
    // 3000 bytes are cut into 1024, 1024 and 952, so the first piece returns 0 and not 5.
    ASSERT_EQ(getabuf(&pk), 0);
    EXPECT_EQ(pk.datalen, 1024);
    EXPECT_EQ(memcmp(pk.data, bytes.data(), 1024), 0);
    EXPECT_EQ(tchunkchk, sum);
}

TEST(chunksum, is_the_unsigned_byte_sum_mod_65536)
{
    uint8_t rec[2 + 300];
    uint32_t s;
    put16(rec, 3);
    memcpy(rec + 2, "abc", 3);
    crcachunk(rec, &s);
    // 97 + 98 + 99 = 294.
    EXPECT_EQ(s, 294u);
    put16(rec, 300);
    memset(rec + 2, 0xFF, 300);
    crcachunk(rec, &s);
    // 76500 - 65536 = 10964. Bytes taken as signed would add -1 each and give another result.
    EXPECT_EQ(s, (300u * 255u) & 0xFFFF);
}

// Gathers bytes as pieces into xcoutbuf1 and writes them as the Target would.
static int gatherwrite(const std::vector<uint8_t> &bytes, uint32_t sum)
{
    Packet pk;
    // storeapkt appends at nbsub and moves it on, so 5000 bytes go in as five pieces and leave
    // nbsub at 5002.
    for (size_t at = 0; at < bytes.size(); at += 1000) {
        size_t n = std::min<size_t>(1000, bytes.size() - at);
        memcpy(pk.data, bytes.data() + at, n);
        pk.datalen = (int16_t)n;
        EXPECT_EQ(storeapkt(&pk), (int)n);
    }
    // The count can be written only now that nbsub is final: 5002 - 2 = 5000.
    put16(xcoutbuf1, nbsub - 2);
    tchunkchk = sum;
    int r = xnodputbuf();
    nbsub = 2;
    return r;
}

TEST_F(chunks, the_writer_writes_only_a_chunk_whose_sum_matches)
{
    auto bytes = pattern(5000);
    uint8_t rec[2 + 5000];
    put16(rec, 5000);
    memcpy(rec + 2, bytes.data(), 5000);
    uint32_t sum;
    crcachunk(rec, &sum);
    strm1 = osfopen("C:\\OUT.BIN", "w+b");
    ASSERT_NE(strm1, nullptr);
    // The wrong sum goes first, so that anything it wrote would show in the file position and in
    // the final contents.
    EXPECT_EQ(gatherwrite(bytes, sum + 1), 1);
    EXPECT_EQ(ftell(strm1), 0) << "a rejected chunk writes nothing";
    EXPECT_EQ(gatherwrite(bytes, sum), 0);
    // Closing flushes the stream before getfile reads the file by name; the null keeps TearDown
    // from closing it again.
    fclose(strm1);
    strm1 = nullptr;
    EXPECT_EQ(getfile("C:\\OUT.BIN"), bytes);
}

TEST_F(chunks, pieces_past_the_buffer_are_refused_and_fail_the_chunk)
{
    Packet pk;
    pk.datalen = 1000;
    memset(pk.data, 1, 1000);
    int stored = 0;
    for (int i = 0; i < 40; i++)
        stored += storeapkt(&pk);
    // 40000 bytes are offered and 34 whole pieces fit. A refused piece adds nothing to the total,
    // and no piece is stored in part.
    EXPECT_EQ(stored, 34000);
    EXPECT_LE(nbsub, CHUNKREC);
    EXPECT_EQ(chunkover, 1);
    put16(xcoutbuf1, nbsub - 2);
    crcachunk(xcoutbuf1, &tchunkchk);   // even a matching sum does not save it
    EXPECT_EQ(xnodputbuf(), 1);
    pk.datalen = 0;
    EXPECT_EQ(storeapkt(&pk), 83);
}

TEST_F(chunks, compressed_chunks_expand_to_what_was_read)
{
    ASSERT_EQ(opencompress(), 0);
    tsendparms.docompress = 1;
    std::string text;
    // The text is exactly one chunk at pktsize 8 (20 * 1024), so the first chunk holds only text
    // and the second only noise, which hardly compresses.
    while (text.size() < 20480)
        text += "The quick brown fox jumps over the lazy dog. ";
    text.resize(20480);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    auto noise = pattern(20480, 7);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    putfile("C:\\IN.BIN", bytes);
    sendfile = osfopen("C:\\IN.BIN", "rb");
    strm1 = osfopen("C:\\OUT.BIN", "w+b");
    Packet pk;
    int chunkno = 0;
    while (fillabuf() == 0) {
        if (chunkno++ == 0) {
            // xbuf1 starts with the count of the compressed record, here required to be under
            // 5120.
            EXPECT_LT(get16(xbuf1), 20480 / 4) << "text shrinks";
        }
        int r;
        // Pieces go straight from the sender's buffer to the writer's with no link between; the
        // piece returned with 5 must be stored too.
        do {
            r = getabuf(&pk);
            storeapkt(&pk);
        } while (r != 5);
        put16(xcoutbuf1, nbsub - 2);
        EXPECT_EQ(xdoputbuf(), 0);
        nbsub = 2;
    }
    fclose(strm1);
    strm1 = nullptr;
    EXPECT_EQ(getfile("C:\\OUT.BIN"), bytes);
}

TEST_F(chunks, a_chunk_that_does_not_expand_fails_its_check)
{
    ASSERT_EQ(opencompress(), 0);
    auto junk = pattern(3000, 3);
    put16(xcoutbuf1, 3000);
    memcpy(xcoutbuf1 + 2, junk.data(), 3000);
    // Set by hand to what storeapkt would have left: 2 bytes of count and 3000 of data.
    nbsub = 3002;
    tchunkchk = 0;
    EXPECT_EQ(doanydecompress(xcoutbuf1, tempoutbuf), 1);
    EXPECT_EQ(xdoputbuf(), 1);
}

TEST_F(chunks, without_the_compressor_conversions_are_refused)
{
    // The handle is saved and put back because -1 stands for no compressor, and both conversions
    // must then return 1.
    int h = cmphand;
    cmphand = -1;
    // The count is stored low byte first: 3, 0 means three bytes follow.
    uint8_t in[2 + 3] = {3, 0, 'a', 'b', 'c'};
    EXPECT_EQ(doanycompress(in, xbuf1), 1);
    EXPECT_EQ(doanydecompress(in, tempoutbuf), 1);
    cmphand = h;
}

TEST_F(chunks, a_sender_whose_compressor_fails_ends_the_file_marked_short)
{
    tsendparms.docompress = 1;
    cmphand = -1;
    putfile("C:\\IN.BIN", pattern(100));
    sendfile = osfopen("C:\\IN.BIN", "rb");
    // 6 ends the sender's loop like a normal end of file, so chunkerr is what tells the two apart.
    EXPECT_EQ(fillabuf(), 6);
    EXPECT_EQ(chunkerr, 1);
    EXPECT_EQ(sendfile, nullptr);
}

}   // namespace
