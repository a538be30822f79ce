// The sending half of the transport: the outgoing byte stream held until the other end
// has it, the ranges sent and what became of them, the choice of what the next DATA
// frame carries, and the frame size that fits the line.
#include <cstring>
#include <vector>

#include "link/lx.h"
#include "link/lxint.h"

// ---- the outgoing stream ----
static uint8_t sbuf[LX_SENDBUF];   // ring: byte at offset o lives at sbuf[o % LX_SENDBUF]
static uint64_t sbase;             // first byte not yet acknowledged
static uint64_t send;              // one past the last byte queued
static uint64_t snext;             // first byte never sent
static uint64_t peerlimit;         // the other end takes bytes below this offset

// A range of the stream as it was last sent.
struct seg {
    uint64_t start, end;
    long long sent;   // osnowms of its last sending; 0: due again (found lost)
    int tries;        // times sent
    int acked;        // 1 when the other end reported it received
};
static std::vector<seg> segs;   // the ranges in [sbase, snext), in order

// ---- timing and the line's error rate ----
static double srtt, rttvar;     // ms: smoothed round trip and its variation
static double errbytes, errs;   // decayed line bytes sent and errors seen in them
static unsigned lastfixed;      // the other end's count of mended frames at its last ACK
static int payload;             // bytes a DATA frame carries now

enum {
    RTT_START_MS = 400,       // until a round trip has been measured
    RTO_MIN_MS = 40,
    ERR_HALF_BYTES = 16384,   // the error rate forgets half of what it saw in this much
    LOST_ERRORS = 2,          // a frame that never arrived counts for this many errors
};
static const double ERR_PRIOR_BYTES = 4096;   // what a fresh link assumes it has seen, clean

void lxsendreset()
{
    sbase = send = snext = 0;
    peerlimit = LX_RCVWIN;
    segs.clear();
    srtt = RTT_START_MS;
    rttvar = RTT_START_MS / 2.0;
    errbytes = ERR_PRIOR_BYTES;
    errs = 0;
    lastfixed = 0;
    payload = lxparallel() ? LX_PARPAYLOAD : LX_STARTPAYLOAD;
    lxresent = 0;
}

size_t lxroom()
{
    return LX_SENDBUF - (size_t)(send - sbase);
}

int lxqueue(const uint8_t *b, size_t n)
{
    if (n > lxroom())
        return 1;
    for (size_t i = 0; i < n;) {
        size_t at = (size_t)((send + i) % LX_SENDBUF);
        size_t k = n - i < LX_SENDBUF - at ? n - i : LX_SENDBUF - at;
        memcpy(sbuf + at, b + i, k);
        i += k;
    }
    send += n;
    return 0;
}

uint64_t lxqueued()
{
    return send;
}

uint64_t lxacked()
{
    return sbase;
}

size_t lxunsent()
{
    return (size_t)(send - snext);
}

int lxidle()
{
    return sbase == send;
}

void lxunsent(uint64_t off)
{
    for (seg &s : segs)
        if (s.start == off) {
            s.sent = 0;
            s.tries--;
        }
}

long lxrto()
{
    double rto = srtt + 4 * rttvar + lxlinems(payload + LX_OVERHEAD);
    return rto < RTO_MIN_MS ? (long)RTO_MIN_MS : (long)rto;
}

int lxpayload()
{
    return payload;
}

// The error rate as the decayed counts give it, and the payload that suits it.
static void adapt(size_t linebytes, double errors)
{
    double keep = 1.0 - (double)linebytes / (ERR_HALF_BYTES * 1.4427);
    if (keep < 0.5)
        keep = 0.5;
    errbytes = errbytes * keep + (double)linebytes;
    errs = errs * keep + errors;
    if (lxparallel())
        return;
    int best = lxbestpayload(errs / errbytes);
    payload = best > LX_SERIALMAX ? LX_SERIALMAX : best;
}

// The bytes of the stream from o, n of them, into out.
static void copyout(uint64_t o, size_t n, uint8_t *out)
{
    for (size_t i = 0; i < n;) {
        size_t at = (size_t)((o + i) % LX_SENDBUF);
        size_t k = n - i < LX_SENDBUF - at ? n - i : LX_SENDBUF - at;
        memcpy(out + i, sbuf + at, k);
        i += k;
    }
}

int lxnextdata(long long now, uint64_t *off, uint8_t *out, size_t *n)
{
    long rto = lxrto();
    for (size_t i = 0; i < segs.size(); i++) {
        seg &s = segs[i];
        if (s.acked || (s.sent != 0 && now - s.sent < rto))
            continue;
        // Due again: cut to the frame size in force, the rest stays due behind it.
        uint64_t cut = s.start + (uint64_t)payload;
        if (s.end > cut) {
            seg rest = s;
            rest.start = cut;
            rest.sent = 0;
            s.end = cut;
            segs.insert(segs.begin() + (long)i + 1, rest);
        }
        seg &t = segs[i];
        if (t.tries > 0)
            adapt(0, t.sent != 0 ? LOST_ERRORS : 0);
        t.sent = now;
        t.tries++;
        *off = t.start;
        *n = (size_t)(t.end - t.start);
        copyout(t.start, *n, out);
        lxresent += *n;
        adapt(*n + LX_OVERHEAD, 0);
        return 1;
    }
    uint64_t limit = send < peerlimit ? send : peerlimit;
    if (snext >= limit)
        return 0;
    size_t k = (size_t)(limit - snext);
    if (k > (size_t)payload)
        k = (size_t)payload;
    segs.push_back({snext, snext + k, now, 1, 0});
    *off = snext;
    *n = k;
    copyout(snext, k, out);
    snext += k;
    adapt(k + LX_OVERHEAD, 0);
    return 1;
}

// A 24-bit offset from the other end as the offset of ours nearest to near.
static uint64_t widen(uint32_t o24, uint64_t near)
{
    int32_t d = (int32_t)((o24 - (uint32_t)near) << 8) >> 8;
    return near + (int64_t)d;
}

static void rttsample(double ms)
{
    double err = ms - srtt;
    srtt += err / 8;
    rttvar += ((err < 0 ? -err : err) - rttvar) / 4;
}

void lxtakeack(const uint8_t *p, size_t n, long long now)
{
    if (n < LXACK_FIXED)
        return;
    uint64_t cum = widen(p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16, sbase);
    uint32_t win = p[3] | (uint32_t)p[4] << 8 | (uint32_t)p[5] << 16;
    unsigned fixed = get16(p + 6);
    int nsack = p[8];
    if (cum < sbase || cum > snext)
        return;   // not about this stream: an old ACK, or damage that passed
    sbase = cum;
    peerlimit = cum + win;
    // Frames the other end had to mend: one error each, for the frame size.
    unsigned mended = (uint16_t)(fixed - lastfixed);
    lastfixed = fixed;
    if (mended)
        adapt(0, mended);
    uint64_t acked[LX_SACKS][2];
    int k = 0;
    for (int i = 0; i < nsack && i < LX_SACKS && (size_t)(LXACK_FIXED + 6 * i + 6) <= n; i++) {
        const uint8_t *q = p + LXACK_FIXED + 6 * i;
        acked[k][0] = widen(q[0] | (uint32_t)q[1] << 8 | (uint32_t)q[2] << 16, sbase);
        acked[k][1] = widen(q[3] | (uint32_t)q[4] << 8 | (uint32_t)q[5] << 16, sbase);
        if (acked[k][0] > sbase && acked[k][1] > acked[k][0] && acked[k][1] <= snext)
            k++;
    }
    long long latest = 0;   // sending time of the latest range the ACK answers
    std::vector<seg> keep;
    for (seg &s : segs) {
        int got = s.end <= sbase;
        for (int i = 0; i < k && !got; i++)
            got = s.start >= acked[i][0] && s.end <= acked[i][1];
        if (got && !s.acked) {
            s.acked = 1;
            if (s.tries == 1 && s.sent != 0)
                rttsample((double)(now - s.sent));
        }
        if (got && s.sent > latest)
            latest = s.sent;
        if (s.end > sbase)
            keep.push_back(s);
    }
    // A range sent before one that arrived, and not there itself, was lost on the way:
    // the line keeps the order of what it carries.
    for (seg &s : keep)
        if (!s.acked && s.sent != 0 && s.sent < latest) {
            adapt(0, LOST_ERRORS);
            s.sent = 0;
        }
    if (!keep.empty() && keep.front().start < sbase)
        keep.front().start = sbase;
    segs.swap(keep);
}
