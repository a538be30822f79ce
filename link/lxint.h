// Inside the transport: what its files share. Nothing outside link/lx*.cpp includes
// this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/lx.h"

enum {
    LX_SERIALMAX = 2048,      // longest payload on the serial link: a frame that takes a
                              // third of a second at HI already holds up the answers
    LXACK_FIXED = 9,          // ACK payload before its ranges: cum u24, room u24,
                              // frames mended u16, ranges u8; then per range: start
                              // u24, end u24
};

// ---- sending half (lxsend.cpp) ----
void lxsendreset();
int lxqueue(const uint8_t *b, size_t n);   // 0 queued, 1 no room
// The next DATA frame's range (a range due again first, then new bytes the other end
// has room for): 1 with its offset and bytes in out (n of them), 0 when nothing may go.
int lxnextdata(long long now, uint64_t *off, uint8_t *out, size_t *n);
void lxtakeack(const uint8_t *p, size_t n, long long now);   // an ACK's payload
// The range at off (written by lxnextdata) did not go out after all: due again.
void lxunsent(uint64_t off);
long lxrto();               // ms before an unanswered range goes again
int lxpayload();            // bytes a DATA frame carries now

// ---- receiving half (lxrecv.cpp) ----
void lxrecvreset();
// A DATA frame's range; 1 when it arrived out of order (the ACK is due at once).
int lxtakedata(uint32_t off24, const uint8_t *b, size_t n, int mended);
// The ACK's payload into out (room for LXACK_FIXED + 6 * LX_SACKS); its length.
size_t lxmakeack(uint8_t *out);
uint32_t lxexpect();        // the offset expected next, low 24 bits

// ---- the line (lxpump.cpp) ----
int lxparallel();           // 1 on the parallel cable
// ms the line takes for n bytes (0 on the parallel cable).
double lxlinems(size_t n);
