// The receiving half of the transport: ranges put back in order, what has come in
// order handed out as messages, and the ACK that says what arrived.
#include <cstring>
#include <map>
#include <string>

#include "link/lx.h"
#include "link/lxint.h"

static uint64_t rnext;                          // first byte not yet received in order
static std::map<uint64_t, std::string> ahead;   // ranges received beyond rnext, apart
static size_t aheadbytes;
static std::string inq;                         // in order, not yet taken as messages
static size_t inqat;                            // where the next message starts in inq
static uint16_t mendcount;                      // frames mended so far (wraps)

void lxrecvreset()
{
    rnext = 0;
    ahead.clear();
    aheadbytes = 0;
    inq.clear();
    inqat = 0;
    mendcount = 0;
}

static void put24(uint8_t *b, uint64_t v)
{
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
    b[2] = (uint8_t)(v >> 16);
}

static size_t room()
{
    size_t held = inq.size() - inqat + aheadbytes;
    return held >= LX_RCVWIN ? 0 : LX_RCVWIN - held;
}

// Ranges that now follow on from rnext move into inq.
static void pull()
{
    while (!ahead.empty() && ahead.begin()->first <= rnext) {
        auto it = ahead.begin();
        uint64_t end = it->first + it->second.size();
        if (end > rnext)
            inq.append(it->second, (size_t)(rnext - it->first), std::string::npos);
        if (end > rnext)
            rnext = end;
        aheadbytes -= it->second.size();
        ahead.erase(it);
    }
}

// Stores [o, o + n) beyond rnext, merged with what overlaps it.
static void keepahead(uint64_t o, const uint8_t *b, size_t n)
{
    uint64_t end = o + n;
    std::string bytes((const char *)b, n);
    auto it = ahead.lower_bound(o);
    if (it != ahead.begin()) {
        auto prev = std::prev(it);
        uint64_t pend = prev->first + prev->second.size();
        if (pend >= o) {
            if (pend >= end)
                return;
            bytes = prev->second.substr(0, (size_t)(o - prev->first)) + bytes;
            o = prev->first;
            aheadbytes -= prev->second.size();
            ahead.erase(prev);
        }
    }
    while ((it = ahead.lower_bound(o)) != ahead.end() && it->first <= end) {
        uint64_t iend = it->first + it->second.size();
        if (iend > end) {
            bytes.append(it->second, (size_t)(end - it->first), std::string::npos);
            end = iend;
        }
        aheadbytes -= it->second.size();
        ahead.erase(it);
    }
    aheadbytes += bytes.size();
    ahead[o] = bytes;
}

int lxtakedata(uint32_t off24, const uint8_t *b, size_t n, int mended)
{
    if (mended)
        mendcount++;
    int32_t d = (int32_t)((off24 - (uint32_t)rnext) << 8) >> 8;
    uint64_t o = rnext + (int64_t)d;
    if (d < 0) {
        // Partly or wholly a copy of what arrived already.
        if ((uint64_t)(-(int64_t)d) >= n)
            return 1;
        b += -(int64_t)d;
        n -= (size_t)(-(int64_t)d);
        o = rnext;
    }
    if (o + n - rnext > LX_RCVWIN)
        return 1;   // beyond the room we gave: a sender out of step, said again by our ACK
    if (o == rnext) {
        inq.append((const char *)b, n);
        rnext += n;
        pull();
        return !ahead.empty();
    }
    keepahead(o, b, n);
    return 1;
}

uint32_t lxexpect()
{
    return (uint32_t)rnext & 0xFFFFFF;
}

size_t lxmakeack(uint8_t *out)
{
    put24(out, rnext);
    put24(out + 3, room());
    put16(out + 6, mendcount);
    int k = 0;
    for (auto it = ahead.begin(); it != ahead.end() && k < LX_SACKS; ++it, k++) {
        put24(out + LXACK_FIXED + 6 * k, it->first);
        put24(out + LXACK_FIXED + 6 * k + 3, it->first + it->second.size());
    }
    out[8] = (uint8_t)k;
    return LXACK_FIXED + 6 * (size_t)k;
}

int lxget(int *type, uint8_t *b, size_t max, size_t *n)
{
    for (;;) {
        size_t have = inq.size() - inqat;
        if (have < LX_MSGHDR)
            return 0;
        const uint8_t *h = (const uint8_t *)inq.data() + inqat;
        size_t len = h[1] | (size_t)h[2] << 8 | (size_t)h[3] << 16;
        if (len > LX_MAXMSG) {
            // Nothing after it can be read as a message any more.
            lxbroken = 1;
            return 0;
        }
        if (have < LX_MSGHDR + len)
            return 0;
        int t = h[0];
        int fits = len <= max;
        if (fits) {
            memcpy(b, h + LX_MSGHDR, len);
            *type = t;
            *n = len;
        }
        inqat += LX_MSGHDR + len;
        // The bytes taken go once they are a good part of what is held.
        if (inqat > LX_RCVWIN / 4 || inqat == inq.size()) {
            inq.erase(0, inqat);
            inqat = 0;
        }
        if (fits)
            return 1;
    }
}
