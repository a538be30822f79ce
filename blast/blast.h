// Chunk buffers and the compressor interface, the machinery both systems'
// blast send and receive are built on.
//
// A chunk record is an unsigned 16-bit length followed by that many bytes. The
// sender reads up to one chunk of a file into its buffers, sums it, maybe compresses
// it and hands it out piece by piece; the receiver gathers the pieces in xcoutbuf1
// , checks the sum (after expanding) and only then writes the chunk.
// On the Source only the transfer thread touches these; on the Target only the loop.
#pragma once

#include <cstdint>

#include "link/link.h"
#include "os2/os2.h"

// ---- sizes ----
enum {
    CHUNKREC = CMP_MAXOUT,   // a chunk record after compression: length word + bytes
    CHUNKMAX = CMP_MAXIN,    // most bytes of a chunk before compression
    CHUNKRAW = 20484,     // a record of CHUNKMAX bytes, with room to spare
    CHUNKPIECES = 20,     // pieces of a chunk
    CHUNKPIECES51 = 8,    // ... to a Target of type MACHINE_OLD (window of 10)
    FASTPIECE_MAX = 1024, // fast mode: piece size on a clean line (bytes)
    FASTPIECE_MIN = 256,  // ... and under damage
    FASTGROW_CHUNKS = 4,  // clean chunks in a row before the pieces grow again
    FASTMAXPIECES = 40,   // most pieces of one chunk in fast mode
    WIN_FAST = 100,       // the window fast mode needs (a MACHINE_OLD peer has 10)
    CMPMARK = 56562,      // length word put in an output record before a conversion
    BLASTLONGEVERY = 48,  // chunks between two long pauses of a blast (BLASTLONG_MS)
    BADCHUNKMAX = 20,     // rejections of one chunk in a row before the Source gives up
    VERDICTWAITMAX = 200, // receives without a verdict before the Source gives up
    FETCHJUNKMAX = 200,   // unexpected answers in a row during a fetch
};

// ---- sender side (written by fillabuf, refillabuf, getabuf) ----
extern uint8_t xbuf1[CHUNKREC];    // the chunk as it goes on the link
extern uint8_t xcbuf1[CHUNKRAW];   // the chunk as read, when it is to be compressed
extern int buf1cnt;      // end index of the bytes to send in xbuf1 (length + 2); 0 at end
extern int buf1idx;      // index of the next byte to send; 2 after a refill
extern int thepsize;     // piece size (bytes) used by getabuf
// Fast mode: the piece size the line allows now (bytes, 256..1024), adapted by
// fillabuf from the Packets sent again for the chunk before; the sending side's only.
extern int fastpiece;
// 1 when the last fillabuf ended the file early because the read or the compressor
// failed (the copy would be short), else 0. Written by fillabuf.
extern int chunkerr;

// ---- receiver side ----
extern uint8_t xcoutbuf1[CHUNKREC];  // pieces of one received chunk behind a length word
extern int nbsub;       // gathering offset into xcoutbuf1; 2 when a chunk starts
extern uint32_t tchunkchk;  // checksum of the current chunk (announced or computed)
extern uint8_t tempoutbuf[CHUNKRAW];  // the expanded chunk
// 1 when a piece did not fit xcoutbuf1 since the chunk started; the chunk then fails
// its check. Written by storeapkt and the gatherers, cleared by the chunk writers.
extern int chunkover;
// 1 when the last chunk write failed for want of room (a full disk, a quota, a file
// size limit), else 0: a copy cut off then is not kept, as it holds the room the next
// try needs. Written by the chunk writer.
extern int chunkfull;

// ---- compressor (CMPRSDV$) ----
extern int cmphand;      // open handle, or -1; written by opencompress

// ---- chunk operations ----
// Results of the chunk loader and the piece routines besides 0.
enum {
    CHUNK_LAST = 5,    // getabuf, resendfiledata: the piece ended its chunk
    CHUNK_EOF = 6,     // fillabuf: the file has ended (sendfile closed)
    PIECE_EMPTY = 83,  // storeapkt: the piece carried no data
};
int fillabuf();                    // 0 chunk ready, CHUNK_EOF
void closesend();                  // closes sendfile (when open) and empties xbuf1
void refillabuf();                 // the same chunk again from its first piece
int getabuf(Packet *pk);           // next piece into pk; CHUNK_LAST when it ends the chunk
void crcachunk(const uint8_t *rec, uint32_t *sum);   // byte sum of a record, mod 65536
// Appends n bytes of a piece to xcoutbuf1: 0, or 1 when they don't fit (chunkover set).
int gatherpiece(const uint8_t *data, int n);
int storeapkt(const Packet *pk);   // PIECE_EMPTY, 0 when it didn't fit, else the bytes stored
// Closes the gathered chunk (its length word), checks and writes it, and starts the
// next: 0 written, 1 failed its check or the write (nothing written).
int writeachunk();
int xdoputbuf();                   // 0 written, 1 failed the check (nothing written)
int xnodputbuf();
// 1 when the chunks of this side travel compressed (sender) / arrive compressed.
int sendcompressed();
int rcvcompressed();

int opencompress();                // 0 open, 1 not
int doanycompress(const uint8_t *in, uint8_t *out);     // records; 0, or 1 refused
int doanydecompress(const uint8_t *in, uint8_t *out);   // out holds CHUNKRAW bytes
