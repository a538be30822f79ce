// The check values of a copy in the tree stream: the link CRC and the byte sum of its
// data, as the verification of the original protocol computes them, and the same pair
// over its extended attributes laid out one after another (name, NUL, u32 length,
// value, in byte order of the names), so that both ends compute them alike.
#include <cerrno>

#include "blast/tree.h"
#include "os2/bytes.h"

void trcheckbytes(trcheck *c, const uint8_t *b, size_t n)
{
    c->crc = crcbytes(c->crc, b, n);
    uint16_t s = c->sum;
    for (size_t i = 0; i < n; i++)
        s = (uint16_t)(s + b[i]);
    c->sum = s;
}

void trcheckzeros(trcheck *c, uint64_t n)
{
    c->crc = crczeros(c->crc, n);
}

void trcheckeas(trcheck *c, const std::vector<osxattr> &xa)
{
    trcheck e = {0, 0, 0, 0};
    for (const osxattr &a : xa) {
        uint8_t len[4];
        put32(len, (uint32_t)a.value.size());
        trcheckbytes(&e, (const uint8_t *)a.name.c_str(), a.name.size() + 1);
        trcheckbytes(&e, len, sizeof len);
        trcheckbytes(&e, (const uint8_t *)a.value.data(), a.value.size());
    }
    c->eacrc = e.crc;
    c->easum = e.sum;
}

int trcheckfile(const char *base, const std::string &rel, trcheck *c)
{
    *c = trcheck{0, 0, 0, 0};
    osxfile *f;
    osxmeta m;
    int rc = osxopen(base, rel, &f, &m);
    if (rc)
        return rc;
    static uint8_t block[TR_CHUNK];
    // Holes read as the zeros they are.
    for (uint64_t off = 0, data, end; off < m.size; off = end) {
        if ((rc = osxextent(f, off, &data, &end)) != 0) {
            if (rc == ENXIO) {
                trcheckzeros(c, m.size - off);
                rc = 0;
            }
            break;
        }
        trcheckzeros(c, data - off);
        for (uint64_t at = data; at < end;) {
            size_t want = end - at < sizeof block ? (size_t)(end - at) : sizeof block, got = 0;
            if ((rc = osxread(f, at, block, want, &got)) != 0 || got == 0)
                break;
            trcheckbytes(c, block, got);
            at += got;
        }
        if (rc)
            break;
    }
    std::vector<osxattr> xa;
    if (rc == 0 && (rc = osxxattrs(base, rel, &xa)) == 0)
        trcheckeas(c, xa);
    osxclose(f);
    return rc;
}
