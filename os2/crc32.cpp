// The 32-bit CRC (the reflected 0xEDB88320 polynomial, as in zip files): strong enough
// to tell a kept part of a file from another file's bytes, which the link's 16-bit CRC
// is not meant for. Chained: the value of the bytes so far goes in, the value with
// these bytes behind them comes out; 0 starts.
#include "os2/os2.h"

static uint32_t table[256];

static void maketable()
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        table[i] = c;
    }
}

uint32_t crc32add(uint32_t crc, const uint8_t *b, size_t n)
{
    // Built once, on first use; a static's start is safe under threads.
    static const int ready = (maketable(), 1);
    (void)ready;
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++)
        c = table[(c ^ b[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A run of zero bytes moves the register by a fixed linear map (the table is linear and
// the inversions cancel inside), so n of them are that map to the nth power, taken by
// squaring: a hole of gigabytes costs some two thousand steps, not a pass over it.
static uint32_t apply(const uint32_t m[32], uint32_t v)
{
    uint32_t r = 0;
    for (int i = 0; v; i++, v >>= 1)
        if (v & 1)
            r ^= m[i];
    return r;
}

uint32_t crc32zeros(uint32_t crc, uint64_t n)
{
    static const int ready = (maketable(), 1);
    (void)ready;
    uint32_t m[32], sq[32];
    for (int i = 0; i < 32; i++) {
        uint32_t c = 1u << i;
        m[i] = table[c & 0xFF] ^ (c >> 8);   // one zero byte
    }
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (; n; n >>= 1) {
        if (n & 1)
            c = apply(m, c);
        for (int i = 0; i < 32; i++)
            sq[i] = apply(m, m[i]);
        for (int i = 0; i < 32; i++)
            m[i] = sq[i];
    }
    return c ^ 0xFFFFFFFFu;
}
