// The unit of the parallel driver's calibration. An empty function would be dropped,
// calls and all, by the optimiser; the empty asm statement with its memory clobber
// is what keeps every call a real one.
#include "port/port.h"

void mydelay()
{
    asm volatile("" ::: "memory");
}
