// Frames of the transport: made, found again in a stream that lost or changed bytes,
// and mended when one byte after the header went wrong.
#include <cmath>
#include <cstring>

#include "link/lx.h"
#include "os2/os2.h"

enum {
    KIND_SHIFT = 12,
    LEN_MASK = 0x0FFF,
    MEND_MAXLEN = 2048,   // payloads mended byte by byte; longer ones go only on a clean line
};

static const uint32_t dirseed[2] = {0x51A7E5C3u, 0x2C6B9F1Du};

static uint8_t crc8table[256];

static void maketable()
{
    for (int i = 0; i < 256; i++) {
        uint8_t c = (uint8_t)i;
        for (int k = 0; k < 8; k++)
            c = (uint8_t)((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
        crc8table[i] = c;
    }
}

static uint8_t hcheck(const uint8_t *h, uint32_t session, int dir)
{
    static const int ready = (maketable(), 1);
    (void)ready;
    uint8_t c = (uint8_t)(session ^ (session >> 8) ^ (session >> 16) ^ (session >> 24) ^ dir);
    for (int i = 0; i < LX_HDR - 1; i++)
        c = crc8table[c ^ h[i]];
    return c;
}

static uint32_t seed(uint32_t session, int dir)
{
    return session ^ dirseed[dir & 1];
}

size_t lxencode(int kind, uint32_t off, const uint8_t *payload, size_t len, uint32_t session,
                int dir, uint8_t *out)
{
    put16(out, (uint16_t)((kind << KIND_SHIFT) | (len & LEN_MASK)));
    out[2] = (uint8_t)off;
    out[3] = (uint8_t)(off >> 8);
    out[4] = (uint8_t)(off >> 16);
    out[5] = hcheck(out, session, dir);
    uint8_t sum = 0;
    for (size_t i = 0; i < len; i++)
        sum = (uint8_t)(sum + payload[i]);
    if (len)
        memcpy(out + LX_HDR, payload, len);
    out[LX_HDR + len] = (uint8_t)(0 - sum);
    uint32_t crc = crc32add(seed(session, dir), out, LX_HDR + len + 1);
    put32(out + LX_HDR + len + 1, crc);
    return LX_OVERHEAD + len;
}

static void take(const uint8_t *frame, lxframe *f, int mended)
{
    uint16_t w = get16(frame);
    f->kind = w >> KIND_SHIFT;
    f->len = w & LEN_MASK;
    f->off = frame[2] | (uint32_t)frame[3] << 8 | (uint32_t)frame[4] << 16;
    f->payload = frame + LX_HDR;
    f->mended = mended;
}

// The CRC field against the CRC of the bytes before it, the field having lost one of
// its four bytes (three left at got): 1 when one of the four ways fits.
static int crclostbyte(uint32_t want, const uint8_t *got)
{
    uint8_t w[4];
    put32(w, want);
    for (int skip = 0; skip < 4; skip++) {
        uint8_t t[3];
        for (int i = 0, j = 0; i < 4; i++)
            if (i != skip)
                t[j++] = w[i];
        if (memcmp(t, got, 3) == 0)
            return 1;
    }
    return 0;
}

// One byte of payload or sum was lost: the frame as it came is n - 1 bytes of them
// between the header and the CRC. The missing value is what the sum lacks; each place
// it may go is tried against the CRC. 1 with the whole frame in fix.
static int mendlost(const uint8_t *in, size_t len, uint32_t s, uint8_t *fix)
{
    const uint8_t *body = in + LX_HDR;   // len bytes of payload + sum, one missing
    uint8_t sum = 0;
    for (size_t i = 0; i < len; i++)
        sum = (uint8_t)(sum + body[i]);
    uint8_t v = (uint8_t)(0 - sum);
    uint32_t want = get32(body + len);
    uint32_t pre = crc32add(s, in, LX_HDR);
    for (size_t at = 0; at <= len; at++) {
        // A run of v gives the same frame wherever v goes in it: its start is tried.
        if (at == 0 || body[at - 1] != v) {
            uint32_t c = crc32add(pre, &v, 1);
            c = crc32add(c, body + at, len - at);
            if (c == want) {
                memcpy(fix, in, LX_HDR);
                memcpy(fix + LX_HDR, body, at);
                fix[LX_HDR + at] = v;
                memcpy(fix + LX_HDR + at + 1, body + at, len - at);
                put32(fix + LX_HDR + len + 1, want);
                return 1;
            }
        }
        if (at < len)
            pre = crc32add(pre, body + at, 1);
    }
    return 0;
}

// One byte of payload or sum was changed: the sum says by how much, each place is
// tried against the CRC. 1 with the frame put right in fix.
static int mendchanged(const uint8_t *in, size_t len, uint32_t s, uint8_t *fix)
{
    const uint8_t *body = in + LX_HDR;   // len + 1 bytes of payload and sum
    uint8_t sum = 0;
    for (size_t i = 0; i <= len; i++)
        sum = (uint8_t)(sum + body[i]);
    if (sum == 0)
        return 0;
    uint32_t want = get32(body + len + 1);
    uint32_t pre = crc32add(s, in, LX_HDR);
    for (size_t at = 0; at <= len; at++) {
        uint8_t right = (uint8_t)(body[at] - sum);
        uint32_t c = crc32add(pre, &right, 1);
        c = crc32add(c, body + at + 1, len - at);
        if (c == want) {
            memcpy(fix, in, LX_HDR + len + LX_TRAILER);
            fix[LX_HDR + at] = right;
            return 1;
        }
        pre = crc32add(pre, body + at, 1);
    }
    return 0;
}

// A frame whose header held: whole, or one byte lost (lost 1) or changed after the
// header. LXF_FOUND or LXF_NONE.
static int mend(const uint8_t *in, size_t len, uint32_t s, int lost, lxframe *f, size_t *used,
                uint8_t *fix)
{
    size_t total = LX_OVERHEAD + len;
    if (!lost) {
        if (crc32add(s, in, total - 4) == get32(in + total - 4)) {
            take(in, f, 0);
            *used = total;
            return LXF_FOUND;
        }
        if (len <= MEND_MAXLEN && mendchanged(in, len, s, fix)) {
            take(fix, f, 1);
            *used = total;
            return LXF_FOUND;
        }
        return LXF_NONE;
    }
    uint8_t sum = 0;
    for (size_t i = 0; i <= len; i++)
        sum = (uint8_t)(sum + in[LX_HDR + i]);
    if (sum == 0 && crclostbyte(crc32add(s, in, total - 4), in + total - 4)) {
        take(in, f, 1);
        *used = total - 1;
        return LXF_FOUND;
    }
    if (len <= MEND_MAXLEN && mendlost(in, len, s, fix)) {
        take(fix, f, 1);
        *used = total - 1;
        return LXF_FOUND;
    }
    return LXF_NONE;
}

int lxfind(const uint8_t *in, size_t n, uint32_t session, int dir, uint32_t expect, int quiet,
           lxframe *f, size_t *used, uint8_t *fix)
{
    if (n < LX_HDR)
        return quiet ? LXF_NONE : LXF_MORE;
    if (in[5] != hcheck(in, session, dir))
        return LXF_NONE;
    uint16_t w = get16(in);
    int kind = w >> KIND_SHIFT;
    size_t len = w & LEN_MASK;
    if (kind < LX_KIND_DATA || kind > LX_KIND_BYE || len > LX_MAXPAYLOAD)
        return LXF_NONE;
    // A header that passed its check by chance, in the middle of other bytes, must
    // still name a place in the stream near where it stands.
    uint32_t off = in[2] | (uint32_t)in[3] << 8 | (uint32_t)in[4] << 16;
    int32_t d = (int32_t)((off - expect) << 8) >> 8;
    if (kind == LX_KIND_DATA ? (d < -(int32_t)LX_SENDBUF || d > (int32_t)LX_RCVWIN) : off != 0)
        return LXF_NONE;
    size_t total = LX_OVERHEAD + len;
    uint32_t s = seed(session, dir);
    // A frame that lost a byte is told from one still arriving only by what follows
    // it, or by a line that has fallen quiet.
    if (n >= total && mend(in, len, s, 0, f, used, fix) == LXF_FOUND)
        return LXF_FOUND;
    if (n >= total || (quiet && n == total - 1))
        return mend(in, len, s, 1, f, used, fix);
    return quiet ? LXF_NONE : LXF_MORE;
}

// The data carried per byte on the line for a payload of len: the share that is
// payload times the chance that the frame arrives whole or with one error after its
// header (which the sum mends).
static double yield(int len, double p)
{
    double n = len + LX_OVERHEAD;
    double ok = std::pow(1 - p, n) + (n - LX_HDR) * p * std::pow(1 - p, n - 1);
    return len / n * ok;
}

int lxbestpayload(double p)
{
    if (p <= 0)
        return LX_MAXPAYLOAD;
    int best = LX_MINPAYLOAD;
    double top = yield(best, p);
    for (int len = LX_MINPAYLOAD + 8; len <= LX_MAXPAYLOAD; len += len < 512 ? 8 : 64) {
        double y = yield(len, p);
        if (y > top) {
            top = y;
            best = len;
        }
    }
    return best;
}
