// The taking half of the tree stream, on either side: the other side's entries
// written here under their exact names, each file under a private name until its
// CRC-32 holds and it is committed with its own metadata, and every entry answered.
#include <cerrno>
#include <cstring>
#include <utility>

#include "blast/tree.h"
#include "common/common.h"
#include "startup/startup.h"
#include "os2/bytes.h"
#include "os2/os2.h"

enum { KEEPREC = 20 };   // a kept copy's record: u64 size, i64 mtime, u32 ns of its file

// Where a request's entries go on this side.
struct trwhere {
    std::string base;   // an OS/2 directory
    int flags;
    int err;            // errno value when the base could not be made, else 0
    std::string leaf;   // a single file's own name here; "" for a tree's entries
    std::string top;    // a fetched tree: the user's name of its top below base; every
                        // entry must be it or below it ("" for any)
};

// The file arriving.
struct trin {
    int active;         // between its TR_FILE and its TR_FEND
    int ok;             // its data is written (else passed over: it failed already)
    osxnew *h;
    uint32_t req, id;
    std::string base, rel;   // where it goes here
    osxmeta m;
    std::vector<osxattr> xa;
    uint64_t off;       // the next byte's offset
    uint32_t crc;       // CRC-32 of the bytes before off
};

// A kept copy taken up for a file that asked about it, until its header comes.
struct trkept {
    osxnew *h;
    uint64_t kept;
    std::string rec;
};

typedef std::pair<uint32_t, uint32_t> trkey;   // req, id
static std::map<uint32_t, trwhere> places;
static std::map<trkey, std::string> dirs;      // directories made, for their TR_DIREND
static std::map<trkey, trkept> kepts;
static trin in;
uint64_t trrcvdbytes;
uint64_t trrcvfrom;

void trplace(uint32_t req, const std::string &base, int flags)
{
    trwhere w{base, flags, 0, "", ""};
    int err = 0;
    if (osmakedirs(base.c_str(), &err) != NO_ERROR)
        w.err = err ? err : ENOENT;
    places[req] = w;
}

void trplaceleaf(uint32_t req, const std::string &base, const std::string &leaf, int flags)
{
    trplace(req, base, flags);
    places[req].leaf = leaf;
}

void trplacetree(uint32_t req, const std::string &base, const std::string &top, int flags)
{
    trplace(req, base, flags);
    places[req].top = top;
}

// 1 when rel is top or below it, top's names compared as the OS/2 rules compare them:
// a Target answers a fetch of a tree only with that tree.
static int withintop(const std::string &top, const std::string &rel)
{
    size_t n = top.size();
    if (rel.size() < n || !samename(rel.substr(0, n).c_str(), top.c_str()))
        return 0;
    return rel.size() == n || rel[n] == '/';
}

// Where an entry of req named rel goes: 0 with base and rel here, else an errno value
// or -1 (a name the taking side does not accept).
static int where(uint32_t req, const std::string &rel, int flags, std::string *base, std::string *here)
{
    auto it = places.find(req);
    if (it == places.end())
        return -1;
    const trwhere &w = it->second;
    if (w.err)
        return w.err;
    *base = w.base;
    *here = w.leaf.empty() ? rel : w.leaf;
    if (!trrelok(*here) || (!w.top.empty() && !withintop(w.top, *here)))
        return -1;
    if ((flags | w.flags) & TRF_USERLEAF) {
        // The last name is a user's: found as the OS/2 rules find it.
        size_t cut = here->rfind('/');
        std::string dir = cut == std::string::npos ? "" : here->substr(0, cut), exact;
        trexact(*base, dir, here->substr(cut == std::string::npos ? 0 : cut + 1), &exact);
        *here = exact;
    }
    return 0;
}

static const char *whytext(int rc)
{
    return rc < 0 ? "its name is not one this side takes, or it lies outside what was asked for"
                  : strerror(rc);
}

static void answer(uint32_t req, uint32_t id, int status, const char *why, const trcheck *c)
{
    trbuild r;
    trbegin(&r, TR_OUTCOME);
    tr32(&r, req);
    tr32(&r, id);
    tr8(&r, (uint32_t)status);
    trstr(&r, why ? why : "");
    tr16(&r, c ? c->crc : 0);
    tr16(&r, c ? c->sum : 0);
    tr16(&r, c ? c->eacrc : 0);
    tr16(&r, c ? c->easum : 0);
    trput(&r);
}

static void failed(uint32_t req, uint32_t id, const std::string &rel, const osxmeta *m, const char *why)
{
    answer(req, id, TO_FAILED, why, nullptr);
    auto it = places.find(req);
    trh.received(req, it == places.end() ? std::string() : it->second.base, rel, m, TO_FAILED, why,
                 nullptr, nullptr);
}

static std::string keeprec(uint64_t size, int64_t mtime, uint32_t ns)
{
    uint8_t b[KEEPREC];
    put32(b, (uint32_t)size);
    put32(b + 4, (uint32_t)(size >> 32));
    put32(b + 8, (uint32_t)(uint64_t)mtime);
    put32(b + 12, (uint32_t)((uint64_t)mtime >> 32));
    put32(b + 16, ns);
    return std::string((const char *)b, sizeof b);
}

static void takefile(trread *r)
{
    if (in.active && in.ok)
        osxdiscard(in.h);
    in = trin{};
    in.req = tg32(r);
    in.id = tg32(r);
    int flags = (int)tg8(r);
    std::string rel = tgstr(r);
    tgmeta(r, &in.m);
    tgxattrs(r, &in.xa);
    uint64_t start = tg64(r);
    uint32_t startcrc = tg32(r);
    in.active = 1;
    int rc = where(in.req, rel, flags, &in.base, &in.rel);
    auto k = kepts.find({in.req, in.id});
    osxnew *kept = nullptr;
    if (k != kepts.end()) {
        if (rc == 0 && start > 0 && start == k->second.kept)
            kept = k->second.h;
        else
            osxdiscard(k->second.h);
        kepts.erase(k);
    }
    if (rc == 0 && livefile(tros2(in.base, in.rel).c_str())) {
        refuselive(tros2(in.base, in.rel).c_str());
        failed(in.req, in.id, in.rel, &in.m, "it is one of this program's own files");
        if (kept)
            osxdiscard(kept);
        return;
    }
    if (rc != 0) {
        failed(in.req, in.id, rel, &in.m, whytext(rc));
        return;
    }
    // Copies left unfinished by an earlier run go first, as with every receive.
    sweepparts(tros2(in.base, in.rel).c_str());
    if (kept) {
        in.h = kept;
        in.off = start;
        in.crc = startcrc;
    } else if ((rc = osxcreate(in.base.c_str(), in.rel, &in.h)) != 0) {
        failed(in.req, in.id, in.rel, &in.m, strerror(rc));
        return;
    }
    in.ok = 1;
    trrcvfrom = in.off;
    trh.receiving(in.req, in.base, in.rel, &in.m);
}

// The file's data could not be written: its copy goes (a disk that is full needs the
// space back for the next try), and it is answered at once.
static void writefailed(int rc)
{
    osxdiscard(in.h);
    in.ok = 0;
    failed(in.req, in.id, in.rel, &in.m, strerror(rc));
}

static void takedata(trread *r)
{
    if (!in.active || !in.ok)
        return;
    const uint8_t *b = r->p;
    size_t n = r->n;
    int rc = osxwrite(in.h, in.off, b, n);
    if (rc != 0) {
        writefailed(rc);
        return;
    }
    in.crc = crc32add(in.crc, b, n);
    in.off += n;
    trrcvdbytes += n;
}

static void takehole(trread *r)
{
    uint64_t n = tg64(r);
    if (!in.active || !in.ok || r->bad)
        return;
    in.crc = crc32zeros(in.crc, n);
    in.off += n;
}

static void takefend(trread *r)
{
    uint32_t crc = tg32(r);
    trcheck theirs;
    theirs.crc = (uint16_t)tg16(r);
    theirs.sum = (uint16_t)tg16(r);
    theirs.eacrc = (uint16_t)tg16(r);
    theirs.easum = (uint16_t)tg16(r);
    int abandoned = (int)tg8(r);
    if (!in.active)
        return;
    in.active = 0;
    if (!in.ok)
        return;
    int status = TO_DONE;
    const char *why = "";
    trcheck mine{}, *have = nullptr;
    if (abandoned) {
        osxdiscard(in.h);
        status = TO_FAILED;
        why = "the other side could not read it to its end";
    } else if (crc != in.crc || in.off != in.m.size) {
        osxdiscard(in.h);
        status = TO_DAMAGED;
        why = "it arrived damaged";
    } else {
        int rc = osxcommit(in.h, &in.m, in.xa);
        if (rc != 0) {
            status = TO_FAILED;
            why = strerror(rc);
        } else if (places[in.req].flags & TRF_VERIFY) {
            // What was committed, as this side's disk gives it back.
            if (trcheckfile(in.base.c_str(), in.rel, &mine) == 0)
                have = &mine;
        }
    }
    answer(in.req, in.id, status, why, have);
    trh.received(in.req, in.base, in.rel, &in.m, status, why, have, &theirs);
}

static void takeentry(int type, trread *r)
{
    uint32_t req = tg32(r), id = tg32(r);
    std::string rel = tgstr(r), base, here;
    osxmeta m;
    tgmeta(r, &m);
    int rc = where(req, rel, 0, &base, &here);
    if (rc != 0) {
        failed(req, id, rel, &m, whytext(rc));
        return;
    }
    if (type == TR_DIR) {
        if ((rc = osxmkdir(base.c_str(), here)) != 0)
            failed(req, id, here, &m, strerror(rc));
        else
            dirs[{req, id}] = here;
        return;
    }
    if (livefile(tros2(base, here).c_str())) {
        refuselive(tros2(base, here).c_str());
        failed(req, id, here, &m, "it is one of this program's own files");
        return;
    }
    trh.receiving(req, base, here, &m);
    rc = osxsymlink(base.c_str(), here, &m);
    if (rc != 0) {
        failed(req, id, here, &m, strerror(rc));
        return;
    }
    answer(req, id, TO_DONE, "", nullptr);
    trh.received(req, base, here, &m, TO_DONE, "", nullptr, nullptr);
}

static void takedirend(trread *r)
{
    uint32_t req = tg32(r), id = tg32(r);
    osxmeta m;
    std::vector<osxattr> xa;
    tgmeta(r, &m);
    tgxattrs(r, &xa);
    auto it = dirs.find({req, id});
    if (it == dirs.end() || r->bad)
        return;
    int rc = osxsetmeta(places[req].base.c_str(), it->second, &m, xa);
    if (rc != 0)
        failed(req, id, it->second, &m, strerror(rc));
    dirs.erase(it);
}

static void takeresumeq(trread *r)
{
    uint32_t req = tg32(r), id = tg32(r);
    std::string rel = tgstr(r), base, here;
    uint64_t size = tg64(r);
    int64_t mtime = (int64_t)tg64(r);
    uint32_t ns = tg32(r);
    uint64_t kept = 0;
    uint32_t crc = 0;
    osxnew *h = nullptr;
    std::string rec;
    if (!r->bad && where(req, rel, 0, &base, &here) == 0 &&
        osxresume(base.c_str(), here, &h, &kept, &rec) == 0) {
        // The copy begins this file only when its record names this file; its bytes
        // are read back for the CRC that the sender compares with its own.
        static uint8_t block[TR_CHUNK];
        int good = rec == keeprec(size, mtime, ns) && kept > 0 && kept < size;
        for (uint64_t at = 0; good && at < kept;) {
            size_t want = kept - at < sizeof block ? (size_t)(kept - at) : sizeof block, got = 0;
            if (osxpread(h, at, block, want, &got) != 0 || got == 0)
                good = 0;
            crc = crc32add(crc, block, got);
            at += got;
        }
        if (good) {
            kepts[{req, id}] = trkept{h, kept, rec};
        } else {
            osxdiscard(h);
            kept = crc = 0;
        }
    }
    trbuild a;
    trbegin(&a, TR_RESUMEA);
    tr32(&a, req);
    tr32(&a, id);
    tr64(&a, kept);
    tr32(&a, crc);
    trput(&a);
}

int trrcvtake(int type, trread *r)
{
    switch (type) {
    case TR_PLACE: {
        uint32_t req = tg32(r);
        int flags = (int)tg8(r);
        std::string base = tgstr(r);
        if (!r->bad)
            trplace(req, base, flags);
        break;
    }
    case TR_FILE:
        takefile(r);
        break;
    case TR_DATA:
        takedata(r);
        break;
    case TR_HOLE:
        takehole(r);
        break;
    case TR_FEND:
        takefend(r);
        break;
    case TR_DIR:
    case TR_LINK:
        takeentry(type, r);
        break;
    case TR_DIREND:
        takedirend(r);
        break;
    case TR_RESUMEQ:
        takeresumeq(r);
        break;
    default:
        return 1;
    }
    return r->bad;
}

void trrcvcut()
{
    if (in.active && in.ok) {
        if (in.m.size >= TR_RESUMEMIN && in.off > 0)
            osxkeep(in.h, in.off, keeprec(in.m.size, in.m.mtime, in.m.mtimens).data(), KEEPREC);
        else
            osxdiscard(in.h);
    }
    in = trin{};
    for (auto &k : kepts)
        osxkeep(k.second.h, k.second.kept, k.second.rec.data(), k.second.rec.size());
    kepts.clear();
    dirs.clear();
}

void trrcvreset()
{
    trrcvcut();
    places.clear();
    trrcvdbytes = 0;
}
