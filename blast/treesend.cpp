// The sending half of the tree stream, on either side: files and trees of this side
// become records, one step at a time so that the side's loop keeps reading answers
// between them. A tree is walked depth first in byte order of its names, each
// directory entered once (by device and inode); a directory's metadata goes after its
// contents. A big file first asks whether the other end kept a copy of it.
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <utility>

#include "blast/tree.h"
#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"

trhooks trh;
uint64_t trsentbytes;

// One directory of a tree being walked.
struct trlevel {
    std::string rel, asrel;   // its name here and there
    uint32_t id;              // its TR_DIR's
    std::vector<std::pair<std::string, osxmeta>> ents;
    size_t next;
};

// What is queued: a file, or a tree.
struct trjob {
    uint32_t req;
    std::string base, rel, asrel;
    int flags, tree;
    std::map<std::string, trskip> skip;
};

// The file being sent.
struct trfile {
    int open;                 // 1 while f is open
    osxfile *f;
    uint32_t req, id;
    std::string rel, asrel;
    osxmeta m;
    std::vector<osxattr> xa;
    int flags;
    int asked;                // a TR_RESUMEQ went and its answer is awaited
    uint64_t start;           // where its data begins (a kept copy goes on there)
    uint64_t off;             // the next byte to send
    uint64_t dataend;         // the end of the extent being sent
    uint32_t crc;             // CRC-32 of the bytes before off
    trcheck chk;              // check values of the same
    int raw;                  // its data goes plain (it does not compress)
};

static std::deque<trjob> jobs;
static std::vector<trlevel> walk;    // the tree being walked, its top first
static trjob walkjob;                // and the job it came from
static std::set<std::pair<uint64_t, uint64_t>> entered;
static trfile cur;
static uint32_t nextid = 1;
static uint8_t chunk[TR_CHUNK];

enum {
    RAWPROBE = 65536,          // bytes of a file looked at to tell whether it compresses
    SMALLFILE = 4096,          // a file below this goes through the compressor whatever it is
};
static const double RAWRATIO = 0.97;   // compressed to more than this share: it goes plain

void trqueuefile(uint32_t req, const std::string &base, const std::string &rel,
                 const std::string &asrel, int flags)
{
    jobs.push_back(trjob{req, base, rel, asrel, flags, 0, {}});
}

void trqueuetree(uint32_t req, const std::string &base, const std::string &rel,
                 const std::string &asrel, int flags, const std::map<std::string, trskip> &skip)
{
    jobs.push_back(trjob{req, base, rel, asrel, flags, 1, skip});
}

int trsendidle()
{
    return jobs.empty() && walk.empty() && !cur.open;
}

void trsendreset()
{
    jobs.clear();
    walk.clear();
    entered.clear();
    if (cur.open)
        osxclose(cur.f);
    cur = trfile{};
    nextid = 1;
    trsentbytes = 0;
}

static std::string join(const std::string &a, const std::string &b)
{
    return a.empty() ? b : a + "/" + b;
}

static void header();

// Starts sending a file: its header now, or first the question about a kept copy.
static void beginfile(const trjob &j, const std::string &rel, const std::string &asrel)
{
    trfile f{};
    int rc = osxopen(j.base.c_str(), rel, &f.f, &f.m);
    if (rc == 0)
        rc = osxxattrs(j.base.c_str(), rel, &f.xa);
    if (rc != 0) {
        if (f.f)
            osxclose(f.f);
        trh.sendfailed(j.req, rel, strerror(rc));
        return;
    }
    f.open = 1;
    f.req = j.req;
    f.id = nextid++;
    f.rel = rel;
    f.asrel = asrel;
    f.flags = j.flags;
    if (f.m.size >= RAWPROBE / 16 && f.m.size >= SMALLFILE) {
        size_t want = f.m.size < RAWPROBE ? (size_t)f.m.size : (size_t)RAWPROBE, got = 0;
        if (osxread(f.f, 0, chunk, want, &got) == 0 && got > 0)
            f.raw = oszratio(chunk, got) > RAWRATIO;
    }
    cur = f;
    if (f.m.size >= TR_RESUMEMIN) {
        trbuild r;
        trbegin(&r, TR_RESUMEQ);
        tr32(&r, f.req);
        tr32(&r, f.id);
        trstr(&r, asrel);
        tr64(&r, f.m.size);
        tr64(&r, (uint64_t)f.m.mtime);
        tr32(&r, f.m.mtimens);
        trput(&r);
        cur.asked = 1;
        trpush(1);
        return;
    }
    header();
}

static void header()
{
    trbuild r;
    trbegin(&r, TR_FILE);
    tr32(&r, cur.req);
    tr32(&r, cur.id);
    tr8(&r, (uint32_t)cur.flags);
    trstr(&r, cur.asrel);
    trmeta(&r, &cur.m);
    trxattrs(&r, cur.xa);
    tr64(&r, cur.start);
    tr32(&r, cur.crc);
    trput(&r);
    trh.sending(cur.req, cur.id, cur.rel, &cur.m);
}

// CRC-32 and check values of the file's first n bytes (a kept copy's), as this side
// reads them. 0, or 1 when they can't be read.
static int prefix(uint64_t n, uint32_t *crc, trcheck *chk)
{
    uint32_t c = 0;
    trcheck k{};
    for (uint64_t at = 0; at < n;) {
        size_t want = n - at < sizeof chunk ? (size_t)(n - at) : sizeof chunk, got = 0;
        if (osxread(cur.f, at, chunk, want, &got) != 0 || got == 0)
            return 1;
        c = crc32add(c, chunk, got);
        trcheckbytes(&k, chunk, got);
        at += got;
    }
    *crc = c;
    *chk = k;
    return 0;
}

void trresumed(uint32_t req, uint32_t id, uint64_t kept, uint32_t keptcrc)
{
    if (!cur.open || !cur.asked || cur.req != req || cur.id != id)
        return;
    cur.asked = 0;
    uint32_t crc;
    trcheck chk;
    if (kept > 0 && kept < cur.m.size && prefix(kept, &crc, &chk) == 0 && crc == keptcrc) {
        cur.start = cur.off = kept;
        cur.crc = crc;
        cur.chk = chk;
        trh.resumed(cur.req, cur.rel, kept);
    }
    header();
}

static void endfile(int abandoned)
{
    trbuild r;
    trbegin(&r, TR_FEND);
    tr32(&r, cur.crc);
    tr16(&r, cur.chk.crc);
    tr16(&r, cur.chk.sum);
    trcheckeas(&cur.chk, cur.xa);
    tr16(&r, cur.chk.eacrc);
    tr16(&r, cur.chk.easum);
    tr8(&r, (uint32_t)abandoned);
    trput(&r);
    if (!abandoned)
        trh.sent(cur.req, cur.id, &cur.chk);
    osxclose(cur.f);
    uint32_t req = cur.req;
    cur = trfile{};
    if (walk.empty())
        trh.senddone(req);
}

// One step of the file being sent: a hole, a chunk of data, or its end.
static void filestep()
{
    if (cur.off >= cur.m.size) {
        endfile(0);
        return;
    }
    if (cur.off >= cur.dataend) {
        uint64_t data, end;
        int rc = osxextent(cur.f, cur.off, &data, &end);
        if (rc == ENXIO)
            data = end = cur.m.size;
        else if (rc != 0) {
            trh.sendfailed(cur.req, cur.rel, strerror(rc));
            endfile(1);
            return;
        }
        if (end > cur.m.size)
            end = cur.m.size;
        if (data > cur.off) {
            trbuild r;
            trbegin(&r, TR_HOLE);
            tr64(&r, data - cur.off);
            trput(&r);
            cur.crc = crc32zeros(cur.crc, data - cur.off);
            trcheckzeros(&cur.chk, data - cur.off);
            cur.off = data;
        }
        cur.dataend = end;
        return;
    }
    size_t most = txmeth == TX_PAR ? sizeof chunk : (size_t)TR_SERIALCHUNK;
    size_t want = cur.dataend - cur.off < most ? (size_t)(cur.dataend - cur.off) : most;
    size_t got = 0;
    int rc = osxread(cur.f, cur.off, chunk, want, &got);
    if (rc != 0 || got == 0) {
        // Shorter than it was, or unreadable: the copy there is not made.
        trh.sendfailed(cur.req, cur.rel, rc ? strerror(rc) : "it became shorter while it was read");
        endfile(1);
        return;
    }
    // Counted first: the message that takes the chunk marks it as in the stream.
    trsentbytes += got;
    trdata(chunk, got, cur.raw);
    cur.crc = crc32add(cur.crc, chunk, got);
    trcheckbytes(&cur.chk, chunk, got);
    cur.off += got;
}

static void entry(int type, uint32_t req, uint32_t id, const std::string &asrel, const osxmeta *m)
{
    trbuild r;
    trbegin(&r, type);
    tr32(&r, req);
    tr32(&r, id);
    trstr(&r, asrel);
    trmeta(&r, m);
    trput(&r);
}

static void direnter(const std::string &rel, const std::string &asrel, const osxmeta *m)
{
    if (!entered.insert({m->dev, m->ino}).second) {
        trh.sendfailed(walkjob.req, rel, "it was walked under another name");
        return;
    }
    trlevel l;
    l.rel = rel;
    l.asrel = asrel;
    l.next = 0;
    int rc = osxlist(walkjob.base.c_str(), rel, &l.ents);
    if (rc != 0) {
        trh.sendfailed(walkjob.req, rel, strerror(rc));
        return;
    }
    l.id = nextid++;
    entry(TR_DIR, walkjob.req, l.id, asrel, m);
    trh.sending(walkjob.req, l.id, rel, m);
    walk.push_back(l);
}

// The directory's metadata now that its contents went before it.
static void dirleave()
{
    trlevel &l = walk.back();
    osxmeta m;
    if (osxstat(walkjob.base.c_str(), l.rel, &m) == 0) {
        std::vector<osxattr> xa;
        osxxattrs(walkjob.base.c_str(), l.rel, &xa);
        trbuild r;
        trbegin(&r, TR_DIREND);
        tr32(&r, walkjob.req);
        tr32(&r, l.id);
        trmeta(&r, &m);
        trxattrs(&r, xa);
        trput(&r);
    }
    walk.pop_back();
    if (walk.empty())
        trh.senddone(walkjob.req);
}

// The skip list's entry for a file, when the other side has it as it is.
static int same(const std::string &below, const osxmeta *m)
{
    auto it = walkjob.skip.find(below);
    return it != walkjob.skip.end() && it->second.size == m->size && it->second.mtime == m->mtime &&
           it->second.ns == m->mtimens;
}

// One step of the tree being walked: the next entry of the deepest directory.
static void walkstep()
{
    trlevel &l = walk.back();
    if (l.next >= l.ents.size()) {
        dirleave();
        return;
    }
    const std::string &name = l.ents[l.next].first;
    osxmeta m = l.ents[l.next].second;
    l.next++;
    if (ownpart(name.c_str()))
        return;
    // A drive copy leaves out the program's own files where it keeps them: they change
    // while the copy runs, and they would become the other machine's.
    if ((walkjob.flags & TRF_NOOWN) && m.type == OSX_FILE && ownname(name.c_str()) &&
        isbasedir(tros2(walkjob.base, l.rel).c_str()))
        return;
    std::string rel = join(l.rel, name), asrel = join(l.asrel, name);
    std::string below = asrel.substr(walk.front().asrel.size() + 1);
    switch (m.type) {
    case OSX_DIR:
        direnter(rel, asrel, &m);
        break;
    case OSX_FILE:
        if (same(below, &m)) {
            trh.skipped(walkjob.req, rel, &m);
            break;
        }
        beginfile(walkjob, rel, asrel);
        break;
    case OSX_LINK: {
        uint32_t id = nextid++;
        entry(TR_LINK, walkjob.req, id, asrel, &m);
        trh.sending(walkjob.req, id, rel, &m);
        break;
    }
    default:
        trh.sendfailed(walkjob.req, rel, "it is a pipe, a socket or a device, which is not copied");
        break;
    }
}

int trsendstep()
{
    if (cur.open) {
        if (cur.asked || !trroom())
            return 0;
        filestep();
        return 1;
    }
    if (!walk.empty()) {
        if (!trroom())
            return 0;
        walkstep();
        return 1;
    }
    if (jobs.empty())
        return 0;
    trjob j = jobs.front();
    jobs.pop_front();
    if (!j.tree) {
        beginfile(j, j.rel, j.asrel);
        if (!cur.open)
            trh.senddone(j.req);
        return 1;
    }
    walkjob = j;
    entered.clear();
    osxmeta m;
    int rc = osxstat(j.base.c_str(), j.rel, &m);
    if (rc == 0 && m.type == OSX_LINK) {
        // A tree named by a link goes as the link: the tree arrives as it is here.
        uint32_t id = nextid++;
        entry(TR_LINK, j.req, id, j.asrel, &m);
        trh.sending(j.req, id, j.rel, &m);
    } else if (rc == 0 && m.type != OSX_DIR) {
        trh.sendfailed(j.req, j.rel, strerror(ENOTDIR));
    } else if (rc == 0) {
        direnter(j.rel, j.asrel, &m);
    } else {
        trh.sendfailed(j.req, j.rel, strerror(rc));
    }
    if (walk.empty())
        trh.senddone(j.req);
    return 1;
}

void trsendtake(int type, trread *r)
{
    if (type == TR_RESUMEA) {
        uint32_t req = tg32(r), id = tg32(r);
        uint64_t kept = tg64(r);
        uint32_t crc = tg32(r);
        if (!r->bad)
            trresumed(req, id, kept, crc);
        return;
    }
    if (type != TR_OUTCOME)
        return;
    uint32_t req = tg32(r), id = tg32(r);
    int status = (int)tg8(r);
    std::string why = tgstr(r);
    trcheck c;
    c.crc = (uint16_t)tg16(r);
    c.sum = (uint16_t)tg16(r);
    c.eacrc = (uint16_t)tg16(r);
    c.easum = (uint16_t)tg16(r);
    if (!r->bad)
        trh.outcome(req, id, status, why.c_str(), &c);
}
