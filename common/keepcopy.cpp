// Copies cut off in the middle of a file, kept so that the next transfer of the same
// file between two programs of ours goes on where this one stopped. A kept copy is
// the unfinished copy itself (tempname's name) and a record beside it (".qmkeep" in
// place of ".qmpart") that says which file it is a beginning of: that file's size
// and last write at the end that has it whole, how many of the copy's bytes are its
// first bytes, their CRC-32, and how the destination looked when the copy began.
//
// Every byte of an unfinished copy is the file's byte at that place: chunks are
// written only once their sum is right, in order, and a failed write goes back to
// where its chunk began. So a copy whose end was never cut back (the program was
// killed) is still a beginning of the file, as long as it is; only a clean end cuts
// it back to the last chunk written and records the length and the CRC.
#include <cstring>

#include "common/common.h"
#include "os2/bytes.h"

static const char partsuffix[] = PARTSUFFIX;
static const char keepsuffix[] = KEEPSUFFIX;
static const char keepmagic[KEEP_MAGIC + 1] = "QMKEEP01";

int keepname(const char *part, char *out, int n)
{
    size_t len = strlen(part), s = sizeof partsuffix - 1;
    if (len < s || strcmp(part + len - s, partsuffix) != 0)
        return 1;
    size_t need = len - s + sizeof keepsuffix;
    if (need > (size_t)n)
        return 1;
    snprintf(out, n, "%.*s%s", (int)(len - s), part, keepsuffix);
    return 0;
}

void keepencode(const keeprec *r, uint8_t *b)
{
    memcpy(b, keepmagic, KEEP_MAGIC);
    put32(b + 8, r->size);
    putexpdate(b + 12, r->date, r->time);
    put32(b + 24, r->kept);
    put32(b + 28, r->crc);
    put32(b + 32, r->dexists);
    put32(b + 36, r->dsize);
    put16(b + 40, r->dwdate);
    put16(b + 42, r->dwtime);
}

int keepdecode(const uint8_t *b, size_t n, keeprec *r)
{
    if (n != KEEPREC_BYTES || memcmp(b, keepmagic, KEEP_MAGIC) != 0)
        return 1;
    r->size = get32(b + 8);
    getexpdate(b + 12, r->date, r->time);
    r->kept = get32(b + 24);
    r->crc = get32(b + 28);
    r->dexists = get32(b + 32);
    r->dsize = get32(b + 36);
    r->dwdate = get16(b + 40);
    r->dwtime = get16(b + 42);
    return 0;
}

int keepwrite(const char *part, const keeprec *r)
{
    char name[KEEPNAMEBUF];
    if (keepname(part, name, sizeof name) != 0)
        return 1;
    uint8_t b[KEEPREC_BYTES];
    keepencode(r, b);
    FILE *f = osfopen(name, "wb");
    if (!f)
        return 1;
    int bad = fwrite(b, 1, sizeof b, f) != sizeof b;
    bad |= fclose(f) != 0;
    if (bad)
        osremove(name);
    return bad;
}

int keepread(const char *part, keeprec *r)
{
    char name[KEEPNAMEBUF];
    if (keepname(part, name, sizeof name) != 0)
        return 1;
    FILE *f = osfopen(name, "rb");
    if (!f)
        return 1;
    uint8_t b[KEEPREC_BYTES + 1];
    size_t n = fread(b, 1, sizeof b, f);
    fclose(f);
    return keepdecode(b, n, r);
}

void keepunrecord(const char *part)
{
    char name[KEEPNAMEBUF];
    if (keepname(part, name, sizeof name) == 0)
        osremove(name);
}

void keepdrop(const char *part)
{
    keepunrecord(part);
    osremove(part);
}

void keepdest(const char *dest, keeprec *r)
{
    filestatus fs;
    r->dexists = r->dsize = 0;
    r->dwdate = r->dwtime = 0;
    if (dosquerypathinfo(dest, &fs) != NO_ERROR)
        return;
    r->dexists = 1;
    r->dsize = fs.size;
    r->dwdate = fs.wdate;
    r->dwtime = fs.wtime;
}

int keepsamedest(const char *dest, const keeprec *r)
{
    keeprec now;
    keepdest(dest, &now);
    return now.dexists == r->dexists && now.dsize == r->dsize && now.dwdate == r->dwdate &&
           now.dwtime == r->dwtime;
}

int crcfile(FILE *f, uint32_t len, uint32_t *crc)
{
    uint8_t block[KEEP_CRCBLOCK];
    uint32_t c = 0, left = len;
    if (fseek(f, 0, SEEK_SET) != 0)
        return 1;
    while (left > 0) {
        size_t want = left < sizeof block ? left : sizeof block;
        size_t got = fread(block, 1, want, f);
        if (got == 0)
            return 1;
        c = crc32add(c, block, got);
        left -= (uint32_t)got;
    }
    *crc = c;
    return 0;
}

static int sameid(const keeprec *r, uint32_t size, const int16_t date[3], const int16_t time[3])
{
    return r->size == size && memcmp(r->date, date, sizeof r->date) == 0 &&
           memcmp(r->time, time, sizeof r->time) == 0;
}

uint32_t keepfind(const char *part, const char *dest, uint32_t size, const int16_t date[3],
                  const int16_t time[3], uint32_t *crc)
{
    keeprec r;
    if (keepread(part, &r) != 0) {
        // A record that can't be read says nothing of the copy: neither goes on.
        keepunrecord(part);
        return 0;
    }
    uint32_t at = 0;
    FILE *f = sameid(&r, size, date, time) && keepsamedest(dest, &r) ? osfopen(part, "rb") : nullptr;
    if (f && fseek(f, 0, SEEK_END) == 0) {
        long len = ftell(f);
        if (len > 0 && (r.kept == KEEP_ALL || (uint32_t)len >= r.kept)) {
            at = r.kept == KEEP_ALL ? (uint32_t)len : r.kept;
            // A copy as long as the file was cut off before its end was confirmed:
            // the last byte goes again, so that the file still ends as a file does.
            if (at >= size)
                at = size - 1;
        }
        if (at > 0 && (crcfile(f, at, crc) != 0 || (r.kept != KEEP_ALL && r.kept == at && *crc != r.crc)))
            at = 0;
    }
    if (f)
        fclose(f);
    if (at == 0)
        keepdrop(part);
    return at;
}

int keepcut(FILE *f, const char *part, keeprec *r)
{
    long at = ftell(f);
    uint32_t crc;
    int bad = at <= 0 || fflush(f) != 0 || crcfile(f, (uint32_t)at, &crc) != 0;
    bad |= fclose(f) != 0;
    if (bad || oscut(part, (uint32_t)at) != NO_ERROR)
        return 1;
    r->kept = (uint32_t)at;
    r->crc = crc;
    return keepwrite(part, r);
}
