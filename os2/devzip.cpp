// CMPRSDV$, the compressor, done in the process with zstd. A chunk is at most
// 20480 bytes before compression and its record at most 35000 after; output is
// built in a scratch buffer so a refused call leaves the caller's record alone.
//
// Level 1: on one core it compresses a 20 KiB chunk of text in well under a
// millisecond, far quicker than any cable carries it, and higher levels buy a few
// per cent of ratio for several times the time. Random data comes out a few bytes
// longer than it went in (zstd stores such a block raw), well inside the record.
#include "os2/dev.h"
#include "link/link.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <zstd.h>

int zipopen(devent *e)
{
    std::string marker = std::string(osprefix()) + "/nocompress";
    struct stat st;
    if (syslstat(marker.c_str(), &st) == 0)
        return ERROR_FILE_NOT_FOUND;  // the driver is not installed on this machine
    e->cctx = ZSTD_createCCtx();
    e->dctx = ZSTD_createDCtx();
    e->scratch = (uint8_t *)malloc(CMP_MAXOUT);
    if (!e->cctx || !e->dctx || !e->scratch) {
        zipclose(e);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return NO_ERROR;
}

int zipclose(devent *e)
{
    ZSTD_freeCCtx((ZSTD_CCtx *)e->cctx);
    ZSTD_freeDCtx((ZSTD_DCtx *)e->dctx);
    free(e->scratch);
    e->cctx = e->dctx = nullptr;
    e->scratch = nullptr;
    return NO_ERROR;
}

int zipioctl(devent *e, int function, void *parm, size_t parmlen, void *data,
             size_t datamax, size_t *datalen)
{
    if (function != CMP_COMPRESS && function != CMP_DECOMPRESS)
        return ERROR_INVALID_PARAMETER;
    if ((!parm && parmlen) || !data || datamax < 2)
        return ERROR_INVALID_PARAMETER;
    size_t room = (datamax < (size_t)CMP_MAXOUT ? datamax : (size_t)CMP_MAXOUT) - 2;
    size_t out;
    if (function == CMP_COMPRESS) {
        if (parmlen > CMP_MAXIN)
            return ERROR_INVALID_PARAMETER;
        out = ZSTD_compressCCtx((ZSTD_CCtx *)e->cctx, e->scratch, room, parm, parmlen,
                                CMP_LEVEL);
    } else {
        // Bounded by the largest chunk: a damaged or hostile stream can't make more.
        size_t cap = room < (size_t)CMP_MAXIN ? room : (size_t)CMP_MAXIN;
        out = ZSTD_decompressDCtx((ZSTD_DCtx *)e->dctx, e->scratch, cap, parm, parmlen);
    }
    if (ZSTD_isError(out) || out > room)
        return ERROR_INVALID_PARAMETER;
    uint8_t *rec = (uint8_t *)data;
    put16(rec, (int)out);
    memcpy(rec + 2, e->scratch, out);
    if (datalen)
        *datalen = out + 2;
    return NO_ERROR;
}
