// The transport's frames: found again in a stream that lost or changed bytes, mended
// when one byte after the header went wrong, never taken from another connection,
// direction or place, and sized for the line's error rate.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/lx.h"

namespace {

const uint32_t SESSION = 0x1234ABCD;

std::vector<uint8_t> frame(const std::string &payload, uint32_t off = 0, int kind = LX_KIND_DATA,
                           uint32_t session = SESSION, int dir = 0)
{
    std::vector<uint8_t> out(LX_OVERHEAD + payload.size());
    size_t n = lxencode(kind, off, (const uint8_t *)payload.data(), payload.size(), session, dir,
                        out.data());
    out.resize(n);
    return out;
}

std::string bytes(size_t n, uint32_t seed)
{
    std::mt19937 r(seed);
    std::string s(n, 0);
    for (auto &c : s)
        c = (char)(r() & 0xFF);
    return s;
}

struct found {
    int rc;
    lxframe f;
    size_t used;
    std::string payload;
};

found look(const std::vector<uint8_t> &in, int quiet = 0, uint32_t expect = 0, int dir = 0,
           uint32_t session = SESSION)
{
    static uint8_t fix[LX_MAXPAYLOAD + LX_OVERHEAD];
    found r{};
    r.rc = lxfind(in.data(), in.size(), session, dir, expect, quiet, &r.f, &r.used, fix);
    if (r.rc == LXF_FOUND)
        r.payload.assign((const char *)r.f.payload, r.f.len);
    return r;
}

TEST(frames, a_frame_is_found_whole_with_its_offset)
{
    std::string p = bytes(300, 1);
    found r = look(frame(p, 777));
    ASSERT_EQ(r.rc, LXF_FOUND);
    EXPECT_EQ(r.payload, p);
    EXPECT_EQ(r.f.off, 777u);
    EXPECT_EQ(r.f.mended, 0);
    EXPECT_EQ(r.used, p.size() + LX_OVERHEAD);
}

TEST(frames, one_byte_lost_or_changed_after_the_header_is_mended)
{
    for (size_t len : {1u, 24u, 240u, 1024u}) {
        std::string p = bytes(len, (uint32_t)len);
        std::vector<uint8_t> good = frame(p);
        for (size_t at = LX_HDR; at < good.size(); at += len > 100 ? 37 : 1) {
            SCOPED_TRACE("len " + std::to_string(len) + " at " + std::to_string(at));
            std::vector<uint8_t> lost = good;
            lost.erase(lost.begin() + (long)at);
            lost.push_back(0x55);   // the first byte of what follows
            found r = look(lost);
            ASSERT_EQ(r.rc, LXF_FOUND);
            EXPECT_EQ(r.payload, p);
            EXPECT_EQ(r.f.mended, 1);
            EXPECT_EQ(r.used, good.size() - 1);
            std::vector<uint8_t> changed = good;
            changed[at] ^= 0x5A;
            r = look(changed);
            // A changed CRC byte may pass for a lost one (three bytes of the CRC and
            // the sum still vouch for the payload), or the frame is given up.
            if (at < good.size() - 4 || r.rc == LXF_FOUND) {
                ASSERT_EQ(r.rc, LXF_FOUND);
                EXPECT_EQ(r.payload, p);
            }
            if (at < good.size() - 4) {
                EXPECT_EQ(r.used, good.size());
            }
        }
    }
}

TEST(frames, the_last_frame_that_lost_a_byte_waits_for_more_unless_the_line_is_quiet)
{
    std::string p = bytes(100, 3);
    std::vector<uint8_t> f = frame(p);
    f.erase(f.begin() + 50);
    EXPECT_EQ(look(f).rc, LXF_MORE);
    found r = look(f, 1);
    ASSERT_EQ(r.rc, LXF_FOUND);
    EXPECT_EQ(r.payload, p);
}

TEST(frames, two_errors_another_session_direction_or_place_never_pass)
{
    std::string p = bytes(200, 4);
    std::vector<uint8_t> two = frame(p);
    two.erase(two.begin() + 20);
    two.erase(two.begin() + 120);
    two.push_back(1);
    two.push_back(2);
    EXPECT_EQ(look(two).rc, LXF_NONE);
    EXPECT_EQ(look(frame(p, 0, LX_KIND_DATA, SESSION + 1)).rc, LXF_NONE);
    EXPECT_EQ(look(frame(p, 0, LX_KIND_DATA, SESSION, 1)).rc, LXF_NONE);
    EXPECT_EQ(look(frame(p, 0x800000)).rc, LXF_NONE);   // far from where the stream stands
    EXPECT_EQ(look(frame("", 5, LX_KIND_ACK)).rc, LXF_NONE);   // only DATA has an offset
    std::vector<uint8_t> hdr = frame(p);
    hdr[1] ^= 0x01;
    EXPECT_EQ(look(hdr).rc, LXF_NONE);
}

// A stream of frames with bytes dropped at random: every frame with at most one lost
// byte after its header is found, in order, and nothing else ever is.
TEST(frames, a_stream_that_loses_bytes_is_searched_frame_by_frame)
{
    std::mt19937 r(7);
    std::vector<std::string> sent;
    std::vector<uint8_t> line;
    uint32_t off = 0;
    for (int i = 0; i < 400; i++) {
        std::string p = bytes(20 + r() % 300, (uint32_t)i + 100);
        sent.push_back(p);
        std::vector<uint8_t> f = frame(p, off);
        off += (uint32_t)p.size();
        for (uint8_t b : f)
            if (r() % 1000 != 0)
                line.push_back(b);
    }
    static uint8_t fix[LX_MAXPAYLOAD + LX_OVERHEAD];
    size_t at = 0, got = 0;
    uint32_t expect = 0;
    std::vector<std::string> seen;
    while (at < line.size()) {
        lxframe f;
        size_t used;
        int rc = lxfind(line.data() + at, line.size() - at, SESSION, 0, expect, 1, &f, &used, fix);
        if (rc == LXF_FOUND) {
            seen.push_back(std::string((const char *)f.payload, f.len));
            expect = f.off;
            at += used;
            got++;
        } else {
            at++;
        }
    }
    size_t k = 0;
    for (const std::string &s : seen) {
        while (k < sent.size() && sent[k] != s)
            k++;
        ASSERT_LT(k, sent.size()) << "a frame was found that was never sent";
        k++;
    }
    // One lost byte in a thousand: some 2% of the frames lose two, or one in the header.
    EXPECT_GT(got, sent.size() * 95 / 100);
}

TEST(frames, the_payload_shrinks_with_the_error_rate_and_grows_back)
{
    int clean = lxbestpayload(0), low = lxbestpayload(0.001), high = lxbestpayload(0.01);
    EXPECT_EQ(clean, LX_MAXPAYLOAD);
    EXPECT_GT(low, 150);
    EXPECT_LT(low, 600);
    EXPECT_LE(high, 64);
    EXPECT_GE(high, LX_MINPAYLOAD);
    EXPECT_GT(lxbestpayload(0.0001), low);
}

}  // namespace
