// Jobs: partition copy, batch files and the group queue, retry of aborted transfers.
// Each turns the command line's job into one queued group file before connecting.
#pragma once

#include <cstdint>
#include <cstdio>

#include "os2/os2.h"

void getxredo();        // retry job: the entries of LOCREM.LST not in XRETRY.LST
void getxpartition();   // partition copy job: every directory and file of X:\ .
void doabatchfile();    // batch job: the batch file, byte for byte

// ---- start of a job (jobstart.cpp) ----
// Batch and retry jobs work from the current directory: locwpath, xpartition "X:\",
// basedir.
void jobhere();
// Prints text (a line end of its own gives an empty line after it) and ends the
// program before connecting, with EXIT_USAGE: the job's input is missing.
[[noreturn]] void jobfail(const char *text);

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
extern int lbdocompress[QSLOTS];   // 0 when remmachinetype 51 or remcompressflag 20
extern int lbpktsize[QSLOTS];
extern int lbautoretry[QSLOTS];
extern int lbdoaverify[QSLOTS];
extern int lbturbomode[QSLOTS];
extern FILE *liststrm;             // group file being written; NULL when none

// Queues a group in slot inlbuf: basedir\ZQLISTn.DAT, the options; opens the file
// ("w+") as liststrm. 0, or 1 when the file couldn't be created (liststrm NULL).
int openliststrm();
// Closes liststrm and publishes the slot: inlbuf = (inlbuf + 1) % QSLOTS.
void closeliststrm();

// ---- file-system kind per drive (drives survey in partition.cpp) ----
// Index = drive letter - 'C' (C..Z, two spare). 1 FAT (names cut to 8.3), 2 HPFS,
// 0 not known. lochpfs: the Source's drives, filled by fillxlocal (all 0 in batch and
// retry jobs). remhpfs: the Target's drives; nothing fills it, so Target paths pass
// unchanged.
enum { HPFSDRIVES = 26 };
extern int32_t lochpfs[HPFSDRIVES];
extern int32_t remhpfs[HPFSDRIVES];

// ---- partition copy (partition.cpp) ----
// Drive survey into lochpfs, then the root scan of the current directory into
// liststrm. The number of root entries seen.
int fillxlocal();
// Upper-cases name in place. 0 when it is one of the root names never copied
// (WP?ROOT, EA?DATA, TEMP*, TE?MPSWAP), else 1.
int testspecfile(char *name);

// ---- drives (drives.cpp, shared with the Target's drive listing) ----
// drive: 1 = A:, 3 = C:, ... 1 when the drive has no file-system information, else 0.
int getalldrives(int drive);
// 2 when the drive's root takes a long file name, else 1.
int testforhpfs(int drive);
// A drive's directory entry: name "[X:]", then the testforhpfs byte, then NUL; date
// 1 Jan 1981, time 01:01:02, size 0. Other fields untouched.
void filldrvbuf(findbuf *entry, int drive);
