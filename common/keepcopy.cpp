// Copies cut off in the middle of a file, kept so that the next transfer of the same
// file between two programs of ours goes on where this one stopped. A kept copy is
// the unfinished copy itself, moved to keptname's name as its transfer begins, and a
// record beside it (keepname's) that says which file it is a beginning of: that
// file's size and last write at the end that has it whole, how many of the copy's
// bytes are its first bytes, their CRC-32, how the destination looked when the copy
// began, and the copy's device and inode. Anyone who can write in the directory can
// put something at the copy's name, but not a file of ours with one link and the
// recorded inode: anything else there is removed as a name and the file goes whole.
//
// Every byte of an unfinished copy is the file's byte at that place: chunks are
// written only once their sum is right, in order, and a failed write goes back to
// where its chunk began. So a copy whose end was never cut back (the program was
// killed) is still a beginning of the file, as long as it is; only a clean end cuts
// it back to the last chunk written and records the length and the CRC.
#include <cstring>

#include "common/common.h"
#include "os2/bytes.h"

static const char keepmagic[KEEP_MAGIC + 1] = "QMKEEP02";

static void put64(uint8_t *b, uint64_t v)
{
    put32(b, (uint32_t)v);
    put32(b + 4, (uint32_t)(v >> 32));
}

static uint64_t get64(const uint8_t *b)
{
    return get32(b) | ((uint64_t)get32(b + 4) << 32);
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
    put64(b + 44, r->dev);
    put64(b + 52, r->ino);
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
    r->dev = get64(b + 44);
    r->ino = get64(b + 52);
    return 0;
}

// A record is a work file of ours: written as a new private file over its name, read
// only when it is a regular file of this user with one link.
int keepwrite(const char *dest, const keeprec *r)
{
    char name[KEEPNAMEBUF];
    if (keepname(dest, name, sizeof name) != 0)
        return 1;
    uint8_t b[KEEPREC_BYTES];
    keepencode(r, b);
    FILE *f = osfown(name, "wb");
    if (!f)
        return 1;
    int bad = fwrite(b, 1, sizeof b, f) != sizeof b;
    bad |= fclose(f) != 0;
    if (bad)
        osownremove(name);
    return bad;
}

int keepread(const char *dest, keeprec *r)
{
    char name[KEEPNAMEBUF];
    if (keepname(dest, name, sizeof name) != 0)
        return 1;
    FILE *f = osfown(name, "rb");
    if (!f)
        return 1;
    uint8_t b[KEEPREC_BYTES + 1];
    size_t n = fread(b, 1, sizeof b, f);
    fclose(f);
    return keepdecode(b, n, r);
}

void keepunrecord(const char *dest)
{
    char name[KEEPNAMEBUF];
    if (keepname(dest, name, sizeof name) == 0)
        osownremove(name);
}

void keepdrop(const char *dest)
{
    char name[KEEPNAMEBUF];
    keepunrecord(dest);
    if (keptname(dest, name, sizeof name) == 0)
        osownremove(name);
}

int keepstart(FILE *f, const char *dest, keeprec *r)
{
    char name[KEEPNAMEBUF];
    osfileid id;
    if (keptname(dest, name, sizeof name) != 0 || osfid(f, &id) != NO_ERROR)
        return 1;
    r->dev = id.dev;
    r->ino = id.ino;
    // The record first: a copy at the kept name without one would wait a day for
    // nothing.
    if (keepwrite(dest, r) != 0)
        return 1;
    if (osfkeep(f, name) != NO_ERROR) {
        keepunrecord(dest);
        return 1;
    }
    return 0;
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

// The offset a kept copy f of len bytes can go on from, with the CRC of the bytes
// before it; 0 when none.
static uint32_t usable(FILE *f, long len, const keeprec *r, uint32_t size, uint32_t *crc)
{
    // A cut copy is exactly as long as its record says; a longer or shorter one was
    // changed by someone else since.
    if (len <= 0 || (r->kept != KEEP_ALL && (uint32_t)len != r->kept))
        return 0;
    uint32_t at = (uint32_t)len;
    // A copy as long as the file was cut off before its end was confirmed: the last
    // byte goes again, so that the file still ends as a file does.
    if (at >= size)
        at = size - 1;
    if (at == 0 || crcfile(f, at, crc) != 0 || (r->kept != KEEP_ALL && *crc != r->crc))
        return 0;
    return at;
}

uint32_t keepfind(const char *dest, uint32_t size, const int16_t date[3], const int16_t time[3],
                  uint32_t *crc, FILE **copy)
{
    *copy = nullptr;
    char name[KEEPNAMEBUF];
    keeprec r;
    if (keptname(dest, name, sizeof name) != 0)
        return 0;
    if (keepread(dest, &r) != 0) {
        // A record that can't be read says nothing of the copy: neither goes on.
        keepunrecord(dest);
        return 0;
    }
    uint32_t at = 0;
    osfileid id = {r.dev, r.ino};
    FILE *f = sameid(&r, size, date, time) && keepsamedest(dest, &r) ? osfkept(name, dest, &id) : nullptr;
    if (f && fseek(f, 0, SEEK_END) == 0)
        at = usable(f, ftell(f), &r, size, crc);
    if (at > 0) {
        *copy = f;
        return at;
    }
    if (f)
        fclose(f);
    // Whatever stands at the kept name now is not a copy to go on from: it goes as a
    // name (a planted link goes itself, what it leads to stays).
    keepdrop(dest);
    return 0;
}

int keepcut(FILE *f, const char *dest, keeprec *r)
{
    long at = ftell(f);
    uint32_t crc;
    int bad = at <= 0 || fflush(f) != 0 || crcfile(f, (uint32_t)at, &crc) != 0 ||
              osfcut(f, (uint32_t)at) != NO_ERROR;
    bad |= fclose(f) != 0;
    if (!bad) {
        r->kept = (uint32_t)at;
        r->crc = crc;
        bad = keepwrite(dest, r);
    }
    if (bad)
        keepdrop(dest);
    return bad;
}
