// Encoding and decoding of eautil's hold file (layout in eahold.h). The bytes come
// from the other machine, so the decoder checks every length against what is left
// before it touches the data, and the check value catches a file damaged on the way
// or on disk.
#include "os2/eahold.h"
#include "os2/os2.h"

#include <cstring>

namespace {

const uint8_t holdmagic[4] = {'Q', 'M', 'E', 'A'};

void putle(std::vector<uint8_t> &out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

uint32_t getle(const uint8_t *b, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = (v << 8) | b[i];
    return v;
}

int badname(const std::string &name)
{
    return name.empty() || name.size() > EAHOLD_MAXNAME ||
           memchr(name.data(), 0, name.size()) != nullptr;
}

}  // namespace

uint32_t eacrc32(const uint8_t *b, size_t n)
{
    return crc32add(0, b, n);
}

int eaencode(const std::vector<eaentry> &eas, std::vector<uint8_t> &out)
{
    out.clear();
    for (const eaentry &e : eas)
        if (badname(e.name) || e.value.size() > EAHOLD_MAXVALUE)
            return EAHOLD_BADENTRY;
    out.insert(out.end(), holdmagic, holdmagic + 4);
    putle(out, EAHOLD_VERSION, 2);
    putle(out, (uint32_t)eas.size(), 4);
    for (const eaentry &e : eas) {
        putle(out, (uint32_t)e.name.size(), 2);
        out.insert(out.end(), e.name.begin(), e.name.end());
        putle(out, (uint32_t)e.value.size(), 4);
        out.insert(out.end(), e.value.begin(), e.value.end());
    }
    putle(out, eacrc32(out.data(), out.size()), 4);
    return 0;
}

int eadecode(const uint8_t *b, size_t n, std::vector<eaentry> &eas)
{
    eas.clear();
    if (n == 0)
        return 0;
    // The magic and the version are looked at before the length, so that a foreign or
    // newer file is named as such even when it is short.
    if (memcmp(b, holdmagic, n < 4 ? n : 4) != 0)
        return EAHOLD_BADMAGIC;
    if (n < EAHOLD_HDRLEN + 4)
        return n >= 6 && getle(b + 4, 2) != EAHOLD_VERSION ? EAHOLD_BADVERSION : EAHOLD_SHORT;
    if (getle(b + 4, 2) != EAHOLD_VERSION)
        return EAHOLD_BADVERSION;

    uint32_t count = getle(b + 6, 4);
    size_t end = n - 4;   // where the check value starts, if nothing is missing
    size_t at = EAHOLD_HDRLEN;
    std::vector<eaentry> got;
    int rc = 0;
    for (uint32_t i = 0; i < count && rc == 0; i++) {
        if (end - at < 2) { rc = EAHOLD_SHORT; break; }
        size_t namelen = getle(b + at, 2);
        at += 2;
        if (namelen == 0 || namelen > EAHOLD_MAXNAME) { rc = EAHOLD_BADENTRY; break; }
        if (end - at < namelen + 4) { rc = EAHOLD_SHORT; break; }
        eaentry e;
        e.name.assign((const char *)b + at, namelen);
        at += namelen;
        if (badname(e.name)) { rc = EAHOLD_BADENTRY; break; }
        size_t vallen = getle(b + at, 4);
        at += 4;
        if (vallen > EAHOLD_MAXVALUE) { rc = EAHOLD_BADENTRY; break; }
        if (end - at < vallen) { rc = EAHOLD_SHORT; break; }
        e.value.assign(b + at, b + at + vallen);
        at += vallen;
        got.push_back(std::move(e));
    }
    // A cut-off file usually shows as a length that runs past the end; a damaged one
    // as a wrong check value. Report the check value first when the lengths fit, since
    // a flipped length byte is damage, not truncation.
    if (rc == 0 && at != end)
        rc = EAHOLD_TRAILING;
    if ((rc == 0 || rc == EAHOLD_TRAILING) && getle(b + end, 4) != eacrc32(b, end))
        rc = EAHOLD_BADSUM;
    if (rc != 0)
        return rc;
    eas.swap(got);
    return 0;
}

const char *eaholdtext(int rc)
{
    switch (rc) {
    case 0: return "no error";
    case EAHOLD_SHORT: return "hold file is truncated";
    case EAHOLD_BADMAGIC: return "not a hold file";
    case EAHOLD_BADVERSION: return "hold file of an unknown version";
    case EAHOLD_BADENTRY: return "hold file holds a malformed entry";
    case EAHOLD_TRAILING: return "hold file has bytes after its end";
    case EAHOLD_BADSUM: return "hold file is damaged (check value differs)";
    }
    return "unknown hold file error";
}
