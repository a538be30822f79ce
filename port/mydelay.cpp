// The unit of the parallel driver's calibration, kept in a file of its own so that
// no compiler can see through it and drop the calls.
#include "port/port.h"

void mydelay()
{
    asm volatile("" ::: "memory");
}
