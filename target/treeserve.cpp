// The Target's side of a tree stream (LO_TREE, between two programs of ours): it takes
// the Source's entries, answers each, and sends the files and trees the Source asks
// for, until both ends have said TR_END. Its console lines are those of the other
// receives and fetches.
#include <cerrno>
#include <cstring>

#include "blast/tree.h"
#include "common/common.h"
#include "link/lx.h"
#include "link/xcaps.h"
#include "startup/startup.h"
#include "target/target.h"

enum {
    STEPS = 64,          // sending steps between two looks at what came in
    SLICE_MS = 20,       // a wait when there was nothing to do
    TAKES = 256,         // records taken before the answers so far go out: a Source
                         // far ahead would else hear nothing until all it sent is in
    DRAIN_MS = 10000,    // after TR_END, the longest wait for its acknowledgement
};

static int streaming;                                // a tree stream is open
static std::map<uint32_t, std::string> fetchbase;    // req -> OS/2 base of what it sends
static std::map<std::string, trskip> skipnext;       // TR_ITEMs for the next fetch

static void say(const char *pre, const std::string &path, const char *post = "")
{
    char line[SHOWNPATH + 160];
    snprintf(line, sizeof line, "%s%s%s", pre, path.c_str(), post);
    plotnott(line);
}

// ---- the entries the Source sends ----

static void hreceiving(uint32_t req, const std::string &base, const std::string &rel,
                       const osxmeta *m)
{
    (void)req;
    (void)m;
    say("Receiving file ", tros2(base, rel));
    if (trrcvfrom > 0) {
        char tail[40];
        snprintf(tail, sizeof tail, " from byte %llu", (unsigned long long)trrcvfrom);
        say("Resuming file ", tros2(base, rel), tail);
    }
}

static void hresumed(uint32_t req, const std::string &rel, uint64_t at)
{
    (void)req;
    (void)rel;
    (void)at;
}

static void hreceived(uint32_t req, const std::string &base, const std::string &rel,
                      const osxmeta *m, int status, const char *why, const trcheck *mine,
                      const trcheck *theirs)
{
    (void)req;
    std::string path = tros2(base, rel);
    if (status == TO_DONE && m->type != OSX_DIR) {
        plotnott("Done");
        if (mine && theirs) {
            char line[SHOWNPATH + 120];
            int same = mine->crc == theirs->crc && mine->sum == theirs->sum;
            snprintf(line, sizeof line, "Verify %s for %s CRC %04X Checksum %04X", same ? "OK" : "failed",
                     path.c_str(), mine->crc, mine->sum);
            plotnott(line);
            same = mine->eacrc == theirs->eacrc && mine->easum == theirs->easum;
            snprintf(line, sizeof line, "Verify EAs %s for %s CRC %04X Checksum %04X",
                     same ? "OK" : "failed", path.c_str(), mine->eacrc, mine->easum);
            plotnott(line);
        }
        return;
    }
    char post[SHOWNPATH];
    snprintf(post, sizeof post, ": %s", why);
    say("Not received: ", path, post);
}

// ---- the files and trees it sends ----

static void hsending(uint32_t req, uint32_t id, const std::string &rel, const osxmeta *m)
{
    (void)id;
    if (m->type == OSX_FILE)
        say("Sending file ", tros2(fetchbase[req], rel));
}

static void hsendfailed(uint32_t req, const std::string &rel, const char *why)
{
    trbuild r;
    trbegin(&r, TR_NOTSENT);
    tr32(&r, req);
    trstr(&r, rel);
    trstr(&r, why);
    trput(&r);
    char post[SHOWNPATH];
    snprintf(post, sizeof post, ": %s", why);
    say("Not sent: ", tros2(fetchbase[req], rel), post);
}

static void hskipped(uint32_t req, const std::string &rel, const osxmeta *m)
{
    (void)req;
    (void)rel;
    (void)m;
}

static void houtcome(uint32_t req, uint32_t id, int status, const char *why, const trcheck *c)
{
    (void)req;
    (void)id;
    (void)why;
    (void)c;
    if (status == TO_DONE)
        plotnott("Send file DONE");
}

static void hsent(uint32_t req, uint32_t id, const trcheck *c)
{
    (void)req;
    (void)id;
    (void)c;
}

static void reqend(uint32_t req, int status, const char *why)
{
    trbuild r;
    trbegin(&r, TR_REQEND);
    tr32(&r, req);
    tr8(&r, (uint32_t)status);
    trstr(&r, why);
    trput(&r);
}

static void hsenddone(uint32_t req)
{
    reqend(req, TO_DONE, "");
}

// TR_FETCH: the file or tree named, queued for the stream; one that is not there is
// answered at once with the reason.
static void takefetch(trread *r)
{
    uint32_t req = tg32(r);
    int flags = (int)tg8(r);
    std::string base = tgstr(r), rel = tgstr(r);
    if (r->bad)
        return;
    fetchbase[req] = base;
    // The Source names it as a user does: the OS/2 rules find it.
    std::string exact;
    osxmeta m;
    int rc = trexact(base, "", rel, &exact);
    if (rc == 0)
        rc = trrelok(exact) ? osxstat(base.c_str(), exact, &m) : EINVAL;
    if (rc == 0)
        rel = exact;
    int tree = (flags & TRF_DIR) != 0;
    if (rc == 0 && (m.type == OSX_DIR) != tree)
        rc = tree ? ENOTDIR : EISDIR;
    if (rc != 0) {
        char why[SHOWNPATH + 80];
        if (rc == ENOENT)
            snprintf(why, sizeof why, "%s does not exist on the Target", tros2(base, rel).c_str());
        else
            snprintf(why, sizeof why, "%s can't be read on the Target: %s", tros2(base, rel).c_str(),
                     strerror(rc));
        reqend(req, TO_FAILED, why);
        skipnext.clear();
        return;
    }
    if (tree)
        trqueuetree(req, base, rel, rel, flags, skipnext);
    else
        trqueuefile(req, base, rel, rel, flags);
    skipnext.clear();
}

static void takeitem(trread *r)
{
    uint32_t req;
    std::string rel;
    trskip s;
    if (trtakeitem(r, &req, &rel, &s) == 0)
        skipnext[rel] = s;
}

// TR_LIST: what the tree named holds here, and the request's end.
static void takelist(trread *r)
{
    uint32_t req = tg32(r);
    tg8(r);
    std::string base = tgstr(r), rel = tgstr(r), exact;
    if (r->bad)
        return;
    if (trexact(base, "", rel, &exact) == 0)
        tritems(req, base, exact);
    reqend(req, TO_DONE, "");
}

// One record of the Source's stream. 1 when it was its TR_END.
static int take(int type, trread *r)
{
    switch (type) {
    case TR_FETCH:
        takefetch(r);
        return 0;
    case TR_ITEM:
        takeitem(r);
        return 0;
    case TR_LIST:
        takelist(r);
        return 0;
    case TR_OUTCOME:
    case TR_RESUMEA:
        trsendtake(type, r);
        return 0;
    case TR_END:
        return 1;
    default:
        trrcvtake(type, r);
        return 0;
    }
}

static const trhooks targethooks = {hsending, hsendfailed, hskipped, hreceiving, hreceived,
                                    houtcome, hsent, hsenddone, hresumed};

static void finish()
{
    streaming = 0;
    trrcvreset();
    trsendreset();
    trcloseout();
    trclosein();
    fetchbase.clear();
    skipnext.clear();
}

void retree(const Packet *pk)
{
    if (!xhas(XF_TREE) || pk->datalen < TREE_FLAGS_LEN) {
        reempty(RE_FAIL, 0);
        return;
    }
    int flags = pk->data[0], level = pk->data[1];
    trh = targethooks;
    if (tropenout(level) != 0 || tropenin() != 0) {
        finish();
        reempty(RE_FAIL, 0);
        return;
    }
    trrcvreset();
    trsendreset();
    // Every entry is answered with the check values of its commit when the group
    // verifies; the places the Source names say so themselves.
    (void)flags;
    streaming = 1;
    reempty(PK_ACK, 0);
    int theirend = 0, mine = 0;
    while (cutoff == CUT_NONE) {
        int busy = 0, type;
        trread r;
        int got;
        for (int n = 0; n < TAKES && (got = trnext(&type, &r)) == 1; n++) {
            busy = 1;
            if (take(type, &r))
                theirend = 1;
        }
        if (got < 0) {
            plotnott("The Source's stream can't be read; current operation abandoned");
            break;
        }
        for (int i = 0; i < STEPS && trsendstep(); i++)
            busy = 1;
        if (theirend && trsendidle() && !mine) {
            trputend();
            mine = 1;
        }
        trpush(!busy || mine);
        if (mine && lxidle())
            break;
        if (lxends()) {
            // Cut off: what did arrive is written first, so that a copy kept for
            // resuming holds all of it; the loop then lets the stream go (treeletgo).
            while (trnext(&type, &r) == 1)
                take(type, &r);
            return;
        }
        if (!busy)
            lxwait(SLICE_MS);
    }
    if (cutoff == CUT_NONE)
        finish();
}

int treeopen()
{
    return streaming;
}

void treeletgo()
{
    if (!streaming)
        return;
    trrcvcut();
    finish();
}
