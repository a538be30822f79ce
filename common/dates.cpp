// Dates as they travel between the systems: the last-write date and time unpacked
// into their bit fields, and packed back.
#include "common/common.h"
#include "os2/bytes.h"

static void unpack(uint16_t wdate, uint16_t wtime, int16_t date[3], int16_t time[3])
{
    date[0] = (int16_t)(wdate >> 9);
    date[1] = (int16_t)((wdate >> 5) & 0x0F);
    date[2] = (int16_t)(wdate & 0x1F);
    time[0] = (int16_t)(wtime >> 11);
    time[1] = (int16_t)((wtime >> 5) & 0x3F);
    time[2] = (int16_t)(wtime & 0x1F);
}

void cvtexpdate(const filestatus *fs, int16_t date[3], int16_t time[3])
{
    unpack(fs->wdate, fs->wtime, date, time);
}

void cvtexpfind(const findbuf *fb, int16_t date[3], int16_t time[3])
{
    unpack(fb->wdate, fb->wtime, date, time);
}

// Only the last write is carried; creation and access dates stay as they were.
void cvtcmpdate(filestatus *fs, const int16_t date[3], const int16_t time[3])
{
    fs->wdate = (uint16_t)(((date[0] & 0x7F) << 9) | ((date[1] & 0x0F) << 5) | (date[2] & 0x1F));
    fs->wtime = (uint16_t)(((time[0] & 0x1F) << 11) | ((time[1] & 0x3F) << 5) | (time[2] & 0x1F));
}

void putexpdate(uint8_t *b, const int16_t date[3], const int16_t time[3])
{
    for (int i = 0; i < 3; i++) {
        put16(b + 2 * i, date[i]);
        put16(b + 6 + 2 * i, time[i]);
    }
}

void putfsdate(uint8_t *b, const filestatus *fs)
{
    int16_t date[3], time[3];
    cvtexpdate(fs, date, time);
    putexpdate(b, date, time);
}

void getexpdate(const uint8_t *b, int16_t date[3], int16_t time[3])
{
    for (int i = 0; i < 3; i++) {
        date[i] = (int16_t)get16(b + 2 * i);
        time[i] = (int16_t)get16(b + 6 + 2 * i);
    }
}

// Both systems compare dates as decimal numbers built from the fields, unsigned, so a
// field out of its range orders the same way on either side.
int cmpexpdate(uint16_t wdate, uint16_t wtime, const int16_t date[3], const int16_t time[3])
{
    int16_t ld[3], lt[3];
    unpack(wdate, wtime, ld, lt);
    uint32_t l = (uint32_t)ld[0] * 10000u + (uint32_t)ld[1] * 100u + (uint32_t)ld[2];
    uint32_t r = (uint32_t)(uint16_t)date[0] * 10000u + (uint32_t)(uint16_t)date[1] * 100u +
                 (uint32_t)(uint16_t)date[2];
    if (l != r)
        return l > r ? 1 : -1;
    l = (uint32_t)lt[0] * 10000u + (uint32_t)lt[1] * 100u + (uint32_t)lt[2];
    r = (uint32_t)(uint16_t)time[0] * 10000u + (uint32_t)(uint16_t)time[1] * 100u +
        (uint32_t)(uint16_t)time[2];
    if (l != r)
        return l > r ? 1 : -1;
    return 0;
}
