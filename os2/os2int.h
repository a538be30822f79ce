// Inside the platform layer: what its files share (the devices, eautil, the cable
// program). Nothing outside os2/ and tests/ includes this header.
//
// Lock order: each lock of the layer is taken alone and released before any other
// is taken (oscwdlock, the search table's, the semaphore table's, the new files'
// table); no callback runs under a lock.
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
// [1..26]: a handle (O_PATH) on each mapped drive's root, held for the whole run;
// -1 = unmapped. Every path of the drive is walked from it.
extern int osdrivefd[27];

// ---- the waits a trace line reports (trace.cpp; the calling thread's own) ----
void ostracesleep(unsigned long ms);   // dossleep was asked for ms
void ostraceemptyread();               // a port read waited out its timeout, empty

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

// One resolved path, held as handles: every operation acts on the directory handles
// found while resolving it, with the *at calls and never following a link, so a
// directory swapped for a link after the lookup can't lead the operation out of the
// drive. The resolver walks one component at a time from the drive's root handle,
// each step a single name opened with O_NOFOLLOW; a link inside the drive is followed
// by reading it and walking its target the same way.
struct ospath {
    int dirfd = -1;      // the directory holding the entry as named (a link stays a
                         // link): the handle unlink, rename, mkdir and create act in
    std::string leaf;    // the entry's name in dirfd (on disk, or the new name);
                         // "." for a drive's root, which has no parent in the drive
    int objfd = -1;      // the directory holding what the entry leads to: dirfd for
                         // anything but a link; what open, stat and attributes act in
    std::string objleaf; // its name there ("." when it is that directory itself)
    std::vector<std::string> objreal;   // objfd's path below the root, names on disk
    std::string name;    // OS/2 form with the case found on disk: "C:\DIR\FILE"
    int drive = 0;       // 1..26
    int exists = 0;      // 1 when the entry exists (and stays inside its drive)
    int isdir = 0;       // 1 when it is a directory (a followed link counts as its target)
    int islink = 0;          // 1 when the entry as named is a link (followed to objfd/objleaf)
};

enum {
    OSP_EXISTING = 0,    // every component must exist
    OSP_MAYBENEW = 1,    // the last component may be new (leaf is then the given name)
};

// OS/2 path -> entry. The only way any part of the program reaches a host file.
// 0, or: ERROR_INVALID_PARAMETER (NULL), ERROR_FILENAME_EXCED_RANGE (more than
// OS_MAXPATH characters once resolved), ERROR_INVALID_NAME (a component holds
// \ < > : " | ? * or a control character), ERROR_INVALID_DRIVE (unmapped drive),
// ERROR_PATH_NOT_FOUND (a directory on the way is missing or not a directory),
// ERROR_FILE_NOT_FOUND (OSP_EXISTING, last component missing), ERROR_ACCESS_DENIED
// (OSP_MAYBENEW, the name is taken by a link leading out of the drive or nowhere),
// ERROR_TOO_MANY_OPEN_FILES. On success p holds handles that osdone closes; on
// failure p holds none and is otherwise unchanged.
int osresolve(const char *path, int how, ospath *p);
// osresolve of an existing entry for the directory calls, which report a missing
// last component as a missing path (ERROR_PATH_NOT_FOUND), as OS/2 does.
int osresolvedir(const char *path, ospath *p);
// Closes the handles of a resolved path (nothing for one that holds none).
void osdone(ospath *p);

// The lexical half: drive and components after ".", "..", empty components and
// trailing full stops and blanks are dealt with. With last != NULL the final
// component is split off unprocessed into *last (a search pattern: * and ? allowed).
int oslex(const char *path, int *drive, std::vector<std::string> *comps, std::string *last);
// The lookup half: components of a drive -> entry (case-insensitive, confined).
int oslookup(int drive, const std::vector<std::string> &comps, int how, ospath *p);
// The entry named exactly name in the directory dir (a handle; real: its path below
// the drive root, names on disk), as a lookup takes a last component: a link is
// followed when its target stays in the drive. 0, or ERROR_FILE_NOT_FOUND (missing,
// or a link leading out of the drive or nowhere). p->name is left empty.
int osentryat(int drive, int dir, const std::vector<std::string> &real, const std::string &name,
              ospath *p);

// Into the subdirectory name of the directory dir (a handle; *real its path below the
// drive root, names on disk), as a lookup takes a component on the way: a link is
// followed when it leads to a directory inside the drive. 0 with a handle (O_PATH) on
// the new directory in *out, which the caller closes, and *real its path; or an errno
// value (ENOENT: missing, or a link leading out of the drive or nowhere; ENOTDIR;
// ELOOP), *real unchanged.
int osstepdir(int drive, int dir, std::vector<std::string> *real, const std::string &name,
              int *out);

// ---- operations on a resolved entry (entry.cpp) ----
// The stat of what the entry leads to. 0, or -1 with errno (ENOENT when it went
// missing or became a link since the lookup).
int osstatentry(const ospath *p, struct stat *st);
// A handle on what the entry leads to, for its attributes and listing: a regular
// file or a directory opened read-only, never through a link, never blocking. The
// descriptor (the caller closes it), or -1 with errno.
int osopenentry(const ospath *p);
// Opens the entry's data with open flags (O_RDONLY, O_WRONLY, O_RDWR, O_CREAT,
// O_EXCL, O_TRUNC, O_APPEND) under the layer's rules: only regular files, a read-only
// file is never opened for writing nor truncated, a file opened for writing gets its
// archive bit. The descriptor, or -1 with errno (EISDIR, EACCES, ...); logs the
// failures that are not everyday ones.
int osopendata(const ospath *p, int flags);

// 1 when a directory entry name can be held by OS/2 (shown in searches, reachable).
int osvalidname(const char *name);
// ASCII-only case-insensitive equality (names are bytes; UTF-8 passes unchanged).
int osnameeq(const char *a, const char *b);

// ---- files of the program's own making (private.cpp) ----
// A name for a new file beside leaf that no one can guess: "." + leaf (shortened to
// fit OS_MAXNAME) + "." + 16 random hex digits + suffix. 0, or -1 with errno.
int ostmpname(const std::string &leaf, const char *suffix, std::string *name);
// Creates such a file in the directory handle dirfd: O_RDWR, O_CREAT | O_EXCL |
// O_NOFOLLOW, mode 0600, so nothing that stood at a name is ever opened through it.
// The descriptor with the name in *tmp, or -1 with errno.
int ostmpat(int dirfd, const std::string &leaf, const char *suffix, std::string *tmp);
// 1 when the open file fd is one this program made and still alone holds: a regular
// file with one link, owned by the effective user, mode 0600, and the device and inode
// a record of ours wrote down for it. A kept copy is used only then; anything else
// at its name may have been planted.
int osowncopy(int fd, uint64_t dev, uint64_t ino);

// The directory handle and exact last name of a path naming one of the program's own
// files (workfiles.cpp): the directories on the way resolved as usual, the last name
// taken as given, never looked up without regard to case nor followed. 0 with *dir
// (the caller closes it), *leaf and, unless name is NULL, the OS/2 path with the
// directories' case on disk; else an error code.
int osownat(const char *path, int *dir, std::string *leaf, std::string *name);
// 1 when the open file fd is a regular file of the effective user with one link.
int osownfile(int fd);
// The permissions a file the program creates ends with: 0666 less the umask, read
// from the kernel's account of this process (the umask call would change it, for a
// moment, under the other threads). newfiles.cpp.
mode_t osfilemode();

// ---- attributes, dates (on handles of resolved entries) ----
#define OS_ATTRXATTR "user.DOSATTRIB"   // hidden, system, archive; never carried as an EA
// The attribute word of an entry whose stat is st; fd a handle on it (osopenentry),
// or -1 when none could be had: hidden and system then read clear, archive set.
uint32_t osattrword(int fd, const struct stat *st);
// Sets read-only, hidden, system and archive from attr; st is the entry's stat.
int ossetattr(int fd, const struct stat *st, uint32_t attr);
// Only the record of hidden, system and archive, for a file whose modification time is
// (or is about to be made) st's: 0 or an errno value, nothing logged.
int osattrrecord(int fd, const struct stat *st, uint32_t attr);
// 1 when st is a file without owner write permission.
int osreadonly(const struct stat *st);
// Marks a file as written through the layer (archive set).
void osarchive(int fd);
// Packed FAT date and time (local time) of a moment; clamped to 1980..2107.
void ospackdate(time_t t, uint16_t *date, uint16_t *time);
// Fills the level-1 record of an entry (fd as for osattrword).
void osfillstatus(int fd, const struct stat *st, filestatus *fs);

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

