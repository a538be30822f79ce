// A COM port opened through the handle calls as the program opens it: exclusive,
// then baud and 8N1. Each test sets the DCB it needs on top.
#pragma once

#include <cstdint>

#include "os2/os2.h"

static inline int comopen(const char *name, int baud, int *h)
{
    int rc = dosopen(name, h, OPEN_ACTION_OPEN_IF_EXISTS,
                     OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE);
    if (rc != NO_ERROR)
        return rc;
    uint8_t rate[2] = {(uint8_t)baud, (uint8_t)(baud >> 8)};
    dosdevioctl(*h, 1, 0x41, rate, 2, nullptr, 0, nullptr);
    uint8_t line[3] = {8, 0, 0};
    dosdevioctl(*h, 1, 0x42, line, 3, nullptr, 0, nullptr);
    return NO_ERROR;
}
