// The directory listing service: the drives, then the directories and files of the
// current directory, one record per round trip, closed by RE_DIREND.
#include <cstring>

#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "target/target.h"

enum { KINDLEN = 6, RECHDR = 24, RECTAIL = 3 };   // kind bytes; name at 24; NUL + 2

static Packet ans;   // the Source's answer to a record; its content is not used

// Once the listing is let go (rcvpk 1) its remaining records go nowhere.
static void waitanswer()
{
    rcvpk(&ans);
}

void loadfdata(uint8_t *rec, const findbuf *fb)
{
    put16(rec + 6, fb->wdate & 31);
    put16(rec + 8, (fb->wdate >> 5) & 15);
    put16(rec + 10, fb->wdate >> 9);
    put16(rec + 12, fb->wtime & 31);
    put16(rec + 14, (fb->wtime >> 5) & 63);
    put16(rec + 16, fb->wtime >> 11);
    put32(rec + 18, fb->size);
    put16(rec + 22, (int)(fb->attr & 0xFFFF));
}

void sendrecord(const findbuf *fb, const char kind[KINDLEN])
{
    uint8_t rec[PK_MAXDATA];
    size_t n = strnlen(fb->name, sizeof fb->name);
    if (n > PK_MAXDATA - RECHDR - RECTAIL)
        n = PK_MAXDATA - RECHDR - RECTAIL;
    memset(rec, 0, sizeof rec);
    memcpy(rec, kind, KINDLEN);
    loadfdata(rec, fb);
    memcpy(rec + RECHDR, fb->name, n);
    rereply(RE_DIRREC, 0, rec, (int)(RECHDR + n + RECTAIL));
    waitanswer();
}

void sendenddirlist()
{
    reempty(RE_DIREND, 1);
    waitanswer();
    reempty(PK_ACK, 1);
}

static void filekind(uint32_t attr, char kind[KINDLEN])
{
    memcpy(kind, "-----", KINDLEN);
    if (attr & FILE_ARCHIVED)
        kind[1] = 'A';
    if (attr & FILE_READONLY)
        kind[2] = 'R';
    if (attr & FILE_SYSTEM)
        kind[3] = 'S';
    if (attr & FILE_HIDDEN)
        kind[4] = 'H';
}

int getsenddirlist(const char *dir, const char *pattern)
{
    static const char drivekind[KINDLEN] = "Drive";
    static const char dirkind[KINDLEN] = {'D', 'i', 'r', 0, '-', 0};
    findbuf fb;
    int h, sent = 0;
    for (int d = myconfig.showab ? 1 : 3; d <= 26; d++) {
        if (getalldrives(d) != 0)
            continue;
        memset(&fb, 0, sizeof fb);
        filldrvbuf(&fb, d);
        sendrecord(&fb, drivekind);
        sent++;
    }
    if (dosfindfirst(pattern, &h, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &fb) == NO_ERROR) {
        // A subdirectory's parent is listed once, under the name its "." had.
        if (strcmp(fb.name, ".") == 0)
            strcpy(fb.name, "..");
        sendrecord(&fb, dirkind);
        sent++;
        while (dosfindnext(h, &fb) == NO_ERROR) {
            if (strcmp(fb.name, "..") == 0)
                continue;
            sendrecord(&fb, dirkind);
            sent++;
        }
        dosfindclose(h);
    }
    uint32_t files = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
    if (dosfindfirst(pattern, &h, files, &fb) == NO_ERROR) {
        char kind[KINDLEN];
        do {
            filekind(fb.attr, kind);
            sendrecord(&fb, kind);
            sent++;
        } while (dosfindnext(h, &fb) == NO_ERROR);
        dosfindclose(h);
    }
    sendenddirlist();
    return sent;
}

void redirlist()
{
    getsenddirlist(locwpath, "*.*");
}
