// The framed transport between two programs of ours (XF_LINKX): once both ends have
// agreed on it at connection, every Packet travels as a message in one reliable,
// ordered byte stream per direction, cut into frames that fit what the line is seen to
// do, and only what was lost is sent again. The Packet layer above (sendpk, rcvpk, the
// blast, the commands) keeps its meaning; the original protocol's frames stay on the
// line only for connecting.
//
// Principles of operation
//  - A frame, on both links:
//      0  u16  kind << 12 | len        len: payload bytes, 0..LX_MAXPAYLOAD
//      2  u24  off                     DATA: stream offset of the first payload byte
//      5  u8   hcheck                  CRC-8 of bytes 0..4, seeded from the session
//      6  ...  payload
//      .  u8   sum                     payload + sum = 0 (mod 256)
//      .  u32  crc                     CRC-32 of everything before it, seeded from
//                                      the session and the direction
//    so that a frame is found again in a stream that lost bytes (the header check
//    picks the candidates, the CRC decides), frames of another connection or of our
//    own direction never pass, and a frame that lost one byte or had one byte changed
//    after its header is mended from its sum and checked by its CRC instead of being
//    sent again (on a line that loses one byte in a thousand, four frames in five of
//    those that are damaged have just one error).
//  - Each side numbers the bytes it sends from 0; DATA frames carry a range of them.
//    ACK frames carry the offset below which everything arrived, up to LX_SACKS ranges
//    received beyond it, the room left for more, and counts of the frames received
//    whole and mended. A range the receiver reports missing while a later one arrived,
//    or unanswered for a retransmission timeout, goes again, cut to the current frame
//    size (so a frame that was too long for the line is never repeated whole).
//  - The frame size on the serial link follows the byte error rate the sender sees
//    (mended frames count one error, lost ones two): the payload that carries the most
//    data per byte on the line for that rate, from LX_MINPAYLOAD up; on the parallel
//    cable frames are as long as a datagram may be.
//  - Messages ride in the byte stream: u8 type, u24 length, then the bytes. A Packet
//    is LXM_PACKET with its 12 header bytes (pkencode) and its data.
//  - The engine runs inside the calls of the thread that owns the link (no thread of
//    its own): every send, receive and wait first reads what arrived, answers and
//    retransmits, then writes what the pacing allows. Timers are in real time
//    (osnowms): the line's rate is real under the test time factor too.
//  - While it runs, the original protocol's connection request still counts: a new
//    Source's LO_CONNECT, seen among the bytes, lets the old operation go (the Target
//    side), and a Source that did not hear our connection reply gets it again.
//  - A side stopped by a signal sends BYE, so the other ends at once instead of
//    waiting out its retry limits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/link.h"

enum {
    LX_HDR = 6,               // frame header bytes
    LX_TRAILER = 5,           // sum and CRC
    LX_OVERHEAD = LX_HDR + LX_TRAILER,
    LX_MAXPAYLOAD = 4084,     // longest payload (12 bits of length)
    LX_MINPAYLOAD = 24,       // shortest payload the adaptation uses
    LX_PARPAYLOAD = 4084,     // payload on the parallel cable (a datagram holds 8192)
    LX_STARTPAYLOAD = 1024,   // serial: payload until the line has been seen
    LX_SACKS = 8,             // ranges an ACK reports beyond its offset
    LX_SENDBUF = 262144,      // bytes of the outgoing stream held until acknowledged
    LX_RCVWIN = 262144,       // bytes the receiver takes ahead of what it has read
    LX_MAXMSG = 65536,        // longest message accepted
    LX_MSGHDR = 4,            // u8 type, u24 length
    LX_KIND_DATA = 1,
    LX_KIND_ACK = 2,
    LX_KIND_BYE = 3,
    LXM_PACKET = 1,           // a Packet (pkencode's bytes)
    LXM_STREAM = 2,           // bytes of a tree stream (transfer/, target/)
};

// ---- state (written by the thread that owns the link) ----
extern int lxon;              // 1 while the transport carries the Packets
extern uint32_t lxsession;    // the connection's session value (Target's reply)
extern long long lxheard;     // osnowms of the last frame of ours that arrived
extern uint32_t lxheardmc;    // the same moment on the machine's clock (dosmscount), for
                              // the Target's patience, which the test time factor shortens
extern int lxbyeheard;        // 1 once the other end said BYE
extern int lxbroken;          // 1 when the other end sent what no message can be
extern unsigned long lxmended;   // frames mended from their sum (statistics)
extern unsigned long lxresent;   // bytes sent again (statistics)

// ---- frames (lxframe.cpp) ----
// Encodes a frame of kind with payload (len bytes) and off into out (LX_OVERHEAD +
// len bytes); dir 0 Source to Target, 1 the other way. The frame's length.
size_t lxencode(int kind, uint32_t off, const uint8_t *payload, size_t len, uint32_t session,
                int dir, uint8_t *out);
struct lxframe {
    int kind;
    uint32_t off;
    size_t len;
    const uint8_t *payload;   // into the caller's buffer (mended frames: into fix)
    int mended;               // 1 when one byte was restored or put right
};
// Looks for a frame of direction dir at the start of in (n bytes). LXF_FOUND with the
// frame in *f and *used the bytes it took (one less than its length when a byte was
// lost); LXF_MORE when more bytes could still make one; LXF_NONE when no frame starts
// here. quiet: no more bytes are coming soon (the line fell silent), so the last frame
// is judged on what there is. fix (LX_MAXPAYLOAD + LX_OVERHEAD bytes) holds a mended
// frame.
enum { LXF_NONE = 0, LXF_FOUND = 1, LXF_MORE = 2 };
// expect: the stream offset (low 24 bits) the receiver stands at; a DATA frame must
// lie near it, and other frames carry offset 0.
int lxfind(const uint8_t *in, size_t n, uint32_t session, int dir, uint32_t expect, int quiet,
           lxframe *f, size_t *used, uint8_t *fix);
// The payload that carries the most per byte on the line when each byte is lost or
// damaged with probability p, given that one error after the header is mended.
int lxbestpayload(double p);

// ---- the engine (lxpump.cpp, lxsend.cpp, lxrecv.cpp) ----
// Starts the transport for the connection just made (session from the reply; this
// end's direction from curmode); bytes the port's reader still holds are taken over.
void lxstart(uint32_t session);
void lxstop();                // back to the original protocol's frames (nothing sent)
// One round of work without waiting: read what arrived, acknowledge, retransmit,
// write what may go. 0, or 1 when the other end said BYE.
int lxpump();
// As lxpump, then waits up to ms for something to arrive or a timer; 0 or 1 as lxpump.
int lxwait(long ms);
// Queues one message (type, n bytes). 0; 1 when the send buffer has no room for it now
// (the caller pumps and tries again).
int lxput(int type, const uint8_t *b, size_t n);
// The next whole message: its type, its bytes into b (max bytes), *n its length.
// 0 none yet; 1 taken. A message longer than max is an error of the other end: it is
// skipped and counted as lost.
int lxget(int *type, uint8_t *b, size_t max, size_t *n);
size_t lxroom();              // bytes lxput takes now
size_t lxunsent();            // bytes queued that have not been sent once yet
uint64_t lxqueued();          // bytes of this side's stream queued since the start
uint64_t lxacked();           // of them, those the other end has acknowledged
int lxidle();                 // 1 when everything sent has been acknowledged
// Sends BYE a few times, so that the other end learns at once that we stop.
void lxbye();
// ms since the other end was last heard (0 while the transport is off).
long lxquietms();

// ---- Packets over it (lxpk.cpp): sendpk and rcvpk in transport mode ----
// Whether a wait on the transport is to end, as rcvpk's waits end: on the Source it
// ends the program itself on a lost or stopped Target (and winds down on a stop
// signal), and returns 0; on the Target it returns 1 with cutoff set.
int lxends();
int lxsendpk(Packet *p);
int lxsendonce(Packet *p);    // sendonce: queued and pumped once, never waited for (0, or 1)
// once: return 1 after one read timeout without a Packet (the Target's rcvpkonce).
int lxrcvpk(Packet *p, int once);
// Waits up to ms (real time) for a Packet of cmd, the others passed over: 0 when it
// came, 1 when not (or the other end said BYE).
int lxawait(int cmd, long ms);
