// The CRC that protects every Packet on the serial link and the file check values:
// the CCITT polynomial, most significant bit first, register from 0, no 16 zero
// bits appended. CRC-16/XMODEM of a string is this CRC of the string followed by
// two zero bytes, so a standard XMODEM routine does not give the same values.
#include <array>

#include "link/link.h"

// One step as the wire's definition gives it: shift the 24-bit value R*256 + b left
// eight times, dividing by the polynomial (0x11021, here aligned to bit 24) whenever
// a bit reaches bit 24.
static constexpr uint16_t crcstep(uint16_t reg, uint8_t b)
{
    uint32_t x = ((uint32_t)reg << 8) | b;
    for (int i = 0; i < 8; i++) {
        x <<= 1;
        if (x & 0x1000000u)
            x ^= 0x1102100u;
    }
    return (uint16_t)((x >> 8) & 0xFFFF);
}

// The register's high byte shifted out through the polynomial; its low byte and the
// new byte are below the polynomial's degree and pass unchanged.
static constexpr std::array<uint16_t, 256> crctable()
{
    std::array<uint16_t, 256> t{};
    for (int h = 0; h < 256; h++)
        t[h] = crcstep((uint16_t)(h << 8), 0);
    return t;
}
static constexpr std::array<uint16_t, 256> table = crctable();

uint16_t incrc_clear()
{
    return 0;
}

uint16_t incrc_update(uint16_t reg, uint8_t b)
{
    return (uint16_t)(table[reg >> 8] ^ (uint16_t)((reg << 8) | b));
}

uint16_t crcbytes(uint16_t reg, const uint8_t *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        reg = (uint16_t)(table[reg >> 8] ^ (uint16_t)((reg << 8) | b[i]));
    return reg;
}

// n zero bytes at once: a zero byte moves the register by a linear map, so n of them
// are its nth power (a hole in a file costs no pass over it).
static uint16_t apply(const uint16_t m[16], uint16_t v)
{
    uint16_t r = 0;
    for (int i = 0; v; i++, v = (uint16_t)(v >> 1))
        if (v & 1)
            r ^= m[i];
    return r;
}

uint16_t crczeros(uint16_t reg, uint64_t n)
{
    uint16_t m[16], sq[16];
    for (int i = 0; i < 16; i++)
        m[i] = incrc_update((uint16_t)(1u << i), 0);
    for (; n; n >>= 1) {
        if (n & 1)
            reg = apply(m, reg);
        for (int i = 0; i < 16; i++)
            sq[i] = apply(m, m[i]);
        for (int i = 0; i < 16; i++)
            m[i] = sq[i];
    }
    return reg;
}
