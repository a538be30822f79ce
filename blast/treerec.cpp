// Records of the tree stream, built and read field by field, little-endian: a type
// byte, the body's length, the body.
#include "blast/tree.h"
#include "os2/bytes.h"

enum { TR_HEAD = 5 };   // type and length

void trbegin(trbuild *r, int type)
{
    r->b.assign(TR_HEAD, '\0');
    r->b[0] = (char)type;
}

void tr8(trbuild *r, uint32_t v)
{
    r->b += (char)v;
}

void tr16(trbuild *r, uint32_t v)
{
    uint8_t b[2];
    put16(b, (uint16_t)v);
    r->b.append((const char *)b, 2);
}

void tr32(trbuild *r, uint32_t v)
{
    uint8_t b[4];
    put32(b, v);
    r->b.append((const char *)b, 4);
}

void tr64(trbuild *r, uint64_t v)
{
    tr32(r, (uint32_t)v);
    tr32(r, (uint32_t)(v >> 32));
}

void trstr(trbuild *r, const std::string &s)
{
    size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
    tr16(r, (uint32_t)n);
    r->b.append(s, 0, n);
}

void trmeta(trbuild *r, const osxmeta *m)
{
    tr8(r, (uint32_t)m->type);
    tr32(r, m->mode);
    tr64(r, (uint64_t)m->mtime);
    tr32(r, m->mtimens);
    tr32(r, m->attr);
    tr64(r, m->size);
    tr32(r, m->uid);
    tr32(r, m->gid);
    trstr(r, m->owner);
    trstr(r, m->group);
    trstr(r, m->target);
}

void trxattrs(trbuild *r, const std::vector<osxattr> &xa)
{
    tr16(r, (uint32_t)xa.size());
    for (const osxattr &a : xa) {
        trstr(r, a.name);
        tr32(r, (uint32_t)a.value.size());
        r->b += a.value;
    }
}

void trend(trbuild *r, std::string *out)
{
    uint8_t b[4];
    put32(b, (uint32_t)(r->b.size() - TR_HEAD));
    r->b.replace(1, 4, (const char *)b, 4);
    *out += r->b;
}

static const uint8_t *need(trread *r, size_t k)
{
    if (r->bad || r->n - r->at < k) {
        r->bad = 1;
        return nullptr;
    }
    const uint8_t *p = r->p + r->at;
    r->at += k;
    return p;
}

uint32_t tg8(trread *r)
{
    const uint8_t *p = need(r, 1);
    return p ? p[0] : 0;
}

uint32_t tg16(trread *r)
{
    const uint8_t *p = need(r, 2);
    return p ? get16(p) : 0;
}

uint32_t tg32(trread *r)
{
    const uint8_t *p = need(r, 4);
    return p ? get32(p) : 0;
}

uint64_t tg64(trread *r)
{
    uint64_t lo = tg32(r);
    return lo | (uint64_t)tg32(r) << 32;
}

std::string tgstr(trread *r)
{
    size_t n = tg16(r);
    const uint8_t *p = need(r, n);
    return p ? std::string((const char *)p, n) : std::string();
}

void tgmeta(trread *r, osxmeta *m)
{
    m->type = (int)tg8(r);
    m->mode = tg32(r);
    m->mtime = (int64_t)tg64(r);
    m->mtimens = tg32(r);
    m->attr = tg32(r);
    m->size = tg64(r);
    m->uid = tg32(r);
    m->gid = tg32(r);
    m->owner = tgstr(r);
    m->group = tgstr(r);
    m->target = tgstr(r);
    m->dev = m->ino = 0;
    m->nlink = 1;
}

void tgxattrs(trread *r, std::vector<osxattr> *xa)
{
    xa->clear();
    uint32_t k = tg16(r);
    for (uint32_t i = 0; i < k && !r->bad; i++) {
        osxattr a;
        a.name = tgstr(r);
        uint32_t n = tg32(r);
        const uint8_t *p = need(r, n);
        if (p)
            a.value.assign((const char *)p, n);
        xa->push_back(a);
    }
}

int trrelok(const std::string &rel)
{
    if (rel.empty())
        return 0;
    for (size_t at = 0; at <= rel.size();) {
        size_t slash = rel.find('/', at);
        if (slash == std::string::npos)
            slash = rel.size();
        std::string name = rel.substr(at, slash - at);
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
            return 0;
        at = slash + 1;
    }
    return 1;
}
