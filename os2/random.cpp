// Random bytes from the kernel, for values another program must not guess.
#include "os2/os2int.h"

int osrandom(void *buf, size_t n)
{
    return sysrandom(buf, n) == 0 ? 0 : 1;
}
