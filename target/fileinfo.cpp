// File information on this machine: size, dates, attribute word and archive bit,
// served to the Source by the Target and used by both systems' copy rules.
#include <cstring>

#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "target/target.h"

// Normal files of every kind; directories are never found.
enum { ANYFILE = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED };

// Returns 0 with fb filled and the search already closed, so callers have no handle to release. An
// empty path counts as not found without a search.
static int findone(const char *path, findbuf *fb)
{
    int h;
    if (path[0] == 0 || dosfindfirst(path, &h, ANYFILE, fb) != NO_ERROR)
        return 1;
    dosfindclose(h);
    return 0;
}

// When nothing is found rec stays untouched, so callers clear it first. curfile takes the name
// from the directory entry, without the path.
int getremfilesize(const char *path, xferrec *rec)
{
    findbuf fb;
    if (findone(path, &fb) != 0)
        return 1;
    snprintf(rec->curfile, sizeof rec->curfile, "%.*s", (int)sizeof rec->curfile - 1, fb.name);
    rec->curdone = 0;
    // Sizes from 2 GB up turn negative here: 3000000000 is stored as -1294967296. Readers must
    // cast back to uint32_t, as openfetch does.
    rec->curleft = (int32_t)fb.size;
    rec->cursize = (int32_t)fb.size;
    return 0;
}

// Returns 0 only if the local file is strictly newer; an equal stamp gives 1. date[0] must count
// years from the same base as the packed field.
int rechkfiledate(const filestatus *fs, const int16_t date[3], const int16_t time[3])
{
    // Each date becomes one number that sorts by year, month, day: year field 44, March 15 gives
    // 440315, which beats 440314. The time is compared only when these are equal.
    uint32_t ld = (fs->wdate >> 9) * 10000u + ((fs->wdate >> 5) & 15) * 100u + (fs->wdate & 31);
    uint32_t gd = (uint32_t)(date[0] * 10000 + date[1] * 100 + date[2]);
    if (ld != gd)
        return ld > gd ? 0 : 1;
    uint32_t lt = (fs->wtime >> 11) * 10000u + ((fs->wtime >> 5) & 63) * 100u + (fs->wtime & 31);
    uint32_t gt = (uint32_t)(time[0] * 10000 + time[1] * 100 + time[2]);
    return lt > gt ? 0 : 1;
}

// data holds twelve bytes of date and time, then the name; the caller has checked the length. A
// file that can't be queried counts as not newer.
int rechknewer(const uint8_t *data)
{
    filestatus fs;
    int16_t date[3], time[3];
    if (dosquerypathinfo((const char *)data + 12, &fs) != NO_ERROR)
        return 1;
    getexpdate(data, date, time);
    return rechkfiledate(&fs, date, time);
}

int regetfiledate(const char *path)
{
    char name[NAMEBUF];
    findbuf fb;
    if (takepath(name, sizeof name, path) != 0 || findone(name, &fb) != 0) {
        reempty(RE_FAIL, 0);
        return 1;
    }
    int16_t date[3], time[3];
    uint8_t out[16];
    cvtexpfind(&fb, date, time);
    // The attribute word comes first and the date and time follow at byte 4, the layout setxdate
    // reads.
    put32(out, fb.attr);
    putexpdate(out + 4, date, time);
    rereply(PK_ACK, 0, out, sizeof out);
    return 0;
}

void setxdate(const char *name, const uint8_t *rec)
{
    filestatus fs;
    // The present status is read first, so that fields not set below are written back unchanged.
    if (refuselive(name) || dosquerypathinfo(name, &fs) != NO_ERROR)
        return;
    int16_t date[3], time[3];
    getexpdate(rec + 4, date, time);
    cvtcmpdate(&fs, date, time);
    fs.attr = get32(rec);
    dossetpathinfo(name, &fs);
}

void resetfiledate(const Packet *pk)
{
    char name[NAMEBUF];
    if (pk->datalen >= 16 && takepath(name, sizeof name, (const char *)pk->data + 16) == 0)
        setxdate(name, pk->data);
    reempty(PK_ACK, 0);
}

// A missing file and an empty one are both answered with size 0.
void doaremfilesize(const char *path)
{
    char name[NAMEBUF];
    findbuf fb;
    uint8_t out[4];
    uint32_t size = 0;
    if (takepath(name, sizeof name, path) == 0 && findone(name, &fb) == 0)
        size = fb.size;
    put32(out, size);
    rereply(PK_ACK, 0, out, sizeof out);
}

void sendfileattr(const char *path)
{
    filestatus fs;
    uint8_t out[4];
    put32(out, dosquerypathinfo(path, &fs) == NO_ERROR ? fs.attr : 0);
    rereply(PK_ACK, 0, out, sizeof out);
}

void remupdfileattr(const char *path, uint32_t attr)
{
    filestatus fs;
    if (!refuselive(path) && dosquerypathinfo(path, &fs) == NO_ERROR) {
        // Only the attribute word is replaced; the dates just read go back as they were.
        fs.attr = attr;
        dossetpathinfo(path, &fs);
    }
    reempty(PK_ACK, 0);
}
