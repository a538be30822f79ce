// Start-up state, the configuration record, the log files and the message routines.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "os2/os2.h"

// ---- exit statuses (0 is a normal end) ----
enum {
    EXIT_USAGE = 2,       // command-line error
    EXIT_RUNNING = 3,     // another copy runs on this machine (prefix)
    EXIT_NODRIVE = 4,     // the current directory is on no mapped drive
    EXIT_FAILED = 5,      // the job ended with files that failed
    EXIT_LINKLOST = 6,    // the link to the Target was lost (resume with S r)
    EXIT_PORT = 7,        // the port could not be opened or connected
    EXIT_NOTMAPPED = 8,   // the port is not mapped in dosdevices/: trying again won't help
    STOP_STATUS_BASE = 128,   // stopped by a signal: 128 + its number, as a shell reports it
};

// ---- command line (written by copyargs and getllinparms on the main thread before
// anything else runs; read-only afterwards unless a comment says otherwise) ----
enum {
    ARGBUF = 200,       // an argument as typed
    BATCHBUF = 300,     // batchfilename
    PATHBUF = 260,      // basedir and the paths composed in it
    NAMEBUF = 512,      // a path as handled by the file-system operations
    WPATHBUF = 500,     // locwpath
    MSGBUF = 304,       // a console line as composed from a text and a path
};
// Program name and the four arguments as typed (the mode, port and speed are
// upper-cased in place by getllinparms); empty when absent.
extern char xargv1[ARGBUF], xargv2[ARGBUF], xargv3[ARGBUF], xargv4[ARGBUF], xargv5[ARGBUF];
extern int xargc;         // argument count, the program name included
extern int curmode;       // MODE_SOURCE or MODE_TARGET
enum { MODE_SOURCE = 1, MODE_TARGET = 2 };
extern int txmeth;        // 201 queue, 202 serial, 203 parallel (getportcode, port selector)
extern int selectedlpt;   // 1-3, else 0
extern int selectedcom;   // 1-4, else 0
extern int speedflag;     // 1 LOW, 2 HI, 3 MED, 4 2400 baud, 0 none
extern int xredo;         // 0 = retry job (inverted flag)
extern int xfulldrive;    // 0 = partition copy
extern int xbatchfile;    // 0 = batch job
extern char xpartition[8];    // job drive letter, later X:\ .
extern char xtpartition[8];   // Target drive letter of a partition copy
extern char batchfilename[BATCHBUF];   // the batch job's file name as typed, else ""
extern char basedir[PATHBUF]; // current directory at start-up; home of every work file
extern int connected;     // 0 = connected (inverted flag); written in a critical section
// Source: 1 while connecting. Main sets it before it starts the connect thread, the
// connect thread clears it once the link is the transfer thread's and then posts
// hevnego, on which main waits: atomic, as two threads touch it.
extern std::atomic<int> negoended;
extern hsem hevnego;      // anonymous event: negoended was cleared (created by main)
extern int whichconto;    // port code handed to the connect thread (set before it starts)
enum { TX_QUEUE = 201, TX_COM = 202, TX_PAR = 203 };

// Lengths of the arguments as typed (index 0 the program name), kept by copyargs so
// that getllinparms refuses one that did not fit its buffer instead of using a cut
// copy.
extern int xarglen[5];

// ---- switches of our own, taken off the command line before it is parsed ----
extern int quiet;       // -q: the console shows only failures and the summary
extern int debugdump;   // --debug: the state of the parse on standard error after a refusal
// One folder or file named as the Source's job, or fetched with --from: the job makes
// it an ordinary group (jobs/onejob.cpp). Written by takeoptions and sourcejob;
// read-only afterwards.
enum { ONE_NONE = 0, ONE_SEND = 1, ONE_FETCH = 2 };
extern int xonejob;
extern int xonedir;                 // a send: 1 for a folder, 0 for a file
extern char xonelocal[BATCHBUF];    // this machine's path, OS/2, whole (X:\...)
extern char xoneremote[BATCHBUF];   // the Target's path of --to or --from, as typed ("" = none)
// Takes -q, --debug, --to REMOTE and --from REMOTE off argv (argc entries) into the
// globals above; the rest, argv[0] first, into out (room for argc + 1). Their count.
int takeoptions(int argc, char **argv, char **out);

// Copies argv[0..4] into xargv1..xargv5 (each cut to its buffer, its true length in
// xarglen) and the job argument as typed into batchfilename; sets xargc.
void copyargs(int argc, char **argv);
int getllinparms();         // returns 0, or ends the program after the usage text
// The Source's job argument (xargv3, batchfilename): r, a drive, a batch file, or a
// folder or file to copy (xonejob); a refusal ends the program.
void sourcejob();
// prints the usage text (and, with --debug, the parse state on stderr)
void doargerror(const char *name);
// A refused command line: "quillomat: plain" on standard error (when plain is not
// NULL), the usage text, the line after (when not NULL); ends with EXIT_USAGE.
[[noreturn]] void argfail(const char *plain, const char *after);
// 1 when a and b are the same word but for the case of ASCII letters.
int samename(const char *a, const char *b);
// basedir and locwpath from the current directory; 0, or 1 when
// the current directory can't be read.
int getmyenv();
int getlocstartdir();       // reads the current directory again into locwpath
void initrem();             // the Target's configuration step
// The program's version: the project's, with `git describe` when built from a clone.
const char *qmversion();
// --help, -h, -help, -? (or help in the mode's place), --version, -V or -v anywhere
// on the command line: the help text or the version on standard output, and the
// program ends with 0 before anything is made.
void helpversion(int argc, char **argv);

// The port code of the chosen port (1-3 LPT, 4-7 COM; 1 when none), setting txmeth.
int getportcode();
// The exit status of a port ("COM1".."LPT3") that could not be opened: EXIT_NOTMAPPED,
// after a line that says how to map it, when dosdevices/ has no entry for it (a
// service restarting the program would meet the same again), else EXIT_PORT.
int portexit(const char *port);

// ---- current drive and directory (written by getcwdrive, getcwdir, dodrive, docd;
// the Source's job preparation and the Target's loop; one thread at a time) ----
extern int locwdrivenum;          // current drive, 1 = A: .. 26 = Z:
extern char locwdrivenam[8];      // current drive as "X:\"
extern char locwpath[WPATHBUF];   // current drive and directory, "C:\" or "C:\A\B"
int getcwdrive();                        // locwdrivenum from the system; 0 or 1
int getcwdir();                          // locwdrivenam and locwpath as well; 0 or 1
int getdrnum(const char *text);          // 1..26, or -1
int dodrive(const char *text);           // makes the drive current; 0 or 1
int docd(const char *path);              // makes the directory current; 0 or 1

// ---- configuration record QUILLMAT.CFG: 21 little-endian int32 ----
enum { CFG_BYTES = 84 };
struct config {
    int32_t unused[2];
    int32_t xoff;    // extensions this end leaves out (their XF_ bits, link/xcaps.h)
    int32_t noext;   // not 0: no extensions, even with a program of ours (link/xcaps.h)
    int32_t logmode, errmode, retrymode, copytype, copyeas, copysubdirs, idletime;
    int32_t docompress, pktsize, autoretry, doaverify, turbomode, autoconnect;
    int32_t locdel, remdel, connport, showab;
};
// The configuration in force: read by getconfig at start-up (initconfig's defaults
// when there is no file), changed by the connection's remembered port and delays and
// by the commands that set options, written back by setconfig. The connect thread,
// then the transfer thread or the Target's loop, are its only writers at any time.
extern config myconfig;
void cfgencode(const config *c, uint8_t out[CFG_BYTES]);
void cfgdecode(const uint8_t *in, int n, config *c);   // fields beyond n bytes are 0
void initconfig();                        // the defaults into myconfig (connport kept)
// reads QUILLMAT.CFG (defaults when none), writes it back, opens EVENT.LOG and ERROR.LOG
void getconfig();
// Opens RETRY.QMB as retrymode says: after the job was read, as it may be RETRY.QMB.
void openretry();
// The base directories of the group, for the header lines RETRY.QMB gets before its
// first entry line (written by the group preparation).
void retryhead(const char *lobase, const char *rebase);
void setconfig();                         // writes myconfig to QUILLMAT.CFG, whole or not at all

// ---- logs (opened by getconfig and logopen for the whole run; NULL when not used) ----
extern FILE *eventstrm1, *errstrm1, *retrystrm1;   // EVENT.LOG, ERROR.LOG, RETRY.QMB
void logopen();                           // opens EVENT.LOG as logmode says and writes the session line
// Opens the log name in basedir: "wb" when mode is newmode, "a+b" when it is
// appendmode; NULL for any other mode or when the open fails.
FILE *openlog(const char *name, int mode, int newmode, int appendmode);
// The console: every line on standard output goes through these. A chunk's full
// stop goes out without a line end (plotdot); the run of them is ended before the
// next console line, which so stands on a line of its own.
// Strips a copy; level 1 is printed, level 0 too unless -q (a line that tells how the
// work goes, not that something failed), level 2 goes to ERROR.LOG and level 3 (a
// work list line) to RETRY.QMB when those are open.
void logit(int level, const char *text);
void logerr(const char *text);             // a failure: levels 1 and 2
void plotnott(const char *text);           // strips a copy and prints it as one line
void plotf(const char *format, ...);       // prints as printf does (line ends included)
void plotinfo(const char *format, ...);    // the same, unless -q
// A line the chunks' full stops and its end continue on a terminal ("Receiving file
// X .... Done"); elsewhere a line of its own. Nothing under -q.
void plothold(const char *text);
// Ends a held line with " text", or prints text as a line of its own. Nothing under -q.
void plotdone(const char *text);
// One "." without line end, flushed: on a terminal only, and not under -q.
void plotdot();
void enddots();                            // ends a run of full stops, if any
void stripcr(char *text);                  // in place, up to two CR or LF

// Composes basedir + "\" + name into out (size n).
void basefile(char *out, int n, const char *name);

// ---- the start-up's trace (trace.cpp) ----
// A line of the trace channel "startup" (QUILLOMAT_TRACE=startup), formatted as printf
// does, followed by the calling thread's waits since its previous line (ostrace).
// Nothing when the channel is off.
void tracestart(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- console lines composed from a text and a path (say.cpp) ----
// Writes pre + path + post as one console line of at most MSGBUF - 1 characters; a
// path too long for it is shown as its head, "..." and its tail.
void saypath(const char *pre, const char *path, const char *post = "");
void saypathinfo(const char *pre, const char *path, const char *post = "");   // logit 0
void sayheld(const char *pre, const char *path, const char *post = "");      // plothold
