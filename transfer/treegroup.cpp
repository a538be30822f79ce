// A group between two programs of ours as one tree stream each way (XF_TREE): its
// entry lines become requests in order (a place for what is sent, a fetch for what
// comes back), files and trees go out as records while the answers come in, and each
// answer is printed, counted and, when it failed, logged with the line to run again.
// A line is recorded as dealt with once everything of it is answered.
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "blast/tree.h"
#include "common/common.h"
#include "link/lx.h"
#include "link/xcaps.h"
#include "lists/lists.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

static const char TRACE[] = "tree";   // QUILLOMAT_TRACE=tree: each entry as it goes

enum {
    HEADERLINES = 3,
    STEPS = 64,            // sending steps between two looks at the answers
    AWAITED = 4096,        // entries whose answer is awaited before sending waits: a
                           // Target that commits slower than the cable carries (the
                           // parallel one) would else have the whole tree in flight
    SLICE_MS = 20,         // a wait when there was nothing to do
    KIND_TOFILE = 1, KIND_TODIR, KIND_FROMFILE, KIND_FROMDIR, KIND_NONE,
    LOCDIRCOL = 10,        // first character after "Local Dir "
    LOCCOL = 6,            // first character after "Local "
};

// One entry line of the group and what became of it.
struct treq {
    std::string line;      // as it stands in the group file, line end included
    int kind;
    std::string lbase, rbase;   // the OS/2 directories its entries are below, here and there
    std::string lrel, rrel;     // the entry below them (here exact; there as the user wrote it)
    std::string lleaf;          // a fetched file's own name here
    int issued;            // its records are in the stream
    int sent;              // the sender has put all of it in the stream (what is sent)
    int ended;             // the Target has said TR_REQEND (what is fetched)
    int pending;           // entries sent whose outcome has not come
    int failedline;        // its own line went to RETRY.QMB already
    int listing;           // a retry: what the Target holds of the tree is on its way
    std::map<std::string, trskip> skip;   // and what it holds, to be left out
};

// An entry sent, until its outcome comes.
struct tsent {
    uint32_t req;
    std::string rel;
    osxmeta m;
    trcheck chk;
    int havechk;
    int tries;
    uint64_t resumed;   // bytes the other end kept of it from before
};

static std::vector<treq> reqs;              // req n is reqs[n - 1]
static std::map<uint32_t, tsent> inflight;  // by id
// Directories sent, by id: only a directory that could not be made or finished is
// answered.
static std::map<uint32_t, tsent> dirsent;
// Files that arrived damaged, by request and name: the times each went so far.
static std::map<std::pair<uint32_t, std::string>, int> damaged;
static size_t nextline;                     // the next line to issue
static size_t recorded;                     // lines recorded as dealt with
static int verifying;                       // the group verifies each copy
// A file sent, as the progress line follows it: its bytes in the stream are those from
// from on (after start, the bytes the other end kept of it from before).
struct tonline {
    std::string name;
    uint64_t size, start, from;
};
static std::deque<tonline> online;          // files sent whose data is not yet all across
static uint64_t nextresumed;                // the file about to be sent goes on from here
static tonline incoming;                    // the file arriving, from trrcvdbytes on

static std::string dirof(const std::string &p)
{
    size_t cut = p.find_last_of("\\/");
    if (cut == std::string::npos)
        return "";
    // "C:\" keeps its backslash: it is the root, not a name.
    return p.substr(0, cut == 2 && p[1] == ':' ? 3 : cut);
}

static std::string leafof(const std::string &p)
{
    size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

static treq &rq(uint32_t req)
{
    return reqs[req - 1];
}

// ---- console lines, counts, logs ----

// The line of RETRY.QMB that sends or fetches one entry of a tree again (rel below
// both bases), or "" when its name can't stand in a batch line as an OS/2 path (a
// byte OS/2 names can't hold, or too long): then the tree's own line goes instead.
static std::string entryline(const treq &r, const std::string &rel)
{
    if (r.kind != KIND_TODIR && r.kind != KIND_FROMDIR)
        return "";
    for (unsigned char c : rel)
        if (c < 0x20 || c == 0x7F || strchr("\\<>:\"|?*", c))
            return "";
    std::string here = tros2(r.lbase, rel), there = tros2(r.rbase, rel);
    if (here.size() > OSPATHMAX || there.size() > OSPATHMAX)
        return "";
    return "Local " + here + (r.kind == KIND_TODIR ? " TO Remote " : " FROM Remote ") + there + "\n";
}

// A failure, named: text, the path, and why when there is more to say; into RETRY.QMB
// goes the entry's own line when it has one (rel below a tree), else the request's,
// once.
static void failedline(treq &r, const char *text, const std::string &path, const char *why,
                       const std::string &rel = "")
{
    char msg[SHOWNPATH + 400];
    snprintf(msg, sizeof msg, "%s%s%s%s\n", text, path.c_str(), *why ? ": " : "", why);
    progressclear();
    logit(1, msg);
    logit(2, msg);
    xfer_pr.errcnt++;
    grpfailed++;
    t1failed++;
    std::string own = rel.empty() ? "" : entryline(r, rel);
    if (!own.empty()) {
        logit(3, own.c_str());
    } else if (!r.failedline) {
        logit(3, r.line.c_str());
        r.failedline = 1;
    }
}

static void sayverify(const char *what, const std::string &path, int same, uint16_t crc, uint16_t sum)
{
    char msg[SHOWNPATH + 80];
    snprintf(msg, sizeof msg, "Verify %s%s for %s CRC %04X Checksum %04X\n", what,
             same ? "OK" : "failed", path.c_str(), crc, sum);
    progressclear();
    logit(same ? 0 : 1, msg);
    if (!same) {
        logit(2, msg);
        xfer_pr.errcnt++;
        grpfailed++;
        t1failed++;
    }
}

// Both pairs of a copy: the data's and the attributes'.
static void verify(const std::string &path, const trcheck *mine, const trcheck *theirs)
{
    sayverify("", path, mine->crc == theirs->crc && mine->sum == theirs->sum, mine->crc, mine->sum);
    sayverify("EAs ", path, mine->eacrc == theirs->eacrc && mine->easum == theirs->easum,
              mine->eacrc, mine->easum);
}

static std::string lastname(const std::string &rel)
{
    size_t cut = rel.rfind('/');
    return rel.substr(cut == std::string::npos ? 0 : cut + 1);
}

static void showfile(const std::string &rel, uint64_t size, int which)
{
    if (which == 1)
        online.push_back(tonline{lastname(rel), size, nextresumed, trsentbytes});
    else
        incoming = tonline{lastname(rel), size, trrcvfrom, trrcvdbytes};
}

// A file done, on standard error when that is no terminal: the progress line as it
// stands at the file's end.
static void filedone(const std::string &rel, uint64_t size, int outcome)
{
    xferrec keep = xfer_pr;
    size_t cut = rel.rfind('/');
    snprintf(xfer_pr.curfile, CURFILE_LEN, "%s", rel.c_str() + (cut == std::string::npos ? 0 : cut + 1));
    xfer_pr.cursize = xfer_pr.curdone = (int32_t)size;
    xfer_pr.curleft = 0;
    xfer_pr.bytesdone = (int32_t)grpbytes;
    xfer_pr.bytesleft = (int32_t)((uint32_t)xfer_pr.totbytes - (uint32_t)grpbytes);
    dosrequestmutexsem(sem_pr, SEM_INDEFINITE_WAIT);
    shr_pr = xfer_pr;
    dosreleasemutexsem(sem_pr);
    progressfile(outcome);
    xfer_pr = keep;
}

// ---- the hooks: what is sent ----

static void hsending(uint32_t req, uint32_t id, const std::string &rel, const osxmeta *m)
{
    treq &r = rq(req);
    if (m->type == OSX_DIR) {
        dirsent[id] = tsent{req, rel, *m, trcheck{}, 0, 1, 0};
        return;
    }
    auto d = damaged.find({req, rel});
    if (ostraceon(TRACE)) {
        // How many answers are still to come when an entry goes: the window over files.
        char text[SHOWNPATH + 64];
        snprintf(text, sizeof text, "sending %s, %zu answers awaited", rel.c_str(), inflight.size());
        ostrace(TRACE, text);
    }
    inflight[id] = tsent{req, rel, *m, trcheck{}, 0, d == damaged.end() ? 1 : d->second, nextresumed};
    r.pending++;
    if (m->type == OSX_FILE) {
        showfile(rel, m->size, 1);
        sayfile("Sending ", tros2(r.lbase, rel).c_str(), "");
        nextresumed = 0;
    }
}

static void hsent(uint32_t req, uint32_t id, const trcheck *c)
{
    (void)req;
    auto it = inflight.find(id);
    if (it == inflight.end())
        return;
    it->second.chk = *c;
    it->second.havechk = 1;
}

static void hsendfailed(uint32_t req, const std::string &rel, const char *why)
{
    treq &r = rq(req);
    char text[SHOWNPATH + 200];
    snprintf(text, sizeof text, "it could not be read here: %s", why);
    failedline(r, "Local send failed for file ", tros2(r.lbase, rel), text, rel);
}

static void hskipped(uint32_t req, const std::string &rel, const osxmeta *m)
{
    (void)rel;
    (void)m;
    (void)req;
    grpskipped++;
}

static void hsenddone(uint32_t req)
{
    rq(req).sent = 1;
}

static void hresumed(uint32_t req, const std::string &rel, uint64_t at)
{
    // Its header follows at once: the hook that sees it takes this up.
    nextresumed = at;
    char shown[SHOWNPATH];
    osvisible(shown, sizeof shown, tros2(rq(req).lbase, rel).c_str());
    progressclear();
    fprintf(stderr, "quillomat: resuming %s from byte %llu\n", shown, (unsigned long long)at);
    fflush(stderr);
}

// The Target's answer for an entry sent: counted, and verified when the group does.
static void houtcome(uint32_t req, uint32_t id, int status, const char *why, const trcheck *c)
{
    auto it = inflight.find(id);
    if (it == inflight.end() || it->second.req != req) {
        auto d = dirsent.find(id);
        if (d != dirsent.end() && d->second.req == req && status != TO_DONE) {
            char text[SHOWNPATH + 200];
            snprintf(text, sizeof text, "%s (the Target)", why);
            failedline(rq(req), "Remote directory not made for ", tros2(rq(req).lbase, d->second.rel),
                       text);
        }
        return;
    }
    tsent s = it->second;
    treq &r = rq(req);
    std::string path = tros2(r.lbase, s.rel);
    if (status == TO_DAMAGED && s.tries < TR_SENDTRIES) {
        // Sent again in the same place; the copy there stayed as it was.
        sayfile("Sending again (it arrived damaged): ", path.c_str(), "");
        damaged[{req, s.rel}] = s.tries + 1;
        trqueuefile(req, r.lbase, s.rel, r.kind == KIND_TOFILE ? r.rrel : s.rel,
                    r.kind == KIND_TOFILE ? TRF_USERLEAF : 0);
        r.pending--;
        inflight.erase(it);
        return;
    }
    inflight.erase(it);
    r.pending--;
    if (s.m.type == OSX_DIR && status == TO_DONE)
        return;
    switch (status) {
    case TO_DONE:
        grpsent++;
        grpbytes += s.m.size;
        grpresumed += s.resumed;
        xfer_pr.filesdone++;
        if (s.m.type == OSX_FILE)
            filedone(s.rel, s.m.size, OUT_SENT);
        if (verifying && s.m.type == OSX_FILE && s.havechk)
            verify(path, &s.chk, c);
        break;
    case TO_SKIPPED:
        grpskipped++;
        break;
    default: {
        char text[2 * SHOWNPATH + 200];
        std::string there = tros2(r.rbase, r.kind == KIND_TOFILE ? leafof(r.rrel) : s.rel);
        if (status == TO_DAMAGED)
            snprintf(text, sizeof text, "it arrived damaged at the Target every time it was sent");
        else
            snprintf(text, sizeof text, "the Target could not write %s: %s", there.c_str(), why);
        failedline(r, "Local send failed for file ", path, text, s.rel);
        break;
    }
    }
}

// ---- the hooks: what is fetched ----

static void hreceiving(uint32_t req, const std::string &base, const std::string &rel,
                       const osxmeta *m)
{
    (void)req;
    if (m->type != OSX_FILE)
        return;
    // What comes from the Target counts into the totals as it comes: only the Target
    // knows its trees.
    xfer_pr.totfiles++;
    xfer_pr.totbytes = (int32_t)((uint32_t)xfer_pr.totbytes + (uint32_t)m->size);
    showfile(rel, m->size, 2);
    sayfile("Receiving ", tros2(base, rel).c_str(), "");
    if (trrcvfrom > 0) {
        char shown[SHOWNPATH];
        osvisible(shown, sizeof shown, tros2(base, rel).c_str());
        fprintf(stderr, "quillomat: resuming %s from byte %llu\n", shown, (unsigned long long)trrcvfrom);
        fflush(stderr);
    }
}

static void hreceived(uint32_t req, const std::string &base, const std::string &rel,
                      const osxmeta *m, int status, const char *why, const trcheck *mine,
                      const trcheck *theirs)
{
    treq &r = rq(req);
    std::string path = tros2(base.empty() ? r.lbase : base, rel);
    if (status == TO_DONE) {
        if (m->type == OSX_DIR)
            return;
        grprcvd++;
        grpbytes += m->size;
        xfer_pr.filesdone++;
        if (m->type == OSX_FILE) {
            grpresumed += trrcvfrom;
            filedone(rel, m->size, OUT_RCVD);
        }
        if (verifying && m->type == OSX_FILE && mine && theirs)
            verify(path, mine, theirs);
        return;
    }
    if (status == TO_DAMAGED) {
        // The Target sends it once more, alone; the copy here stayed as it was.
        static std::map<std::string, int> tries;
        if (++tries[path] < TR_SENDTRIES) {
            treq again = r;
            again.kind = KIND_FROMFILE;
            again.lleaf = rel;
            again.rrel = r.kind == KIND_FROMFILE ? r.rrel : rel;
            again.issued = again.sent = again.ended = 0;
            again.pending = 0;
            reqs.push_back(again);
            return;
        }
        why = "it arrived damaged every time it was sent";
    }
    char text[SHOWNPATH + 200];
    snprintf(text, sizeof text, "it could not be written here: %s", why);
    failedline(r, "Local receive failed for file ", path, text, rel);
}

// ---- the lines ----

// The kind of an entry line and its two paths; KIND_NONE for what names no entry.
static int split(const std::string &line, std::string *loc, std::string *rem)
{
    std::string l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
        l.pop_back();
    if (l.size() < 4 || l[0] == '#' || l.compare(0, 6, "Local ") != 0)
        return KIND_NONE;
    int dir = l.compare(LOCCOL, 4, "Dir ") == 0;
    if (l.compare(LOCCOL, 6, "Drive ") == 0)
        return KIND_NONE;
    size_t start = dir ? LOCDIRCOL : LOCCOL;
    size_t to = l.find(" TO Remote ", start), from = l.find(" FROM Remote ", start);
    int sending = to != std::string::npos && (from == std::string::npos || to < from);
    size_t cut = sending ? to : from;
    if (cut == std::string::npos)
        return KIND_NONE;
    *loc = l.substr(start, cut - start);
    *rem = l.substr(cut + (sending ? 11 : 13));
    if (sending)
        return dir ? KIND_TODIR : KIND_TOFILE;
    return dir ? KIND_FROMDIR : KIND_FROMFILE;
}

static void record(uint32_t type, uint32_t req, int flags, const std::string &a, const std::string &b)
{
    trbuild r;
    trbegin(&r, (int)type);
    tr32(&r, req);
    tr8(&r, (uint32_t)flags);
    trstr(&r, a);
    if (type == TR_FETCH || type == TR_LIST)
        trstr(&r, b);
    trput(&r);
}

// What the progress line shows: the file whose bytes are on the line now (a file sent
// is across once the other end has acknowledged its last byte), and what the receiving
// end of a big one would keep if the line broke now.
static void progressbytes()
{
    uint64_t sent = trdelivered(), moved = sent + trrcvdbytes;
    while (!online.empty() && online.front().from + (online.front().size - online.front().start) <= sent &&
           online.size() > 1)
        online.pop_front();
    const tonline *f = nullptr;
    uint64_t at = 0;
    if (!online.empty() && online.front().from + (online.front().size - online.front().start) > sent) {
        f = &online.front();
        at = sent > f->from ? sent - f->from : 0;
    } else if (!incoming.name.empty()) {
        f = &incoming;
        at = trrcvdbytes - f->from;
    } else if (!online.empty()) {
        f = &online.front();
        at = f->size - f->start;
    }
    xfer_pr.bytesdone = (int32_t)moved;
    xfer_pr.bytesleft = (int32_t)((uint32_t)xfer_pr.totbytes - (uint32_t)moved);
    keepfile = 0;
    curkept = 0;
    if (!f)
        return;
    uint64_t done = f->start + at > f->size ? f->size : f->start + at;
    snprintf(xfer_pr.curfile, CURFILE_LEN, "%s", f->name.c_str());
    xfer_pr.cursize = (int32_t)f->size;
    xfer_pr.curdone = (int32_t)done;
    xfer_pr.curleft = (int32_t)(f->size - done);
    // The receiving end writes whole records, so it keeps at least the records across
    // but the last (a message may end in the middle of one).
    uint64_t chunk = txmeth == TX_PAR ? TR_CHUNK : TR_SERIALCHUNK, whole = (done - f->start) / chunk;
    keepfile = f->size >= TR_RESUMEMIN && done < f->size;
    curkept = keepfile ? (int64_t)(f->start + (whole > 0 ? whole - 1 : 0) * chunk) : 0;
}

// The files and bytes of what this side sends, for the progress line's totals. A
// tree's directories are counted once each.
static void countlocal(const std::string &base, const std::string &rel, int tree,
                       std::set<std::pair<uint64_t, uint64_t>> *seen)
{
    osxmeta m;
    if (osxstat(base.c_str(), rel, &m) != 0)
        return;
    if (!tree || m.type != OSX_DIR) {
        if (m.type == OSX_FILE || m.type == OSX_LINK) {
            xfer_pr.totfiles++;
            xfer_pr.totbytes = (int32_t)((uint32_t)xfer_pr.totbytes + (uint32_t)m.size);
        }
        return;
    }
    if (!seen->insert({m.dev, m.ino}).second)
        return;
    std::vector<std::pair<std::string, osxmeta>> ents;
    if (osxlist(base.c_str(), rel, &ents) != 0)
        return;
    for (auto &e : ents)
        if (!ownpart(e.first.c_str()))
            countlocal(base, rel + "/" + e.first, 1, seen);
}

// The records of a line. A line whose local side can't be found fails here, named.
static void issue(uint32_t req)
{
    treq &r = rq(req);
    r.issued = 1;
    int vflag = verifying ? TRF_VERIFY : 0;
    std::string exact;
    switch (r.kind) {
    case KIND_TOFILE:
        if (trexact(r.lbase, "", leafof(r.lrel), &exact) != 0) {
            failedline(r, "Local open failed for file ", tros2(r.lbase, leafof(r.lrel)),
                       "it does not exist here");
            r.sent = 1;
            return;
        }
        r.lrel = exact;
        record(TR_PLACE, req, TRF_USERLEAF | vflag, r.rbase, "");
        trqueuefile(req, r.lbase, r.lrel, leafof(r.rrel), TRF_USERLEAF);
        return;
    case KIND_TODIR:
        if (trexact(r.lbase, "", r.lrel, &exact) != 0) {
            failedline(r, "Local directory not found ", tros2(r.lbase, r.lrel), "");
            r.sent = 1;
            return;
        }
        r.lrel = exact;
        record(TR_PLACE, req, vflag, r.rbase, "");
        // A retry first asks what of the tree is there already: a tree cut off in the
        // middle sends only what did not arrive.
        if (xredo == 0) {
            r.listing = 1;
            record(TR_LIST, req, TRF_DIR, r.rbase, r.rrel);
            return;
        }
        trqueuetree(req, r.lbase, r.lrel, r.lrel, xfulldrive == 0 ? TRF_NOOWN : 0, {});
        return;
    case KIND_FROMFILE:
        // Never over the program's own settings or logs: refused before it is asked for.
        if (livefile(tros2(r.lbase, r.lleaf).c_str())) {
            failedline(r, "Refused (one of this program's own files): ", tros2(r.lbase, r.lleaf), "");
            r.ended = 1;
            return;
        }
        trplaceleaf(req, r.lbase, r.lleaf, TRF_USERLEAF | vflag);
        record(TR_FETCH, req, TRF_USERLEAF, r.rbase, r.rrel);
        return;
    case KIND_FROMDIR:
        trplacetree(req, r.lbase, r.rrel, vflag);
        // A retry tells what of the tree is here already, for the Target to leave out.
        if (xredo == 0 && trexact(r.lbase, "", r.lrel, &exact) == 0)
            tritems(req, r.lbase, exact);
        record(TR_FETCH, req, TRF_DIR | (xredo == 0 ? TRF_SKIPSAME : 0), r.rbase, r.rrel);
        return;
    }
}

// The group's lines as requests: bases from the header lines, paths split.
static int loadlines()
{
    FILE *f = osfown(tsendparms.listname, "rb");
    if (!f)
        return 1;
    char buf[LINEBUF * 4];
    for (int n = 0; fgets(buf, sizeof buf, f); n++) {
        if (n < HEADERLINES)
            continue;
        treq r{};
        r.line = buf;
        std::string loc, rem;
        r.kind = split(r.line, &loc, &rem);
        if (r.kind == KIND_NONE)
            continue;
        if ((r.kind == KIND_TODIR || r.kind == KIND_FROMDIR) && tsendparms.copysubdirs == 0)
            continue;
        if (r.kind == KIND_TOFILE) {
            r.lbase = dirof(loc);
            r.lrel = leafof(loc);
            r.rbase = dirof(rem);
            r.rrel = leafof(rem);
        } else if (r.kind == KIND_FROMFILE) {
            r.lbase = dirof(loc);
            r.lleaf = leafof(loc);
            r.rbase = dirof(rem);
            r.rrel = leafof(rem);
        } else {
            // A tree is its last name below the bases on both sides, as the walks take it.
            r.lbase = curlobase;
            r.lrel = leafof(loc);
            r.rbase = currebase;
            r.rrel = r.lrel;
        }
        reqs.push_back(r);
    }
    fclose(f);
    return 0;
}

// Lines all of whose entries are answered, in their order, into XRETRY.LST: a retry
// takes up the lines after them.
static void recordlines()
{
    while (recorded < reqs.size() && recorded < nextline) {
        treq &r = reqs[recorded];
        int done = r.kind == KIND_TOFILE || r.kind == KIND_TODIR ? r.sent && r.pending == 0 : r.ended;
        if (!done)
            return;
        if (xretrystrm) {
            fputs(r.line.c_str(), xretrystrm);
            fflush(xretrystrm);
        }
        recorded++;
    }
}

static void takereqend(trread *rd)
{
    uint32_t req = tg32(rd);
    int status = (int)tg8(rd);
    std::string why = tgstr(rd);
    if (rd->bad || req == 0 || req > reqs.size())
        return;
    treq &r = rq(req);
    if (r.listing) {
        r.listing = 0;
        trqueuetree(req, r.lbase, r.lrel, r.lrel, xfulldrive == 0 ? TRF_NOOWN : 0, r.skip);
        r.skip.clear();
        return;
    }
    r.ended = 1;
    if (status != TO_DONE)
        failedline(r, "Local receive failed for file ",
                   tros2(r.lbase, r.kind == KIND_FROMFILE ? r.lleaf : r.lrel), why.c_str());
}

static void takenotsent(trread *rd)
{
    uint32_t req = tg32(rd);
    std::string rel = tgstr(rd), why = tgstr(rd);
    if (rd->bad || req == 0 || req > reqs.size())
        return;
    treq &r = rq(req);
    why = "the Target could not send it: " + why;
    failedline(r, "Local receive failed for file ", tros2(r.lbase, rel), why.c_str(), rel);
}

// One record of the Target's stream. 1 when it was its TR_END.
static int take(int type, trread *rd)
{
    switch (type) {
    case TR_OUTCOME:
    case TR_RESUMEA:
        trsendtake(type, rd);
        return 0;
    case TR_REQEND:
        takereqend(rd);
        return 0;
    case TR_NOTSENT:
        takenotsent(rd);
        return 0;
    case TR_ITEM: {
        uint32_t req;
        std::string rel;
        trskip s;
        if (trtakeitem(rd, &req, &rel, &s) == 0 && req > 0 && req <= reqs.size())
            rq(req).skip[rel] = s;
        return 0;
    }
    case TR_END:
        return 1;
    default:
        trrcvtake(type, rd);
        return 0;
    }
}

static const trhooks sourcehooks = {hsending, hsendfailed, hskipped, hreceiving, hreceived,
                                    houtcome, hsent, hsenddone, hresumed};

int treeon()
{
    return xhas(XF_TREE) && tsendparms.copytype != 2 && tsendparms.copytype != 3 &&
           tsendparms.doaverify != 2;
}

// The stream's start: LO_TREE and the Target's yes. 0, or 1.
static int opentree(int level)
{
    uint8_t d[TREE_FLAGS_LEN] = {(uint8_t)(verifying ? TREE_VERIFY : 0), (uint8_t)level};
    Packet pk;
    if (loxchg(&pk, LO_TREE, 0, d, sizeof d) != PK_ACK)
        return 1;
    return tropenout(level) || tropenin();
}

static void closetree()
{
    trrcvreset();
    trsendreset();
    trcloseout();
    trclosein();
    reqs.clear();
    inflight.clear();
    dirsent.clear();
    damaged.clear();
    online.clear();
    incoming = tonline{};
}

void treegroup()
{
    verifying = tsendparms.doaverify == 1;
    int level = tsendparms.docompress == 1 ? (txmeth == TX_PAR ? TR_LEVEL_PARALLEL : TR_LEVEL_SERIAL) : 0;
    trh = sourcehooks;
    nextline = recorded = 0;
    if (loadlines() != 0 || opentree(level) != 0) {
        sayerror("The group could not be started with the Target: ", tsendparms.listname, "");
        grpfailed++;
        t1failed++;
        closetree();
        return;
    }
    progressdata();
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (treq &r : reqs) {
        std::string exact;
        if ((r.kind == KIND_TOFILE || r.kind == KIND_TODIR) && trexact(r.lbase, "", r.lrel, &exact) == 0)
            countlocal(r.lbase, exact, r.kind == KIND_TODIR, &seen);
    }
    xfer_pr.filesleft = xfer_pr.totfiles;
    xfer_pr.bytesleft = xfer_pr.totbytes;
    dononfile = 1;
    stopkeep = trrcvcut;
    int theirend = 0, mine = 0;
    int held = 0;   // sending waits for answers
    for (;;) {
        int busy = 0, type, got;
        trread rd;
        while ((got = trnext(&type, &rd)) == 1) {
            busy = 1;
            if (take(type, &rd))
                theirend = 1;
        }
        if (got < 0) {
            sayerror("The Target's stream can't be read; the group ends: ", tsendparms.listname, "");
            grpfailed++;
            t1failed++;
            break;
        }
        // A line goes once what is sent before it is all in the stream, so that its
        // records follow those of the lines before.
        while (nextline < reqs.size() && trsendidle() && !(nextline > 0 && reqs[nextline - 1].listing)) {
            issue((uint32_t)(nextline + 1));
            nextline++;
            busy = 1;
        }
        // Held back, sending goes on only once half the answers awaited have come, so
        // that it goes in long runs of records and not one entry per answer.
        if (inflight.size() >= AWAITED)
            held = 1;
        else if (inflight.size() < AWAITED / 2)
            held = 0;
        for (int i = 0; i < STEPS && !held && inflight.size() < AWAITED && trsendstep(); i++)
            busy = 1;
        progressbytes();
        recordlines();
        if (!mine && nextline == reqs.size() && recorded == reqs.size() && trsendidle()) {
            trputend();
            mine = 1;
        }
        trpush(!busy || mine);
        progresstick();
        if (mine && theirend && lxidle())
            break;
        lxends();
        if (!busy)
            lxwait(SLICE_MS);
    }
    stopkeep = nullptr;
    closetree();
}
