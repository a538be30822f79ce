// Control writes to the parallel driver: a write whose length is the control code,
// the code in the first word and the parameters after it, zeros in the rest. Data
// Packets are never longer than 1038 bytes, which is how the driver tells them
// apart.
#include <cstring>

#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

enum { CTL_MAXLEN = PAR_SELECT };   // the longest control write

// buf must hold code bytes; words after the code are put in order.
static int ctlwrite(uint8_t *buf, int code, const int *words, int n)
{
    if (parhand < 0)
        return ERROR_INVALID_HANDLE;
    memset(buf, 0, (size_t)code);
    put16(buf, code);
    for (int i = 0; i < n; i++)
        put16(buf + 2 + 2 * i, words[i]);
    size_t put = 0;
    return doswrite(parhand, buf, (size_t)code, &put);
}

int setdel(int delay)
{
    uint8_t buf[CTL_MAXLEN];
    int w[1] = {delay};
    return ctlwrite(buf, PAR_SETDELAY, w, 1);
}

int setackmode(int tmrout, int tmrin, int rloop, int sloop)
{
    uint8_t buf[CTL_MAXLEN];
    int w[4] = {tmrout, tmrin, rloop, sloop};
    return ctlwrite(buf, PAR_ACKMODE, w, 4);
}

int setblastmode(int tmrout, int tmrin)
{
    uint8_t buf[CTL_MAXLEN];
    int w[2] = {tmrout, tmrin};
    return ctlwrite(buf, PAR_BLASTMODE, w, 2);
}

int reopenit()
{
    uint8_t buf[CTL_MAXLEN];
    int w[1] = {selectedlpt};
    return ctlwrite(buf, PAR_SELECT, w, 1);
}

int getdrvstats(uint8_t rec[PAR_STATBYTES])
{
    uint8_t buf[CTL_MAXLEN];
    memset(buf, 0, PAR_STATBYTES);   // a closed device reports nothing present
    int rc = ctlwrite(buf, PAR_DRVSTATS, nullptr, 0);
    memcpy(rec, buf, PAR_STATBYTES);
    return rc;
}

int chkbadlpt(const uint8_t rec[PAR_STATBYTES])
{
    if (selectedlpt < 1 || selectedlpt > 3)
        return 1;
    return get16(rec + 6 + 2 * selectedlpt) == 0 ? 1 : 0;
}
