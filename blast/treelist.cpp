// What a tree holds, as TR_ITEM records: every file below its top with its size and
// time, so that the other side can leave out what is there already as it is (a retry
// of a tree cut off in the middle moves only what did not arrive).
#include <set>
#include <utility>

#include "blast/tree.h"
#include "common/common.h"

static void items(uint32_t req, const std::string &base, const std::string &rel,
                  const std::string &below, std::set<std::pair<uint64_t, uint64_t>> *seen)
{
    std::vector<std::pair<std::string, osxmeta>> ents;
    if (osxlist(base.c_str(), rel, &ents) != 0)
        return;
    for (auto &e : ents) {
        const osxmeta &m = e.second;
        std::string b = below.empty() ? e.first : below + "/" + e.first;
        if (ownpart(e.first.c_str()))
            continue;
        if (m.type == OSX_DIR) {
            if (seen->insert({m.dev, m.ino}).second)
                items(req, base, rel + "/" + e.first, b, seen);
            continue;
        }
        if (m.type != OSX_FILE)
            continue;
        trbuild r;
        trbegin(&r, TR_ITEM);
        tr32(&r, req);
        trstr(&r, b);
        tr8(&r, (uint32_t)m.type);
        tr64(&r, m.size);
        tr64(&r, (uint64_t)m.mtime);
        tr32(&r, m.mtimens);
        trput(&r);
    }
}

void tritems(uint32_t req, const std::string &base, const std::string &rel)
{
    std::set<std::pair<uint64_t, uint64_t>> seen;
    osxmeta top;
    if (osxstat(base.c_str(), rel, &top) == 0 && top.type == OSX_DIR) {
        seen.insert({top.dev, top.ino});
        items(req, base, rel, "", &seen);
    }
}

int trtakeitem(trread *r, uint32_t *req, std::string *rel, trskip *s)
{
    *req = tg32(r);
    *rel = tgstr(r);
    tg8(r);
    s->size = tg64(r);
    s->mtime = (int64_t)tg64(r);
    s->ns = tg32(r);
    return r->bad;
}
