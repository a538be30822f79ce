// A compressed stream for the tree stream between two programs of ours: one zstd
// context over everything a side sends in a group, so that each file is compressed
// with its neighbours as context (a small text file costs a fraction of what it costs
// alone). The window is kept at 1 MiB, with match tables to fit: level 19 then needs
// some 6 MiB instead of the 90 MiB of its defaults, and a tree of small files loses
// nothing by it.
#include "os2/os2int.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <zstd.h>

enum {
    ZS_WINDOWLOG = 20,
    ZS_HASHLOG = 18,
    ZS_CHAINLOG = 19,
    ZS_OUTSTEP = 16384,   // output grows by this much at a time
};

struct oszs {
    ZSTD_CCtx *c;
    ZSTD_DCtx *d;
};

int oszavailable()
{
    std::string marker = std::string(osprefix()) + "/nocompress";
    struct stat st;
    return syslstat(marker.c_str(), &st) != 0;
}

oszs *oszcnew(int level)
{
    oszs *z = (oszs *)calloc(1, sizeof *z);
    if (!z || !(z->c = ZSTD_createCCtx())) {
        free(z);
        return nullptr;
    }
    ZSTD_CCtx_setParameter(z->c, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(z->c, ZSTD_c_windowLog, ZS_WINDOWLOG);
    if (level >= 10) {
        ZSTD_CCtx_setParameter(z->c, ZSTD_c_hashLog, ZS_HASHLOG);
        ZSTD_CCtx_setParameter(z->c, ZSTD_c_chainLog, ZS_CHAINLOG);
    }
    return z;
}

oszs *oszdnew()
{
    oszs *z = (oszs *)calloc(1, sizeof *z);
    if (!z || !(z->d = ZSTD_createDCtx())) {
        free(z);
        return nullptr;
    }
    ZSTD_DCtx_setParameter(z->d, ZSTD_d_windowLogMax, ZS_WINDOWLOG);
    return z;
}

void oszfree(oszs *z)
{
    if (!z)
        return;
    ZSTD_freeCCtx(z->c);
    ZSTD_freeDCtx(z->d);
    free(z);
}

int oszcput(oszs *z, const void *in, size_t n, int flush, std::string *out)
{
    ZSTD_inBuffer ib = {in, n, 0};
    ZSTD_EndDirective mode = flush ? ZSTD_e_flush : ZSTD_e_continue;
    for (;;) {
        size_t at = out->size();
        out->resize(at + ZS_OUTSTEP);
        ZSTD_outBuffer ob = {&(*out)[0] + at, ZS_OUTSTEP, 0};
        size_t left = ZSTD_compressStream2(z->c, &ob, &ib, mode);
        out->resize(at + ob.pos);
        if (ZSTD_isError(left))
            return 1;
        // Done once the input is taken and, when flushing, nothing is left inside.
        if (ib.pos == ib.size && (!flush || left == 0))
            return 0;
    }
}

int oszdput(oszs *z, const void *in, size_t n, std::string *out)
{
    ZSTD_inBuffer ib = {in, n, 0};
    for (;;) {
        size_t at = out->size();
        out->resize(at + ZS_OUTSTEP);
        ZSTD_outBuffer ob = {&(*out)[0] + at, ZS_OUTSTEP, 0};
        size_t r = ZSTD_decompressStream(z->d, &ob, &ib);
        out->resize(at + ob.pos);
        if (ZSTD_isError(r))
            return 1;
        if (ib.pos == ib.size && ob.pos < ZS_OUTSTEP)
            return 0;
    }
}

double oszratio(const void *in, size_t n)
{
    if (n == 0)
        return 1;
    size_t cap = ZSTD_compressBound(n);
    void *out = malloc(cap);
    if (!out)
        return 1;
    size_t r = ZSTD_compress(out, cap, in, n, 1);
    free(out);
    return ZSTD_isError(r) ? 1 : (double)r / (double)n;
}
