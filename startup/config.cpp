// QUILLMAT.CFG: the settings record, its 84 bytes on disk, and the log files that
// its modes ask for. The file is rewritten at every start, so a damaged or short one
// is normalised at once.
#include <cstdio>
#include <cstring>

#include "os2/bytes.h"
#include "os2/os2.h"
#include "startup/startup.h"

config myconfig;

// The named fields in file order, behind the two unused ones.
static int32_t config::*const named[] = {
    &config::xoff, &config::noext, &config::logmode, &config::errmode, &config::retrymode, &config::copytype,
    &config::copyeas, &config::copysubdirs, &config::idletime, &config::docompress,
    &config::pktsize, &config::autoretry, &config::doaverify, &config::turbomode,
    &config::autoconnect, &config::locdel, &config::remdel, &config::connport,
    &config::showab,
};
enum { NUNUSED = 2, NNAMED = sizeof named / sizeof named[0] };
static_assert(4 * (NUNUSED + NNAMED) == CFG_BYTES, "21 fields of 4 bytes");

void cfgencode(const config *c, uint8_t out[CFG_BYTES])
{
    for (int i = 0; i < NUNUSED; i++)
        put32(out + 4 * i, (uint32_t)c->unused[i]);
    for (int i = 0; i < NNAMED; i++)
        put32(out + 4 * (NUNUSED + i), (uint32_t)(c->*named[i]));
}

void cfgdecode(const uint8_t *in, int n, config *c)
{
    // A short file sets the bytes it holds; the rest reads as 0.
    uint8_t b[CFG_BYTES] = {0};
    if (n > CFG_BYTES)
        n = CFG_BYTES;
    if (n > 0)
        memcpy(b, in, (size_t)n);
    for (int i = 0; i < NUNUSED; i++)
        c->unused[i] = (int32_t)get32(b + 4 * i);
    for (int i = 0; i < NNAMED; i++)
        c->*named[i] = (int32_t)get32(b + 4 * (NUNUSED + i));
}

void initconfig()
{
    int32_t port = myconfig.connport;
    myconfig = config{};
    myconfig.logmode = 2;
    myconfig.errmode = 1;
    myconfig.retrymode = 1;
    myconfig.copytype = 1;
    myconfig.copyeas = 1;
    myconfig.copysubdirs = 1;
    myconfig.idletime = 0;
    myconfig.docompress = 1;
    myconfig.pktsize = 2;
    myconfig.autoretry = 1;
    myconfig.doaverify = 1;
    myconfig.turbomode = 1;
    myconfig.connport = port;
}

void setconfig()
{
    char path[PATHBUF];
    uint8_t b[CFG_BYTES];
    basefile(path, sizeof path, "QUILLMAT.CFG");
    cfgencode(&myconfig, b);
    // The record goes to a new file of its own and replaces the old one only when
    // whole: a full disk or a kill in the middle would otherwise leave a short file,
    // which the next start reads as settings of zero (no logs, no blast, no verify).
    // A file that can't be written leaves the record in memory in force.
    FILE *f = osfnew(path);
    if (!f)
        return;
    if (fwrite(b, 1, sizeof b, f) != sizeof b)
        fclose(f);
    else
        osfput(f);
}

void getconfig()
{
    char path[PATHBUF];
    basefile(path, sizeof path, "QUILLMAT.CFG");
    FILE *f = osfopen(path, "rb");
    if (f) {
        uint8_t b[CFG_BYTES];
        size_t n = fread(b, 1, sizeof b, f);
        fclose(f);
        cfgdecode(b, (int)n, &myconfig);
    } else {
        initconfig();
    }
    setconfig();
    errstrm1 = openlog("ERROR.LOG", myconfig.errmode, 1, 2);
    logopen();
}

void openretry()
{
    retrystrm1 = openlog("RETRY.QMB", myconfig.retrymode, 1, 2);
}
