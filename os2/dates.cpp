// Packed FAT dates and times, the form every date of the protocol takes: two-second
// units in local time, years 1980 to 2107 only.
#include "os2/os2int.h"

// Turns a time_t into packed date and time words and back, and builds a filestatus from a stat
// result. osfillstatus packs the modification time with ospackdate and gets the attribute word
// from osattrword.
enum {
    FAT_FIRSTYEAR = 1980,
    FAT_LASTYEAR = 2107,
    CLUSTER = 4096,          // allocation unit reported for a file
};
static const uint32_t BIGFILE = 0x80000000u;   // 2 GiB: beyond the 32-bit size fields

void ospackdate(time_t t, uint16_t *date, uint16_t *time)
{
    struct tm tm;
    // A failed conversion picks a year outside the range, 0 or 11899, so one of the clamps below
    // returns before the unset fields of tm are read.
    if (!localtime_r(&t, &tm))
        tm.tm_year = t < 0 ? -1900 : 9999;
    int year = tm.tm_year + 1900;
    if (year < FAT_FIRSTYEAR) {
        *date = (uint16_t)((0 << 9) | (1 << 5) | 1);
        *time = 0;
        return;
    }
    // Later years clamp to 31 December 2107, 23:59:58; the seconds field holds 29 two-second
    // units.
    if (year > FAT_LASTYEAR) {
        *date = (uint16_t)(((FAT_LASTYEAR - FAT_FIRSTYEAR) << 9) | (12 << 5) | 31);
        *time = (uint16_t)((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = (uint16_t)(((year - FAT_FIRSTYEAR) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = (uint16_t)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

time_t osunpackdate(uint16_t date, uint16_t time)
{
    struct tm tm = {};
    tm.tm_year = FAT_FIRSTYEAR - 1900 + (date >> 9);
    // A zero month or day is not refused: mktime normalizes it, so date 0 becomes 30 November
    // 1979.
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    // Lets mktime work out whether daylight saving applies; the initializer's 0 would declare
    // standard time.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

void osfillstatus(int fd, const struct stat *st, filestatus *fs)
{
    uint16_t d, t;
    ospackdate(st->st_mtim.tv_sec, &d, &t);
    fs->cdate = fs->adate = fs->wdate = d;
    fs->ctime = fs->atime = fs->wtime = t;
    if (S_ISDIR(st->st_mode)) {
        fs->size = fs->alloc = 0;
    } else if ((unsigned long long)st->st_size >= BIGFILE) {
        fs->size = fs->alloc = OS_BIGSIZE;
    } else {
        fs->size = (uint32_t)st->st_size;
        // Rounds up to whole clusters: 0 stays 0, 1 gives 4096, 4097 gives 8192.
        fs->alloc = (uint32_t)(((unsigned long long)st->st_size + CLUSTER - 1) / CLUSTER * CLUSTER);
    }
    fs->attr = osattrword(fd, st);
}
