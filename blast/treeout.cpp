// This side's half of the tree stream: records into one compressed stream, cut into
// messages for the transport. The stream is flushed (everything so far made
// expandable at the other end) when the line is about to run dry, so that it never
// waits for a block to fill, and before data that goes plain.
#include <deque>
#include <utility>

#include "blast/tree.h"
#include "link/lx.h"
#include "os2/os2.h"

enum {
    TS_MSGDATA = 32768,    // stream bytes per message
    TS_DRYBYTES = 4096,    // the line runs dry when less than this is still to go
    TS_ROOMSLACK = 8192,   // kept free in the transport beyond a chunk and its records
};

static oszs *cz;           // the compressor; NULL: the stream is plain
static std::string zout;   // stream bytes made, not yet handed to the transport
static int zkind;          // the segment kind of what zout holds
static int dirty;          // records went into the compressor since its last flush
// Where file bytes stand in the transport's stream: (stream offset, file bytes put into
// the stream by then), one mark per message, until the other end has acknowledged it.
static std::deque<std::pair<uint64_t, uint64_t>> marks;
static uint64_t delivered, deliveredat;   // the last mark passed: file bytes, stream offset

int tropenout(int level)
{
    trcloseout();
    if (level > 0 && oszavailable() && (cz = oszcnew(level)) == nullptr)
        return 1;
    zkind = cz ? TS_ZSTD : TS_RAW;
    return 0;
}

void trcloseout()
{
    oszfree(cz);
    cz = nullptr;
    zout.clear();
    dirty = 0;
    marks.clear();
    delivered = deliveredat = 0;
}

// Messages of the bytes held, each at most TS_MSGDATA; all when whole is 1, else only
// full ones. 1 when the transport had no room for all that was to go.
static int cut(int whole)
{
    while (zout.size() >= (whole ? 1u : (size_t)TS_MSGDATA)) {
        size_t n = zout.size() < (size_t)TS_MSGDATA ? zout.size() : (size_t)TS_MSGDATA;
        std::string m(1, (char)zkind);
        m.append(zout, 0, n);
        if (lxput(LXM_STREAM, (const uint8_t *)m.data(), m.size()) != 0)
            return 1;
        marks.push_back({lxqueued(), trsentbytes});
        zout.erase(0, n);
    }
    return 0;
}

// Everything put in so far expandable and handed on (as far as the transport takes it).
static int flushall()
{
    if (cz && dirty) {
        if (oszcput(cz, nullptr, 0, 1, &zout) != 0)
            return 1;
        dirty = 0;
    }
    cut(1);
    return 0;
}

static void put(const std::string &bytes, int raw)
{
    int kind = raw || !cz ? TS_RAW : TS_ZSTD;
    if (kind != zkind) {
        // The other end reads the segments in order: what the compressor holds goes
        // first, then the plain bytes, or the reverse.
        flushall();
        while (!zout.empty() && cut(1))
            lxwait(10);
        zkind = kind;
    }
    if (kind == TS_RAW) {
        zout += bytes;
    } else {
        oszcput(cz, bytes.data(), bytes.size(), 0, &zout);
        dirty = 1;
    }
    cut(0);
}

void trput(trbuild *r)
{
    std::string rec;
    trend(r, &rec);
    put(rec, 0);
}

void trputend()
{
    trbuild r;
    trbegin(&r, TR_END);
    trput(&r);
}

void trdata(const uint8_t *b, size_t n, int raw)
{
    trbuild r;
    trbegin(&r, TR_DATA);
    r.b.append((const char *)b, n);
    std::string rec;
    trend(&r, &rec);
    put(rec, raw);
}

int trpush(int force)
{
    if (force || lxunsent() < TS_DRYBYTES)
        return flushall();
    cut(0);
    return 0;
}

int trroom()
{
    size_t need = TR_CHUNK + TS_ROOMSLACK + zout.size();
    return lxroom() >= need;
}

uint64_t trdelivered()
{
    uint64_t acked = lxacked();
    while (!marks.empty() && marks.front().first <= acked) {
        deliveredat = marks.front().first;
        delivered = marks.front().second;
        marks.pop_front();
    }
    if (marks.empty() || acked <= deliveredat)
        return delivered;
    // Within a message, its file bytes count as its stream bytes arrive.
    const auto &m = marks.front();
    double share = (double)(acked - deliveredat) / (double)(m.first - deliveredat);
    return delivered + (uint64_t)(share * (double)(m.second - delivered));
}
