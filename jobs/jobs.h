// Jobs: partition copy, batch files and the group queue, retry of aborted transfers.
// Each turns the command line's job into one queued group file before connecting.
#pragma once

#include <cstdint>
#include <cstdio>

#include "os2/os2.h"

void getxredo();        // retry job: the entries of LOCREM.LST not in XRETRY.LST
void getxpartition();   // partition copy job: every directory and file of X:\ .
void doabatchfile();    // batch job: the batch file, byte for byte
// Checks a batch file before the connection: its three header lines, then comments
// and entries only. One console line per fault, with the file's name and the line's
// number; the number of faults (the stream is rewound).
int checkbatch(FILE *f, const char *name);

// ---- one command for one folder or file (onejob.cpp) ----
// The job of xonelocal / xoneremote: its group file queued (a fetch in the form of a
// file until the Target has said what its path is).
void getxone();
// Writes that group into f: the header lines and the entry line of a folder (dir 1)
// or a file (dir 0); a fetch's local base folder is made when missing. 0, or 1 when a
// path does not fit a line or the folder can't be made.
int onegroup(FILE *f, int dir);

// ---- start of a job (jobstart.cpp) ----
// Batch and retry jobs work from the current directory: locwpath, xpartition "X:\",
// basedir.
void jobhere();
// Prints text (a line end of its own gives an empty line after it), then the line
// hint when given, and ends the program before connecting, with EXIT_USAGE: the
// job's input is missing.
[[noreturn]] void jobfail(const char *text, const char *hint = nullptr);

// ---- group queue (queue.cpp) ----
// Written by job preparation on the main thread before startt1; read at outlbuf by
// the transfer engine's feeder thread. Empty when inlbuf == outlbuf; no full test:
// nobody queues more than 99 groups ahead.
enum { QSLOTS = 100, QNAMELEN = 200 };
extern char lbufarr[QSLOTS][QNAMELEN];   // group file path of each slot
extern int inlbuf;                       // next free slot (openliststrm queues there)
extern int outlbuf;                      // next slot to load (transfer engine)
// The group's options, copied from myconfig by openliststrm.
extern int lbcopytype[QSLOTS];
extern int lbcopyeas[QSLOTS];      // 0 when remmachinetype is 1
extern int lbcopysubdirs[QSLOTS];
extern int lbidletime[QSLOTS];
extern int lbdocompress[QSLOTS];   // 0 when peercompresses() is 0
extern int lbpktsize[QSLOTS];
extern int lbautoretry[QSLOTS];
extern int lbdoaverify[QSLOTS];
extern int lbturbomode[QSLOTS];

// Queues a group in slot inlbuf: basedir\ZQLISTn.DAT, the options; opens the file
// ("w+") as liststrm. 0, or 1 when the file couldn't be created (liststrm NULL).
int openliststrm();
// Closes liststrm and publishes the slot: inlbuf = (inlbuf + 1) % QSLOTS.
void closeliststrm();

// ---- partition copy (partition.cpp) ----
// Drive survey into lochpfs, then the root scan of the current directory into
// liststrm. The number of root entries seen.
int fillxlocal();
// 0 when name is one of the root names never copied (WP?ROOT, EA?DATA, TEMP*,
// TE?MPSWAP, in any case), else 1.
int testspecfile(const char *name);
