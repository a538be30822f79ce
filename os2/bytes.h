// Little-endian fields at an offset of a byte buffer: how every record this program
// writes (the wire, the devices, the configuration, the attribute entry) lays out its
// numbers, field by field.
#pragma once

#include <cstdint>

// Writes the low 16 bits of v at b, low byte first.
inline void put16(uint8_t *b, int v) { b[0] = (uint8_t)v; b[1] = (uint8_t)(v >> 8); }
// Writes v at b, low byte first.
inline void put32(uint8_t *b, uint32_t v)
{
    b[0] = (uint8_t)v; b[1] = (uint8_t)(v >> 8); b[2] = (uint8_t)(v >> 16); b[3] = (uint8_t)(v >> 24);
}
// The 16-bit value at b, low byte first.
inline uint16_t get16(const uint8_t *b) { return (uint16_t)(b[0] | (b[1] << 8)); }
// The 32-bit value at b, low byte first.
inline uint32_t get32(const uint8_t *b)
{
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}
