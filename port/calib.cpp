// The processor-speed calibration the parallel driver's timing is derived from:
// how many rounds of mydelay calls fit in one second of the time of day.
#include "os2/os2.h"
#include "port/port.h"

enum {
    CALIB_HUNDREDTHS = 100,   // one second, in the clock's hundredths
    MINUTE_HUNDREDTHS = 6000, // added when the minute turned during the count
    OUTDEL_PER = 20,          // output delay = half the count / 20
};

int initrloop, initsloop, inittmrout, inittmrin, initoutdel, msdelcnt;

static int hundredths()
{
    datetime dt;
    dosgetdatetime(&dt);
    return dt.seconds * 100 + dt.hundredths;
}

void timeoneagain()
{
    int start = hundredths();
    int count = CALIB_ROUNDS;
    for (int i = 0; i < CALIB_ROUNDS; i++) {
        for (int k = 0; k < CALIB_CALLS; k++)
            mydelay();
        if (i % CALIB_EVERY != 0)
            continue;
        int d = hundredths() - start;
        if (d < 0)
            d += MINUTE_HUNDREDTHS;
        if (d > CALIB_HUNDREDTHS) {
            count = i;
            break;
        }
    }
    if (count == 0)
        count = 1;
    msdelcnt = count / 2;
    initrloop = initsloop = msdelcnt;
    inittmrout = PAR_TMROUT;
    inittmrin = PAR_TMRIN;
    initoutdel = msdelcnt / OUTDEL_PER;
    if (initoutdel < 1)
        initoutdel = 1;
    if (initoutdel > OUTDEL_MAX)
        initoutdel = OUTDEL_MAX;
}
