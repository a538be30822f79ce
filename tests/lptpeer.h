// The far end of a virtual parallel cable, held by the test itself: a raw handle on
// the driver that has taken a free end of the port.
#pragma once

#include "link/link.h"
#include "os2/os2.h"
#include "port/port.h"

// A handle on QMPAR$ that has selected LPT n (control write 2009), or -1 when the
// driver can't be opened. Whether an end was free shows in the status record.
inline int lptpeer(int n)
{
    int h = -1;
    if (dosopen("QMPAR$", &h, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE))
        return -1;
    uint8_t buf[PAR_SELECT] = {};
    put16(buf, PAR_SELECT);
    put16(buf + 2, n);
    size_t put = 0;
    doswrite(h, buf, sizeof buf, &put);
    return h;
}
