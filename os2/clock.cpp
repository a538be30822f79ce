// Time: sleeps, the time of day, and the test time factor. The factor is applied
// here and nowhere else; the devices ask osscalems for their scaled waits.
#include "os2/os2int.h"

#include <cerrno>
#include <cstdlib>
#include <time.h>

static long long nowns(clockid_t c)
{
    return sysclockns(c);
}

// The moment the process started, on both clocks: a faster clock runs from here.
static const long long startreal = nowns(CLOCK_REALTIME);
static const long long startmono = nowns(CLOCK_MONOTONIC);

int ostimescale()
{
    static const int scale = [] {
        const char *e = getenv("QUILLOMAT_TIMESCALE");
        if (!e || !*e)
            return 1;
        char *end;
        long v = strtol(e, &end, 10);
        return (*end || v < 1 || v > 1000000) ? 1 : (int)v;
    }();
    return scale;
}

long osscalems(long ms)
{
    if (ms <= 0)
        return ms;
    long s = ostimescale();
    return (ms + s - 1) / s;
}

long long osnowms()
{
    return nowns(CLOCK_MONOTONIC) / 1000000LL;
}

uint32_t dosmscount()
{
    return (uint32_t)((nowns(CLOCK_MONOTONIC) - startmono) / 1000000LL * ostimescale());
}

unsigned long osunscaled(unsigned long ms)
{
    return ms * (unsigned long)ostimescale();
}

void dossleep(unsigned long ms)
{
    ostracesleep(ms);
    if (ms == 0) {
        sysyield();
        return;
    }
    syssleepuntil(CLOCK_MONOTONIC, nowns(CLOCK_MONOTONIC) + (long long)osscalems((long)ms) * 1000000LL);
}

int dosgetdatetime(datetime *dt)
{
    if (!dt)
        return ERROR_INVALID_PARAMETER;
    long long ns;
    int s = ostimescale();
    if (s == 1)
        ns = nowns(CLOCK_REALTIME);
    else
        ns = startreal + (nowns(CLOCK_MONOTONIC) - startmono) * s;
    time_t t = (time_t)(ns / 1000000000LL);
    struct tm tm;
    localtime_r(&t, &tm);
    dt->hours = (uint8_t)tm.tm_hour;
    dt->minutes = (uint8_t)tm.tm_min;
    dt->seconds = (uint8_t)tm.tm_sec;
    dt->hundredths = (uint8_t)((ns % 1000000000LL) / 10000000LL);
    dt->day = (uint8_t)tm.tm_mday;
    dt->month = (uint8_t)(tm.tm_mon + 1);
    dt->year = (uint16_t)(tm.tm_year + 1900);
    dt->timezone = (int16_t)(-tm.tm_gmtoff / 60);   // minutes west of UTC
    dt->weekday = (uint8_t)tm.tm_wday;
    return NO_ERROR;
}
