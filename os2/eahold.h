// The hold file of eautil: all extended attributes of one file or directory as one
// opaque byte string, so the program can carry them over the link and join them to the
// copy on the other machine.
//
// Layout (little-endian, no gaps):
//   0  4 bytes  magic "QMEA"
//   4  uint16   version (EAHOLD_VERSION)
//   6  uint32   count of entries
//  10  entries: uint16 name length, the name's bytes (no NUL), uint32 value length,
//               the value's bytes
//  end uint32   CRC-32 (IEEE) of every byte before it
// Names are the attribute names without Linux's "user." namespace prefix.
// A hold file of 0 bytes means "no attributes".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum {
    EAHOLD_VERSION = 1,
    EAHOLD_HDRLEN = 10,          // magic, version, count
    EAHOLD_MAXNAME = 250,        // "user." plus the name must fit Linux's 255 bytes
    EAHOLD_MAXVALUE = 65536,     // largest value Linux's attribute calls carry
    EAHOLD_MAXFILE = 64 << 20,   // largest hold file eautil reads, bytes
};

// Result codes of eaencode and eadecode (0 is success).
enum {
    EAHOLD_SHORT = 1,       // the bytes end inside a field: truncated
    EAHOLD_BADMAGIC = 2,    // not a hold file
    EAHOLD_BADVERSION = 3,  // a hold file of a version we don't know
    EAHOLD_BADENTRY = 4,    // a name or value length out of range, or a NUL in a name
    EAHOLD_TRAILING = 5,    // bytes left over behind the check value
    EAHOLD_BADSUM = 6,      // the check value doesn't match: damaged
};

struct eaentry {
    std::string name;            // without "user."
    std::vector<uint8_t> value;
};

// Appends the hold file of eas to out (cleared first). 0, or EAHOLD_BADENTRY when a
// name is empty, too long or holds a NUL, or a value is too long; out is then empty.
int eaencode(const std::vector<eaentry> &eas, std::vector<uint8_t> &out);
// Decodes n bytes of a hold file into eas (cleared first). 0 bytes decode to no
// entries. On failure eas is left empty and the code says why.
int eadecode(const uint8_t *b, size_t n, std::vector<eaentry> &eas);
// One line of text for a result code; never NULL.
const char *eaholdtext(int rc);

// CRC-32 (IEEE 802.3, reflected, init and final XOR 0xFFFFFFFF) of n bytes.
uint32_t eacrc32(const uint8_t *b, size_t n);
