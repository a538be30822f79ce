// Inside the platform layer: what its files share (the devices, eautil, the cable
// program). Nothing outside os2/ and tests/ includes this header.
//
// Lock order: each lock of the layer is taken alone and released before any other
// is taken (oscwdlock, the search table's, the semaphore table's); no callback runs
// under a lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "os2/os2.h"
#include "os2/sys.h"

// ---- the machine (written by osinit before any other thread runs) ----
extern std::string osprefixdir;   // the prefix directory, absolute host path
extern std::string osexepath;     // directory of the running executable (where osspawn
                                  // looks; a test binary may point it at the build's)
// [1..26] = A:..Z: : host root of each mapped drive, a real path without trailing
// '/' ("/" itself stays "/"); "" = unmapped.
extern std::string osdrive[27];

// Creates the prefix pre with dosdevices/ and the defaults a fresh machine gets, the
// drive_c of C: among them; entries already there are left alone. 0 or an error code.
int osmakeprefix(const std::string &pre);

// ---- current drive and directories (guarded by oscwdlock; written by osinit,
// dossetdefaultdisk and dossetcurrentdir) ----
extern int oscurdrive;            // 1..26
// [1..26]: the drive's current directory under its root, components as stored on
// disk, separated by '\', no leading '\' ("" at the root).
extern std::string oscurdir[27];
extern std::mutex oscwdlock;

// ---- OS/2 paths ----
enum {
    OS_MAXPATH = 259,    // longest OS/2 path, drive letter included, once resolved
    OS_MAXNAME = 255,    // longest component
};

// One resolved path.
struct ospath {
    std::string host;    // host path of the entry (a link inside the drive stays a link)
    std::string name;    // OS/2 form with the case found on disk: "C:\DIR\FILE"
    int drive;           // 1..26
    int exists;          // 1 when the entry exists (and stays inside its drive)
    int isdir;           // 1 when it is a directory (a followed link counts as its target)
};

enum {
    OSP_EXISTING = 0,    // every component must exist
    OSP_MAYBENEW = 1,    // the last component may be new (host then ends in the given name)
};

// OS/2 path -> host path. The only way any part of the program reaches a host file.
// 0, or: ERROR_INVALID_PARAMETER (NULL), ERROR_FILENAME_EXCED_RANGE (more than
// OS_MAXPATH characters once resolved), ERROR_INVALID_NAME (a component holds
// \ < > : " | ? * or a control character), ERROR_INVALID_DRIVE (unmapped drive),
// ERROR_PATH_NOT_FOUND (a directory on the way is missing or not a directory),
// ERROR_FILE_NOT_FOUND (OSP_EXISTING, last component missing), ERROR_ACCESS_DENIED
// (OSP_MAYBENEW, the name is taken by a link leading out of the drive or nowhere).
// p is unchanged on failure.
int osresolve(const char *path, int how, ospath *p);
// osresolve of an existing entry for the directory calls, which report a missing
// last component as a missing path (ERROR_PATH_NOT_FOUND), as OS/2 does.
int osresolvedir(const char *path, ospath *p);

// The lexical half: drive and components after ".", "..", empty components and
// trailing full stops and blanks are dealt with. With last != NULL the final
// component is split off unprocessed into *last (a search pattern: * and ? allowed).
int oslex(const char *path, int *drive, std::vector<std::string> *comps, std::string *last);
// The lookup half: components of a drive -> entry (case-insensitive, confined).
int oslookup(int drive, const std::vector<std::string> &comps, int how, ospath *p);
// 1 when the entry at host (on drive) may be used: it exists and, if it is a link,
// its target resolves inside the same drive. *st: the entry's stat, the link followed.
int osinside(int drive, const std::string &host, struct stat *st);
// 1 when a directory entry name can be held by OS/2 (shown in searches, reachable).
int osvalidname(const char *name);
// ASCII-only case-insensitive equality (names are bytes; UTF-8 passes unchanged).
int osnameeq(const char *a, const char *b);

// ---- attributes, dates (host paths, already resolved) ----
#define OS_ATTRXATTR "user.DOSATTRIB"   // hidden, system, archive; never carried as an EA
// The attribute word of an entry whose stat is st.
uint32_t osattrword(const char *host, const struct stat *st);
// Sets read-only, hidden, system and archive from attr; st is the entry's stat.
int ossetattr(const char *host, const struct stat *st, uint32_t attr);
// 1 when host is an existing file without owner write permission.
int osreadonly(const char *host);
// Marks a file as written through the layer (archive set).
void osarchive(const char *host);
// Packed FAT date and time (local time) of a moment; clamped to 1980..2107.
void ospackdate(time_t t, uint16_t *date, uint16_t *time);
// The moment of a packed date and time (local time).
time_t osunpackdate(uint16_t date, uint16_t time);
// Fills the level-1 record of an entry.
void osfillstatus(const char *host, const struct stat *st, filestatus *fs);

// ---- errors ----
// errno -> OS/2 code.
int oserrno(int e);
// Maps e and, unless it is an everyday outcome (missing, exists, not empty), writes
// one line "call path: reason" to standard error. Returns the OS/2 code.
int oserrlog(const char *call, const char *path, int e);

// ---- time ----
// QUILLOMAT_TIMESCALE (>= 1; 1 when unset or invalid), read once.
int ostimescale();
// A wait of ms milliseconds under the time factor (never 0 for ms > 0; negative
// values, the indefinite wait, pass unchanged).
long osscalems(long ms);
// Monotonic clock in ms.
long long osnowms();

