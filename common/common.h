// What both systems share below their two sides: the wire records and their dates,
// the files and the semaphore both hold while a file moves, the local file-system
// operations, the check values, the eautil runner and the survey of the drives.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/records.h"
#include "os2/os2.h"

enum { OSPATHMAX = 259 };   // longest path the file system accepts

// ---- the files a transfer holds (handles.cpp): the Source's transfer thread or the
// Target's loop, one of them on a system ----
extern FILE *strm1;     // Target: the file being received (under its temporary name)
extern FILE *sendfile;  // the file being fetched; on the Source the file being sent;
                        // closed by the chunk loader at end of file
// Source: the local file being fetched: opened by trcvafile (under its temporary
// name), written and closed by the fetch receiver (lorcvblast).
extern FILE *rcvfile;
extern hsem sem_buf;    // "\sem32\SEM_BUF": created on both systems (the Target's loop
                        // creates its own into this handle); nobody requests it

// ---- local file-system operations (both systems; 0 success, 1 failure) ----
void tweakdir(const char *path, char *out, int n);   // path + ". "
// makes the directory (tweakdir's name) and the missing ones above it; one there
// already is no failure; one that can't be made is printed and logged with the
// system's words why
int domkdir(const char *path);
int dormdir(const char *path);            // removes the directory; the outcome is logged
int dodel(const char *path);              // deletes the file; the outcome is logged
void removeem();                          // deletes the work lists (realremoveem)
void realremoveem();                      // deletes the work lists in basedir and clears xfer_pr (initxfer)

// 1 when path is exactly basedir + "\" + one of the work-list names, whose
// transfers are never shown on the console.
int chknodisp(const char *path);
// ---- the program's own files in basedir (ownfiles.cpp) ----
// 1 when a bare file name is one of the program's own: the settings and their new
// copy, the logs, RETRY.QMB, XRETRY.LST, the work lists, the group files, TEMP.EAS.
int ownname(const char *name);
int isbasedir(const char *dir);   // 1 when the OS/2 directory is basedir
// 1 when path names a file the running program writes (the settings, their new copy,
// the logs, RETRY.QMB): the link never replaces, deletes or changes one.
int livefile(const char *path);
// livefile, and when it is one the console line that says why the command is refused.
int refuselive(const char *path);
// Length of path's directory part, its last separator (\ / :) included; 0 for none.
size_t dirpartlen(const char *path);
// A received file is written as a new file of the platform layer (osfnew: a name of
// its own no one can guess, beside the destination, ending in PARTSUFFIX) and put in
// place when whole.
#define PARTSUFFIX OS_NEWSUFFIX
// Before a transfer into path's directory, the first time this run transfers into it:
// removes the unfinished copies there older than a day, and the kept ones older
// than KEEPAGE_S or whose destination changed.
void sweepparts(const char *path);

// ---- kept copies (keepcopy.cpp): an unfinished copy kept, between two programs of
// ours, so that the file's next transfer goes on where it stopped. It waits under
// keptname(destination) with a record under keepname(destination) that holds its
// device and inode: a file at the kept name is used only when it is a regular file of
// this user with one link, mode 0600, and the one the record names (osfkept) ----
#define KEEPSUFFIX ".qmkeep"   // the record beside a kept copy, in place of PARTSUFFIX
enum {
    KEEP_MAGIC = 8,            // the record's first bytes
    KEEPREC_BYTES = 60,        // the record's length
    KEEP_ALL = 0xFFFFFFFF,     // kept: the whole copy, as long as it is (never cut back)
    KEEP_CRCBLOCK = 65536,     // bytes read at a time for a CRC
    KEEPNAMEBUF = 512,         // a record's path
    KEEPAGE_S = 7 * 24 * 60 * 60,   // a kept copy unused this long is removed
};
// The record. On disk little-endian without gaps: the magic "QMKEEP02", size,
// date and time (expanded, 12 bytes), kept, crc, dexists, dsize (int32 each),
// dwdate, dwtime (int16), dev, ino (int64 each, low half first).
struct keeprec {
    uint32_t size;              // of the whole file, at the end that has it
    int16_t date[3], time[3];   // its last write there, expanded
    uint32_t kept;              // bytes of the copy that are its first bytes, or KEEP_ALL
    uint32_t crc;               // CRC-32 of them (only with kept not KEEP_ALL)
    uint32_t dexists;           // 1 when the destination existed as the copy began
    uint32_t dsize;             // then its size
    uint16_t dwdate, dwtime;    // and its last write, packed
    uint64_t dev, ino;          // the kept copy's identity (osfid)
};
// The names beside path of its kept copy and of the copy's record. 0, or 1 when the
// name would not fit out (n bytes) or the file system's path limit.
int keptname(const char *path, char *out, int n);
int keepname(const char *path, char *out, int n);
void keepencode(const keeprec *r, uint8_t *b);              // KEEPREC_BYTES bytes
int keepdecode(const uint8_t *b, size_t n, keeprec *r);     // 0, or 1 malformed
int keepwrite(const char *dest, const keeprec *r);          // the record of dest's copy; 0 or 1
int keepread(const char *dest, keeprec *r);                 // 0, or 1 none, not ours or malformed
void keepunrecord(const char *dest);                        // removes the record only
void keepdrop(const char *dest);                            // the kept copy and its record, as names
// Makes f (a new file for dest) the kept copy of dest: r, with f's identity, written
// as its record, and f moved to the kept name. 0, or 1 when it can't be kept (f then
// stays a plain new file, and no record is left).
int keepstart(FILE *f, const char *dest, keeprec *r);
// The destination's state as a copy for it begins (dexists, dsize, dwdate, dwtime).
void keepdest(const char *dest, keeprec *r);
// 1 when the destination is as the record found it.
int keepsamedest(const char *dest, const keeprec *r);
// CRC-32 of the first len bytes of f (read from its start). 0, or 1 when f is shorter
// or can't be read; the stream's position is left behind the bytes read.
int crcfile(FILE *f, uint32_t len, uint32_t *crc);
// How much of the kept copy of dest can be used for the file of that size and last
// write: 0 when nothing (no record, another file, the destination changed, a copy
// that is not the recorded one or not as long as recorded, a recorded CRC that the
// bytes no longer have; the copy and its record are then removed), else the offset,
// below size, with the CRC-32 of the bytes before it, and *copy the kept copy open
// (osfkept), standing behind those bytes.
uint32_t keepfind(const char *dest, uint32_t size, const int16_t date[3], const int16_t time[3],
                  uint32_t *crc, FILE **copy);
// A clean end of the kept copy f of dest: f cut back to its position (the end of the
// last chunk written), the length and CRC put into r, r written, f closed. 0, or 1
// when nothing could be kept (f is closed and the copy removed either way).
int keepcut(FILE *f, const char *dest, keeprec *r);

// Makes path an empty file: a new one renamed over whatever was there (a read-only
// file or a directory stays and fails it). 0 or 1.
int mkzerolocfile(const char *path);
// Copies a received path into out (size n) and strips its line end. 1 when it
// does not fit (out is then ""), else 0.
int takepath(char *out, int n, const char *path);
int chkarch(const char *path);         // 0 when the archive bit is set
int updfilearch(const char *path);     // clears it; 0 or 1

// ---- expanded dates (dates.cpp) ----
// A last-write date as three int16 (years since 1980, month, day) and a time as three
// int16 (hours, minutes, two-second units); on the wire 12 bytes, date first.
void cvtexpdate(const filestatus *fs, int16_t date[3], int16_t time[3]);
void cvtexpfind(const findbuf *fb, int16_t date[3], int16_t time[3]);
void cvtcmpdate(filestatus *fs, const int16_t date[3], const int16_t time[3]);
void putexpdate(uint8_t *b, const int16_t date[3], const int16_t time[3]);
// fs's last write as the 12 wire bytes of its expanded date and time at b.
void putfsdate(uint8_t *b, const filestatus *fs);
void getexpdate(const uint8_t *b, int16_t date[3], int16_t time[3]);
// -1, 0, 1 as the packed date and time wdate/wtime are earlier, equal, later than the
// expanded ones (compared as year*10000+month*100+day, then hours*10000+...).
int cmpexpdate(uint16_t wdate, uint16_t wtime, const int16_t date[3], const int16_t time[3]);

// ---- check values (chksum.cpp) ----
enum { VERIFYBLOCK = 1024 };   // bytes read at a time
// CRC and checksum pairs of the file being verified, on both systems. Source: lo*
// its own, re* the Target's answer. Target: re* its own, lo* the Source's. Written by
// the verification routines of the side (transfer thread, or the Target's loop).
extern uint16_t locrc, lochk, recrc, rechk;
// The link CRC and the byte sum (mod 65536) of a file. 0, or 1 when it can't be
// opened (both 0).
int chksumafile(const char *path, uint16_t *crc, uint16_t *chk);

// ---- eautil (earun.cpp) ----
#define EASTREAM "TEMP.EAS"   // attribute stream file in basedir, on both systems
enum { EAFETCHBLOCK = 256 };   // bytes per LO_RCVEADATA answer when pktsize gives none
// path made absolute (drive and directory) from the current drive and directories.
// 0, or 1 when it doesn't fit n or the drive is unknown.
int eafullpath(const char *path, char *out, int n);
// Runs eautil file stream o1 o2 /p without a command processor. eautil's status, or
// -1 when nothing ran (the file is missing or its name is refused).
int runeautil(const char *file, const char *stream, const char *o1, const char *o2);
// Deletes TEMP.EAS, then splits path's attributes into it. runeautil's result.
int earexx(const char *path);
// Joins the attributes of the stream file to file with eautil (after EAJOIN_MS);
// prints "EAUTIL.EXE failed; ..." when that fails or can't run. eautil's status.
int combeas(const char *file, const char *stream);

// ---- drives (drives.cpp: the Source's drive survey, the Target's drive listing) ----
// Index = drive letter - 'C' (C..Z, two spare). 1 FAT (names cut to 8.3), 2 HPFS,
// 0 not known. lochpfs: the Source's drives, filled by fillxlocal (all 0 in batch and
// retry jobs). remhpfs: the Target's drives; nothing fills it, so Target paths pass
// unchanged.
enum { HPFSDRIVES = 26 };
extern int32_t lochpfs[HPFSDRIVES];
extern int32_t remhpfs[HPFSDRIVES];

// drive: 1 = A:, 3 = C:, ... 1 when the drive has no file-system information, else 0.
int getalldrives(int drive);
// 2 when the drive's root takes a long file name, else 1.
int testforhpfs(int drive);
// A drive's directory entry: name "[X:]", then the testforhpfs byte, then NUL; date
// 1 Jan 1981, time 01:01:02, size 0. Other fields untouched.
void filldrvbuf(findbuf *entry, int drive);
