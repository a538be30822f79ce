// Devices behind the handle calls of os2.h: one table of open handles, and one set
// of procedures per kind of handle (file, COM port, virtual parallel driver,
// compressor). Internal to the platform layer.
//
// Records passed through dosdevioctl and the parallel driver's control writes are
// byte layouts with little-endian 16-bit words, as the OS/2 drivers defined them;
// they are read and written with get16/put16 of os2/bytes.h.
//
// Lock order: devlock is taken alone, only to claim or free a slot; the device
// procedures run without it (one thread at a time uses a handle).
#pragma once

#include "os2/os2int.h"

#include <mutex>
#include <termios.h>

enum {
    DEV_FREE = 0,
    DEV_CLAIMED,    // slot reserved by a dosopen still in progress
    DEV_FILE,
    DEV_COM,
    DEV_PAR,
    DEV_ZIP,
};

enum { DEV_MAXHANDLES = 64 };

// ---- serial (the driver's codes and DCB layout are in os2.h) ----
enum {
    // Reported by ASYNC_GETDCB before the first ASYNC_SETDCB: one second each way, DTR
    // and RTS on, normal read timeout processing, XON/XOFF the usual characters.
    DCB_DEFWTIMEOUT = 100,  // hundredths of a second
    DCB_DEFRTIMEOUT = 100,  // hundredths of a second
};

// ---- parallel (the control codes are in os2.h; 2002-2005 are recorded only) ----
enum {
    PAR_MAXPACKET = 8192,    // longest datagram the cable carries (Packets are 1038)
    PAR_READWAIT_MS = QMPAR_READWAIT_MS,
    PAR_WRITEWAIT_MS = QMPAR_WRITEWAIT_MS,
};

// Faults a cable directory's "faults" file asks the sending end to apply. One
// setting per line, '#' starts a comment, unknown words are ignored:
//   drop P      drop each Packet with probability P (0..1)
//   dup P       send each Packet twice with probability P
//   seed N      seed of the random draws (default 1)
//   dropnth N   drop the Nth Packet this end sends (1 = the first; repeatable)
//   dupnth N    send the Nth Packet twice (repeatable)
// Packets are counted per end from the selection of the port (control write 2009);
// control writes are not counted. The file is read at selection and again whenever
// it changes (modification time, size or inode: a file renamed into place counts;
// settings replaced, random draws restarted from the seed, the count kept).
enum { PAR_MAXNTH = 32 };
struct parfaults {
    double drop, dup;
    uint64_t seed;
    long dropnth[PAR_MAXNTH];
    int ndropnth;
    long dupnth[PAR_MAXNTH];
    int ndupnth;
};

// ---- compressor (the codes and limits both sides use are in os2.h) ----
enum {
    CMP_LEVEL = 3,           // zstd level until CMP_SETLEVEL, see devzip.cpp
    CMP_MAXLEVEL = 19,
};

// One open handle.
struct devent {
    int kind;               // DEV_*
    int fd;                 // file, tty or cable socket; -1 when none
    // COM
    struct termios saved;   // the tty's settings at open, restored at close
    uint8_t dcb[DCB_BYTES];   // the last DCB set (or the defaults)
    int hup;                // 1 once a read found the line gone (oscomhungup)
    // QMPAR$
    int lpt;                // selected LPT 1-3, 0 before the first 2009
    int held;               // 1 when this end of the selected cable is ours
    char cable[256];        // cable directory (host path), "" when none
    char self[108];         // socket path of our end
    char peer[108];         // socket path of the other end
    int outdel;             // last output delay (2002)
    int acktimes[4];        // last 2004 words
    int blasttimes[2];      // last 2005 words
    parfaults faults;
    long sent;              // Packets sent since selection
    uint64_t rng;           // state of the fault draws
    long long faultskey[3]; // mtime (ns), size, inode of the faults file read last;
                            // -1 each: no file, -2 each: not read yet
    // CMPRSDV$
    void *cctx, *dctx;      // zstd contexts, made at open
    uint8_t *scratch;       // CMP_MAXOUT bytes: output built here, copied out on success
};

extern devent devtab[DEV_MAXHANDLES];  // slot i serves handle i + 1; devtable.cpp
extern std::mutex devlock;             // guards the kind of every slot; devtable.cpp

// Per kind: open fills e (kind already claimed) and returns 0 or an OS/2 code;
// close releases what open took.
int fileopen(devent *e, const char *path, unsigned openflags, unsigned openmode);
int fileread(devent *e, void *buf, size_t n, size_t *got);
int filewrite(devent *e, const void *buf, size_t n, size_t *put);
int fileclose(devent *e);

// n: 1..4
int comopen(devent *e, int n);
int comread(devent *e, void *buf, size_t n, size_t *got);
int comreadsome(devent *e, void *buf, size_t n, long ms, size_t *got);
int comwrite(devent *e, const void *buf, size_t n, size_t *put);
int comioctl(devent *e, int function, void *parm, size_t parmlen, void *data,
             size_t datamax, size_t *datalen);
int comclose(devent *e);

int paropen(devent *e);
int parread(devent *e, void *buf, size_t n, size_t *got);
// One Packet, waiting until the monotonic deadline (ns).
int parreadby(devent *e, void *buf, size_t n, long long deadline, size_t *got);
int parwrite(devent *e, const void *buf, size_t n, size_t *put);
int parclose(devent *e);
// Reads a faults file into f (defaults when it is missing); 0, or 1 when unreadable.
int parreadfaults(const char *path, parfaults *f);

int zipopen(devent *e);
int zipioctl(devent *e, int function, void *parm, size_t parmlen, void *data,
             size_t datamax, size_t *datalen);
int zipclose(devent *e);

// Helpers shared by the device files (devutil.cpp).
long long devnowns();                        // monotonic clock, ns
// poll one fd for events until deadline (monotonic ns); >0 ready, 0 timed out, <0 error
int devpoll(int fd, short events, long long deadline, short *revents);
void devsleepuntil(long long deadline);
