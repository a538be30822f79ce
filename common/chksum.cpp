// The check values of a file, computed alike on both systems for verification: the
// link CRC over all its bytes and their byte sum.
#include <cstdio>

#include "common/common.h"
#include "link/link.h"
#include "os2/os2.h"

uint16_t locrc, lochk, recrc, rechk;

int chksumafile(const char *path, uint16_t *crc, uint16_t *chk)
{
    *crc = 0;
    *chk = 0;
    FILE *f = osfopen(path, "rb");
    if (!f)
        return 1;
    uint16_t c = incrc_clear(), s = 0;
    uint8_t block[VERIFYBLOCK];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) {
        c = crcbytes(c, block, n);
        for (size_t i = 0; i < n; i++)
            s = (uint16_t)(s + block[i]);
    }
    fclose(f);
    *crc = c;
    *chk = s;
    return 0;
}
