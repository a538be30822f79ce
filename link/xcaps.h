// Extensions between two programs of this project, and the exchange at connection
// that agrees on them. With any other peer nothing of this reaches the line.
//
// How the exchange travels:
//  - A Source of ours marks its connection request LO_CONNECT: its seqnum is
//    XC_MARK and its ackseq holds the feature bits it offers (bits 0-7). The
//    original protocol sends these two header bytes as 0 and its Target never reads
//    them: a connection Packet is never sequenced, and once connected the receive
//    layer drops cmd 31 before it looks at a sequence number. Data, length, parm and
//    seqmark of the request stay as they were.
//  - A Target of ours that finds the mark answers with the reply's three bytes and
//    XC_EXTBYTES more: XC_MARK, its exchange version, and the agreed feature bits
//    (int32, little-endian): those the Source offered and it has itself. A request
//    without the mark gets the original three-byte reply.
//    From version 2 on, XC_SESSIONBYTES more follow: a random value of the Target's
//    that seeds the transport's frames of this connection (XF_LINKX), so that no frame
//    of an earlier connection, or of another Source on the same line, passes.
//  - The Source takes a reply carrying those bytes as the answer of a program of
//    ours; any other reply leaves every extension off.
// Both ends thus hold the same xfeat before the first command. noext in QUILLMAT.CFG
// switches it all off on the end that sets it: a Source then sends no mark, a Target
// ignores one, and both ends speak the original protocol.
//
// A new feature: a bit below, added to XF_ALL, a name in xcaps.cpp's table, and
// xhas(XF_…) wherever it changes what goes on the line.
#pragma once

#include <cstdint>

#include "link/link.h"

enum {
    XC_MARK = 0xC7,       // seqnum of a marked request, byte 3 of an extended reply
    XC_VERSION = 2,       // of this exchange; a reply carries its sender's
    XC_EXTBYTES = 6,      // reply bytes behind the original three
    XC_SESSIONBYTES = 4,  // from version 2: the session value behind them
    XF_ZSTD = 1 << 0,     // chunks may travel compressed with zstd
    XF_FAST = 1 << 1,     // fast mode: no pauses for an OS/2 machine's sake, pieces
                          // that fit the line, prompt recovery (link/fast.cpp)
    XF_PARMPIECES = 1 << 2,   // the group's parameter record goes in PARMPIECE-byte
                              // pieces, each acknowledged (parm: offset + 1)
    XF_OUTCOME = 1 << 3,      // the answer to a file's end comes after the copy is in
                              // place, and its parm says whether it is (END_*)
    XF_RESUME = 1 << 4,       // a file cut off goes on where it stopped: kept copies
                              // (common/keepcopy.cpp), LO_RESUMEASK, LO_RESUMESTART,
                              // LO_RCVFILEAT
    XF_LINKX = 1 << 5,        // the framed transport carries every Packet (link/lx.h)
    XF_TREE = 1 << 6,         // a group travels as one tree stream each way, names and
                              // metadata exact (LO_TREE, blast/tree.h); needs XF_LINKX
    XF_ALL = XF_ZSTD | XF_FAST | XF_PARMPIECES | XF_OUTCOME | XF_RESUME | XF_LINKX | XF_TREE,
    XF_NEEDSESSION = XF_LINKX | XF_TREE,   // features that need the session value
    PARMPIECE = 64,       // bytes of the parameter record per piece: 76 on the line,
                          // which arrive whole about half the time at 1% byte loss
    END_COMMITTED = 1,    // XF_OUTCOME: the received copy replaced the destination
    END_KEPTOLD = 2,      // XF_OUTCOME: it did not (given up, bad data, rename failed)
};

// The outcome of the last connection: written by the connection alone (the Source's
// connect thread before it clears negoended, the Target's loop start before its first
// command), read-only afterwards.
extern int xpeer;         // 1: the other end is a program of ours, extensions on
extern uint32_t xfeat;    // features both ends agreed; 0 unless xpeer
extern int xversion;      // exchange version of the other end; 0 unless xpeer
extern uint32_t xsession; // the session value of the connection (XF_LINKX); 0 unless agreed

// 1 when both ends are ours and agreed on every feature in f.
inline int xhas(uint32_t f) { return xpeer == 1 && f != 0 && (xfeat & f) == f; }

// The features this end offers: XF_ALL less those xoff leaves out, none when noext
// is set.
uint32_t xoffer();
// Forgets the last connection's outcome: nothing agreed.
void xforget();
// Source: marks a connection request that pkfill has made (nothing when switched off).
void xmark(Packet *rq);
// Source: takes the outcome from the connection reply.
void xtake(const Packet *rp);
// Target: takes the outcome from a connection request, offering own of its features
// (a subset of xoffer()); call it before the request's buffer becomes the reply.
void xanswer(const Packet *rq, uint32_t own);
// Target: appends the exchange's bytes to a three-byte connection reply when the
// Source is ours.
void xextend(Packet *rp);
// The one line on standard error that tells which mode the connection uses.
void xsay();
// Who the other end is, in a few words for a trace line: "a program of ours, fast
// mode", "a program of ours", "the original protocol".
const char *xpeername();
