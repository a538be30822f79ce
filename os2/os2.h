// The OS/2 machine this program runs on, emulated on Linux.
//
// Principles of operation
//  - One machine is one prefix directory ($QUILLOMAT_PREFIX, else ~/.quillomat).
//    Its folder dosdevices/ maps drive letters, COM and LPT ports to host objects,
//    one symbolic link each; defaults are created on first use (osinit).
//  - Every path given to this layer is an OS/2 path (X:\A\B, \A, A\B, X:A, '/' also
//    accepted). Lookups are case-insensitive and case-preserving, trailing full stops
//    and blanks of a component are dropped, "." and ".." never climb above the drive
//    root, and nothing resolves outside its drive's host directory.
//  - Calls return 0 (NO_ERROR) or an OS/2 error code below; on failure their outputs
//    are left unchanged unless a call says otherwise. A path on an unmapped drive
//    gives ERROR_INVALID_DRIVE; a name holding \ < > : " | ? * or a control
//    character ERROR_INVALID_NAME; more than 259 characters ERROR_FILENAME_EXCED_RANGE.
//  - This folder is the only code that includes Linux system headers.
//  - QUILLOMAT_TIMESCALE (tests only, integer >= 1) divides sleeps, semaphore waits
//    and the parallel driver's read wait, and makes dosgetdatetime's clock run that
//    many times faster. Serial read and write timeouts are never scaled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// ---- error codes (OS/2 numbering) ----
enum {
    NO_ERROR = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DRIVE = 15,
    ERROR_CURRENT_DIRECTORY = 16,
    ERROR_NO_MORE_FILES = 18,
    ERROR_NOT_READY = 21,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_OPEN_FAILED = 110,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_DISK_FULL = 112,
    ERROR_SEM_TIMEOUT = 121,
    ERROR_INVALID_NAME = 123,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_DUPLICATE_NAME = 285,
    ERROR_NOT_OWNER = 288,
    ERROR_TIMEOUT = 640,
};

// One line of text for an error code ("access denied"); never NULL.
const char *oserrtext(int rc);
// 1 when the errno value e means there is no room left: a full disk, a quota, a
// file size limit.
int osnospace(int e);

// text as it may be shown to a person or logged: every control character (C0, DEL,
// C1, also UTF-8 encoded) as \xNN, everything else as it is. Writes at most n bytes
// with the NUL (cut at n - 1 when it doesn't fit); the length of the whole result,
// as snprintf counts it.
size_t osvisible(char *out, size_t n, const char *text);
enum { SHOWNPATH = 2048 };   // bytes of a path shown in a failure line; longer is cut

// ---- machine start-up ----
// Creates the prefix and its defaults if missing, reads the drive map and sets the
// current drive and directory from the host's current directory.
// 0, or ERROR_PATH_NOT_FOUND when no mapped drive holds the host's current directory
// (the layer still works for absolute paths then).
int osinit();
// The prefix directory in use (host path); valid after osinit.
const char *osprefix();
// The host directory that drive (1 = A: .. 26 = Z:) maps to; "" when unmapped.
const char *osdriveroot(int drive);
// The OS/2 path of an existing host file or directory (a Linux path, relative to the
// host's current directory), through the drive map. 0; ERROR_FILE_NOT_FOUND when
// there is no such host entry; ERROR_PATH_NOT_FOUND when no drive holds it;
// ERROR_FILENAME_EXCED_RANGE when it does not fit n bytes.
int osfromhost(const char *host, char *out, size_t n);

// ---- file attributes (OS/2 bits) ----
enum {
    FILE_NORMAL = 0x00,
    FILE_READONLY = 0x01,
    FILE_HIDDEN = 0x02,
    FILE_SYSTEM = 0x04,
    FILE_DIRECTORY = 0x10,
    FILE_ARCHIVED = 0x20,
    MUST_HAVE_READONLY = 0x0100,
    MUST_HAVE_HIDDEN = 0x0200,
    MUST_HAVE_SYSTEM = 0x0400,
    MUST_HAVE_DIRECTORY = 0x1000,
    MUST_HAVE_ARCHIVED = 0x2000,
};

// Size reported for a file of 2 GiB or more, which the 32-bit size fields of the
// protocol can't describe: such a file is never copied (the transfer names it and
// counts it failed).
enum : uint32_t { OS_BIGSIZE = 0xFFFFFFFFu };

// Packed FAT date: day bits 0-4, month 5-8, years since 1980 9-15.
// Packed FAT time: two-second units bits 0-4, minutes 5-10, hours 11-15. Local time.
// FILESTATUS3 (path information, level 1).
struct filestatus {
    uint16_t cdate, ctime;  // creation (reported as the last write)
    uint16_t adate, atime;  // last access (reported as the last write)
    uint16_t wdate, wtime;  // last write: the file's modification time
    uint32_t size;          // bytes; OS_BIGSIZE for a file of 2 GiB or more
    uint32_t alloc;
    uint32_t attr;
};

// FILEFINDBUF3 (standard search entry).
struct findbuf {
    uint16_t cdate, ctime, adate, atime, wdate, wtime;
    uint32_t size;
    uint32_t alloc;
    uint32_t attr;
    uint8_t namelen;
    char name[257];
};

// Searches. pattern: a path whose last component is an exact name or holds * and ?
// ("*.*" matches every name). attr: must-have bits in the high byte; hidden, system
// and directory entries are found only when the low byte allows them. Entries come in
// byte order of their names; "." and ".." come first in a subdirectory (not at a root).
// Names Linux allows but OS/2 can't hold are never returned.
// dosfindfirst: 0 with *handle and the first entry; ERROR_NO_MORE_FILES (no entry,
// *handle is then closed already), ERROR_PATH_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE.
int dosfindfirst(const char *pattern, int *handle, uint32_t attr, findbuf *fb);
// What the last dosfindfirst of the calling thread saw that an OS/2 program could not
// take as it is, for the tree walks to name (nothing may go missing in silence). Only a
// search with wildcards takes notes, of the names its pattern matches and, where the
// entry has an attribute word, its attribute filter lets through; they hold until the
// thread's next dosfindfirst.
enum {
    FINDNOTE_NAME = 1,      // left out: a name OS/2 can't hold (see above)
    FINDNOTE_LINKOUT = 2,   // left out: a symbolic link leading out of the drive or nowhere
    FINDNOTE_LINK = 3,      // returned: a symbolic link inside the drive, followed
    FINDNOTE_TWIN = 4,      // returned: differs only in case from a name before it in
                            // byte order (a link or a name OS/2 can't hold aside)
};
struct findnote {
    int why;                // FINDNOTE_*
    uint32_t attr;          // the entry's attribute word; 0 for FINDNOTE_LINKOUT
    char name[257];
    char twin[257];         // FINDNOTE_TWIN: the first of the names, which a copy takes
};
// The note i (0 the first) into *fn: 0, or ERROR_NO_MORE_FILES past the last.
int osfindnote(size_t i, findnote *fn);
// 0 with the next entry, or ERROR_NO_MORE_FILES.
int dosfindnext(int handle, findbuf *fb);
int dosfindclose(int handle);

// Path information of a file or directory.
int dosquerypathinfo(const char *path, filestatus *fs);
// Sets the last-write date and time (the modification time) and the attribute word
// (read-only, hidden, system, archive; the directory bit is ignored).
int dossetpathinfo(const char *path, const filestatus *fs);

// The identity of the file or directory a path leads to (a link inside the drive
// followed): two paths give the same id exactly when they name one object, whatever
// links lead there. Used by the tree walks to enter each directory once.
struct osfileid {
    uint64_t dev, ino;
};
int osqueryfileid(const char *path, osfileid *id);

int doscreatedir(const char *path);   // ERROR_ACCESS_DENIED when it exists
// Makes the directory path and every missing directory above it, as mkdir -p does: 0
// when it is a directory now (made, or there before); else an error code with *err the
// errno value that says why (EEXIST: a file, or a link leading out of the drive,
// holds the name; ENOTDIR: one on the way; EACCES, ENOSPC, ENAMETOOLONG ...). The
// directories made before a failure stay.
int osmakedirs(const char *path, int *err);
int dosdeletedir(const char *path);   // must be empty
int dosdelete(const char *path);      // ERROR_ACCESS_DENIED for a read-only file

// Current drive (1 = A: .. 26 = Z:) and one current directory per drive.
int dosquerycurrentdisk(int *drive);
int dossetdefaultdisk(int drive);     // ERROR_INVALID_DRIVE for an unmapped drive
// Current directory of a drive (0 = the current drive), without drive letter and
// without leading backslash ("" at the root). len: buffer size in, length out
// (without the NUL); ERROR_BUFFER_OVERFLOW when it does not fit (*len = size needed).
int dosquerycurrentdir(int drive, char *buf, size_t *len);
// Sets the current directory of the path's drive (not the current drive).
int dossetcurrentdir(const char *path);
// 0 when the drive is mapped to an existing directory, else ERROR_INVALID_DRIVE.
int dosqueryfsinfo(int drive);

// Turns hard-error pop-ups off; nothing to do here, kept for the start-up order.
void doserror(int flag);

// ---- streams on OS/2 paths ----
// fopen on an OS/2 path. A write, append or update mode on a read-only file fails
// (errno EACCES) and leaves the file alone; a file opened for writing gets its
// archive bit. NULL with errno set on failure.
FILE *osfopen(const char *path, const char *mode);
// remove() and rename() on OS/2 paths; a read-only file is neither removed nor
// renamed over (any other existing file is replaced; a directory never is).
// 0 or an error code.
int osremove(const char *path);
int osrename(const char *from, const char *to);
// 1 when the two paths name one entry (the same directory and the same name in any
// case, or one existing file reached both ways), else 0; a path that can't be
// resolved names nothing.
int ossameentry(const char *a, const char *b);

// ---- files of the program's own making ----
// A local user who can write in a directory the program writes in may have put
// anything at a name it would choose: a link to the settings or to another user's
// file, a hard link to a file outside the drive, a FIFO, a directory. So no file of
// the program's own is ever opened to be written because its name exists: it is
// created new (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600) under a name no one can
// guess in its directory's handle, and renamed into place. The names end in:
#define OS_NEWSUFFIX ".qmpart"

// New files (newfiles.cpp). A new file for path: created beside it (in the directory
// the path's name is in, "." + name + "." + 16 random hex digits + OS_NEWSUFFIX), open
// for reading and writing at its start. path itself is untouched until osfput.
// NULL with errno: EISDIR (path is a directory or a drive's root), EACCES (a
// read-only file, or a name leading out of the drive), ENOENT (no such directory),
// or what the creation met. Closing the stream with fclose removes the new file,
// unless osfkeep made it a kept copy (or osfput put it in place).
FILE *osfnew(const char *path);
// Puts a new file in its path's place: flushed, checked to be still the file the
// stream made (its name may have been replaced meanwhile), given the permissions a
// created file gets (0666 less the umask), renamed over path. A read-only file, a
// directory or a drive's root at path stays and the new file goes (ERROR_ACCESS_DENIED);
// ERROR_DISK_FULL when the last bytes could not be written. The stream is closed
// either way, and a file that was not put in place is removed, kept or not.
int osfput(FILE *f);
// Makes a new file a kept copy under keep (an OS/2 path in the same directory, the
// name taken exactly): renamed there, so that whatever stood at that name goes as a
// name (a directory stays and fails it); from then on fclose leaves it. 0 or an
// error code; on failure the file stays a plain new one.
int osfkeep(FILE *f, const char *keep);
// A kept copy found again at keep (taken exactly, never through a link): used only
// when it is a regular file this program made and still alone holds (osowncopy: one
// link, this user's, mode 0600, the device and inode id), opened for reading and
// writing at its start as a new file for dest that fclose leaves. NULL with errno
// (EACCES: something else stands at keep, which is left alone; ENOENT: nothing).
FILE *osfkept(const char *keep, const char *dest, const osfileid *id);
// Removes the copy at path (taken exactly), a regular file, when no stream of any
// process holds it as a new file: what a run that was killed left. 0, or an error
// code (ERROR_SHARING_VIOLATION while it is held, or where the file system has no
// locks to tell).
int osfreap(const char *path);
// Cuts a new file to len bytes and stands its stream there. 0 or an error code.
int osfcut(FILE *f, uint32_t len);
// The device and inode of a new file, for a record that is to find it again.
int osfid(FILE *f, osfileid *id);
// At a stop: removes every new file of this process that is neither put in place
// nor kept (their streams stay open, to be closed or not). No other call on them is
// made afterwards.
void osfabandon();

// Work files (workfiles.cpp) under their fixed names: lists, logs, settings, the
// attribute stream, records. path's last name is taken exactly (no case folding, a
// link never followed). mode as fopen's:
//  "r", "r+": only a regular file of this user with one link is opened; EACCES for
//     anything else (a link, a FIFO, a second name, another user's file), ENOENT;
//  "w", "w+": a new private file, renamed over the name at once (whatever stood
//     there goes as a name; a read-only file stays, EACCES, and a directory, EISDIR);
//  "a", "a+": the file when it is one of ours (as for "r"), at its end; else a new
//     one as for "w" (a file that is not ours is named on standard error).
// A file opened for writing gets its archive bit. NULL with errno on failure.
FILE *osfown(const char *path, const char *mode);
// Removes the entry at path (taken exactly) as a name: a link goes itself, whatever
// it leads to; a read-only file or a directory stays (ERROR_ACCESS_DENIED). 0 or an
// error code.
int osownremove(const char *path);
// Renames the entry at from over the one at to (both taken exactly, as names: a
// link moves or goes itself; a directory at to stays and fails it). 0 or an error code.
int osownrename(const char *from, const char *to);
// Writes n bytes as the file at a host path (its directory as the path names it):
// a new private file, given the permissions a created file gets, renamed over the
// name. 0 or an errno value.
int oshostput(const char *host, const void *data, size_t n);

// n random bytes from the kernel into buf: 0, or 1 when it gave none.
int osrandom(void *buf, size_t n);

// ---- a compressed stream (zstream.cpp), for the tree stream between two programs
// of ours ----
struct oszs;   // a compressor or a decompressor; opaque
// 1 when this machine has the compressor (the prefix holds no "nocompress"), else 0.
int oszavailable();
oszs *oszcnew(int level);   // a compressor at a zstd level (1..19); NULL when none
oszs *oszdnew();            // a decompressor; NULL when none
void oszfree(oszs *z);
// Compresses n more bytes of the stream, appending what comes out to *out; flush 1:
// also everything taken so far, so that the other end can expand it all now. 0, or 1.
int oszcput(oszs *z, const void *in, size_t n, int flush, std::string *out);
// Expands n more bytes of the stream, appending to *out. 0, or 1 when they are no
// continuation of a stream this layer made.
int oszdput(oszs *z, const void *in, size_t n, std::string *out);
// The share of n bytes that is left after a quick compression (about 1 for data that
// does not compress), to tell such data before it is sent.
double oszratio(const void *in, size_t n);

// ---- check values (crc32.cpp) ----
// CRC-32 (reflected 0xEDB88320, as in zip files) of n more bytes: crc is the value of
// the bytes before them, 0 for none.
uint32_t crc32add(uint32_t crc, const uint8_t *b, size_t n);
// The same for n zero bytes (a hole), in about log2(n) steps.
uint32_t crc32zeros(uint32_t crc, uint64_t n);

// ---- devices and handles ----
// DosOpen open actions and modes.
enum {
    OPEN_ACTION_FAIL_IF_EXISTS = 0x0000,
    OPEN_ACTION_OPEN_IF_EXISTS = 0x0001,
    OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002,
    OPEN_ACTION_FAIL_IF_NEW = 0x0000,
    OPEN_ACTION_CREATE_IF_NEW = 0x0010,
    OPEN_ACCESS_READONLY = 0x0000,
    OPEN_ACCESS_WRITEONLY = 0x0001,
    OPEN_ACCESS_READWRITE = 0x0002,
    OPEN_SHARE_DENYREADWRITE = 0x0010,
    OPEN_SHARE_DENYWRITE = 0x0020,
    OPEN_SHARE_DENYREAD = 0x0030,
    OPEN_SHARE_DENYNONE = 0x0040,
};
// Opens a device or a file. Devices: "COM1".."COM4" (the tty that dosdevices/comN
// points to, taken exclusively), "QMPAR$" (the virtual parallel driver), "CMPRSDV$"
// (the compressor; absent when the prefix holds a file named "nocompress").
// Anything else is an OS/2 file path.
int dosopen(const char *name, int *handle, unsigned openflags, unsigned openmode);
enum {
    QMPAR_READWAIT_MS = 500,    // a QMPAR$ read waits this long for a Packet (time-scaled)
    QMPAR_WRITEWAIT_MS = 500,   // a QMPAR$ write waits this long for room (not scaled)
};
// COM: waits until n bytes arrived or the read timeout of the DCB passed (the whole
// read); *got may be short. QMPAR$: one Packet, waiting at most QMPAR_READWAIT_MS.
int dosread(int handle, void *buf, size_t n, size_t *got);
// For the framed transport between two programs of ours, which keeps its own timers:
// COM: what has arrived, up to n bytes, waiting at most ms (real time, never scaled)
// for the first byte; QMPAR$: one Packet, waiting at most ms. *got 0 when nothing came.
int dosreadsome(int handle, void *buf, size_t n, long ms, size_t *got);
// COM: bounded by the DCB's write timeout. QMPAR$: a length of 2002..2009 is a
// control write (the status record of 2008 is written back into buf); any other
// length is one Packet, refused (ERROR_NOT_READY, *put 0) when nobody holds the
// other end of the cable, or after QMPAR_WRITEWAIT_MS without room at that end.
int doswrite(int handle, const void *buf, size_t n, size_t *put);
int dosclose(int handle);
// IOCTL_ASYNC (serial): ASYNC_SETBAUD (parm uint16), ASYNC_SETLINECTRL (parm 3 bytes),
// ASYNC_GETDCB (data DCB_BYTES), ASYNC_SETDCB (parm DCB_BYTES).
// IOCTL_COMPRESS: CMP_COMPRESS, CMP_DECOMPRESS: parm = input bytes,
// parmlen = their count; data = output chunk record (int16 length, then bytes),
// datamax its size. ERROR_INVALID_PARAMETER when the output would not fit.
int dosdevioctl(int handle, int category, int function, void *parm, size_t parmlen,
                void *data, size_t datamax, size_t *datalen);

// ---- the drivers' codes and records, as both sides of the layer use them ----
// Serial driver (category 1) and its device control block (DCB).
enum {
    IOCTL_ASYNC = 1,
    ASYNC_SETBAUD = 0x41,
    ASYNC_SETLINECTRL = 0x42,
    ASYNC_SETDCB = 0x53,
    ASYNC_GETDCB = 0x73,
    DCB_BYTES = 11,
    DCB_WTIMEOUT = 0,       // offset of the write timeout (hundredths of a second)
    DCB_RTIMEOUT = 2,       // offset of the read timeout (hundredths of a second)
    DCB_FLAGS1 = 4,         // offset of the handshake byte
    DCB_FLAGS2 = 5,         // offset of the flow-replacement byte
    DCB_DTRMASK = 0x03,     // flags1 bits 0-1: 01 = DTR on
    DCB_DTRON = 0x01,
    DCB_CTSOUT = 0x08,      // flags1 bit 3: CTS output handshaking
    DCB_RTSMASK = 0xC0,     // flags2 bits 6-7: 10 = RTS input handshaking
    DCB_RTSINPUT = 0x80,
};
// Parallel-port driver QMPAR$: a write whose length is one of these is a control write
// of that code (its first word repeats it).
enum {
    PAR_SETDELAY = 2002,    // output delay
    PAR_ACKMODE = 2004,     // acknowledged-mode timers and loop counts
    PAR_BLASTMODE = 2005,   // blast-mode timers
    PAR_DRVSTATS = 2008,    // the status record is written back into the buffer
    PAR_SELECT = 2009,      // use LPT 1-3 (word 2)
    PAR_STATBYTES = 20,     // the status record
    PAR_STATREADY1 = 2,     // offsets of its two ready words
    PAR_STATREADY2 = 4,
    PAR_READY = 2,          // the value of a ready word
};
// Compressor CMPRSDV$ (category 140).
enum {
    IOCTL_COMPRESS = 140,
    CMP_COMPRESS = 116,
    CMP_DECOMPRESS = 119,
    CMP_SETLEVEL = 120,     // ours: parm = zstd level (uint16, 1..19) for what follows
    CMP_MAXIN = 20480,      // longest chunk before compression
    CMP_MAXOUT = 35000,     // largest chunk record after compression, length word included
};

// ---- programs ----
// Runs a program beside this executable (argv[0] "EAUTIL" runs our eautil) with the
// argument vector as given, no command processor, and waits. Its exit status, or -1
// when it could not be started.
int osspawn(const char *const argv[]);

// After COMn (1..4) failed to open: "COMn is DEVICE: reason", the device its link
// points to and the system's words; "" when its last open did not fail.
const char *oscomfailure(int n);

// 1 when the descriptor (0, 1, 2) is a terminal, else 0.
int osisatty(int fd);
// The columns of the terminal on descriptor fd; 0 when it is none or does not say.
int osttycols(int fd);
// From this call on, a change of the terminal's size (SIGWINCH) is noted;
// osttyresized then gives 1 once after each change, else 0.
void osttywatch();
int osttyresized();

// The bytes every COM and LPT handle has read and written since the program started:
// all that crossed the line either way (Packets, their repeats, anything else a port
// read). From any thread.
void oslinebytes(uint64_t *in, uint64_t *out);
// 1 when the line of an open COM handle went away since it was opened (the other end
// of its pty closed, an adapter unplugged), else 0: reads then bring nothing ever
// again, and only a new open of the port (its dosdevices entry) can bring the line
// back.
int oscomhungup(int handle);

// The host object a port name ("COM1".."COM4", "LPT1".."LPT3") is mapped to: the
// target of its link in dosdevices/ as written, into out (n bytes, cut to fit).
// 0, or ERROR_FILE_NOT_FOUND (out "") when the port is not mapped.
int osdevmap(const char *name, char *out, size_t n);

// ---- stop signals ----
// From this call on, SIGINT, SIGTERM and SIGHUP only mark the process stopped; a
// second one ends it at once with status 128 + its number.
void osstopsignals();
// 0 while no stop signal came, else the number of the first one.
int osstopsig();

// ---- threads, semaphores, time ----
typedef void (*threadfn)(unsigned long arg);
int doscreatethread(unsigned long *tid, threadfn fn, unsigned long arg, size_t stacksize);

typedef unsigned long hsem;
enum { SEM_INDEFINITE_WAIT = -1, SEM_IMMEDIATE_RETURN = 0 };
// Names are NULL (anonymous) or begin with "\sem32\" (else ERROR_INVALID_NAME),
// compared without regard to case. Timeouts in ms; ERROR_TIMEOUT when one passes.
// Named semaphores live in the process (a second creation of a name fails with
// ERROR_DUPLICATE_NAME), except "\sem32\duptest2": a lock on a file in the prefix,
// held until the process ends, so a second program on the same prefix can't create it.
int doscreateeventsem(const char *name, hsem *h, int posted);
int doscreatemutexsem(const char *name, hsem *h, int owned);
int dosposteventsem(hsem h);
int dosreseteventsem(hsem h, unsigned long *count);
int dosqueryeventsem(hsem h, unsigned long *count);
int doswaiteventsem(hsem h, long ms);
int dosrequestmutexsem(hsem h, long ms);
int dosreleasemutexsem(hsem h);

// One process-wide lock standing in for OS/2's critical section.
void dosentercritsec();
void dosexitcritsec();

void dossleep(unsigned long ms);
// Milliseconds since the process started (OS/2's millisecond count), on the machine's
// clock: under the time factor it runs that many times faster. Wraps after 49 days;
// take differences as unsigned.
uint32_t dosmscount();
// The machine's milliseconds that real time ms takes: ms, or ms times the time factor.
// For a wait that covers a tty's reads or writes, which the factor never shortens.
unsigned long osunscaled(unsigned long ms);
// The monotonic clock in real milliseconds, never under the time factor: for timers a
// line's real rate governs (the framed transport's).
long long osnowms();

// ---- tracing (for developers and the tests; nothing needs it to run) ----
// QUILLOMAT_TRACE lists channels by name, separated by commas. "startup": each end
// writes a line at the end of every step of its connection and negotiation. 1 when
// channel is listed, else 0.
int ostraceon(const char *channel);
// When channel is listed, one line on standard error (written whole):
//   quillomat trace CHANNEL +SECONDS s: TEXT (slept MS ms, N empty reads)
// SECONDS: real time since the process started. The waits are the calling thread's
// since its previous trace line (its first line: since the thread began): the
// milliseconds it asked of dossleep, before the time factor, and its reads of a port
// (COM, QMPAR$) that waited out their timeout and brought nothing. Nothing otherwise.
void ostrace(const char *channel, const char *text);

struct datetime {
    uint8_t hours, minutes, seconds, hundredths;
    uint8_t day, month;
    uint16_t year;
    int16_t timezone;
    uint8_t weekday;
};
int dosgetdatetime(datetime *dt);
// The moment of a packed FAT date and time (local time); -1 when it has none.
time_t osunpackdate(uint16_t date, uint16_t time);
