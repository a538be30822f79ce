// The Source's transfer engine: transfer and feeder threads, sending and receiving
// files, extended attributes, verification and group preparation.
//
// Threads: the transfer thread (t1send) owns the link and every global below unless a
// comment says otherwise; the feeder thread (stt1x) only loads tsendparms while the
// transfer thread waits in endsestom. Lock order: MUTCOM before SEM_PR; SEM_PR is
// held only for the copy of xfer_pr into shr_pr.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "link/link.h"
#include "os2/os2.h"
#include "common/common.h"

// ---- named semaphores (created by initt1send, in this order) ----
extern hsem hevgimmecom;    // "\sem32\GIMME": another thread asks for the link
extern hsem mutcom;         // "\sem32\MUTCOM": held by the transfer thread while it owns the link
extern hsem hevt1start;     // "\sem32\T1START": posted by stt1x when the next group is loaded
extern hsem hevt1restart;   // "\sem32\T1RESTRT": reset by givegettom
extern hsem t1isdone;       // "\sem32\T1ISDONE": posted when the transfer thread has finished a group
extern hsem sem_pr;         // "\sem32\SEM_PR": guards the copy of xfer_pr into shr_pr

void initt1send();      // creates the Source's named semaphores
void startt1();         // starts the transfer and feeder threads (once)
void t1send(unsigned long parm);   // transfer thread; never returns
void stt1x(unsigned long parm);    // feeder thread; never returns
// Loads queue slot outlbuf into tsendparms, with the compression override learned at
// connection (peercompresses() 0, or no compressor here: docompress 0).
void loadgroup();
void endsestom();       // end of a group: hand the link back, wait for the next group
int checkgtom();        // 0 when another thread has asked for the link, else 1
void givegettom();      // lends the link to that thread and takes it back
void chkackothertasks();   // checkgtom, then givegettom when asked

// ---- state of the transfer thread ----
extern int t1isactive;    // 0 no group in progress, 1 group prepared, 2 entry lines running
extern int t1started;     // 1 until the first startt1
extern unsigned long t1tid;   // id of the transfer thread
extern FILE *sendliststrm;    // LOCREM.LST being worked through (after its header lines)
extern FILE *xretrystrm;      // XRETRY.LST: every processed send line, flushed per line
extern int pausecnt;          // file lines since the last pause of both sides

// ---- the current entry line (getrd, bklist) ----
enum { DLINE = 600, DLOCNAME = 300, DREMNAME = 412 };
struct entryline {
    char line[DLINE];         // the line as read, line end included
    char locname[DLOCNAME];   // Source-side path
    char remname[DREMNAME];   // Target-side path, CR/LF removed
    int32_t direction;        // 1 TO (send), 2 FROM (fetch)
};
extern entryline doitcom;                 // the line being performed (getrd)

// getrd results besides bklist's codes.
enum {
    RD_FILE = 0,       // a file line is in doitcom
    RD_SHORT = 1,      // fewer than 4 characters
    RD_BAD = 3,        // a file line without a direction word or path; reported
    RD_LONG = 4,       // a line or path longer than doitcom holds; reported
    RD_DIR = 10,       // a directory line
    RD_DRIVE = 11,     // a drive line
    RD_END = 200,      // end of the list; sendliststrm is closed
    RD_MAXSKIP = 15000,   // non-file lines read in one call before getrd gives the turn back
};
// Next file line of sendliststrm into doitcom: RD_FILE, RD_END, RD_BAD, RD_LONG, or after
// RD_MAXSKIP non-file lines the last line's code (nothing to perform this time).
int getrd();
// Classifies doitcom.line and splits a file line into locname, remname, direction.
int bklist(int lineno);

// ---- pacing: both machines rest (pace.cpp) ----
enum {
    PACE_LINES = 50,            // file lines between two pauses
    PACE_BYTES = 2000000,       // bytes moved between two pauses
};
// The line rule, before each file line: 1 when a pause is due (counters updated).
int pacelinedue();
// The byte rule: 1 when bytesdone has moved more than PACE_BYTES since totbytesdone
// (totbytesdone updated).
int pacebytesdue();
void pacepause();               // LO_BOTHSLEEP, then the same pause here
void pacebytes();               // pacebytesdue, then pacepause when due
int dobothsidesleep(int ms);    // LO_BOTHSLEEP: 0 on PK_ACK, else the answer's cmd
extern std::atomic<int> bothsleeps;   // pauses of both sides taken (for tests and the log)

// ---- one command and its answer (xchg.cpp) ----
// Builds pk (seqmark 0xFFFF, len data bytes and a NUL behind them), sends it and
// receives the answer into pk. The answer's cmd (PK_ACK on success).
int loxchg(Packet *pk, int cmd, int parm, const void *data, int len);
// The same with a path as text data (its NUL sent, not counted).
int loxchgpath(Packet *pk, int cmd, int parm, const char *path);

// ---- sending a file (tsendafile.cpp) ----
// 0: the file went to the data transfer (the EA step and verification follow);
// 1: skipped by the copy rule, empty, or failed. Strips CR/LF from loc in place.
int tsendafile(char *loc, char *rem);
void getcurfilesize(const char *path);   // current-file fields of xfer_pr
// 1 when loc is not later than the expanded date and time, else 0 (0 also when loc is missing)
int chklocdate(const char *loc, const int16_t date[3], const int16_t time[3]);
// 0 done; 1 the Target refused the start; 2 the data transfer was given up. Both
// failures are reported ("Local send failed for file ") and counted.
int sendfilewithack(const char *loc, const char *rem);
int sendfilewithblast(const char *loc, const char *rem);
// LO_GETREMDATE: the Target file's date, time and attribute word; 0, RE_FAIL, or the answer's cmd
int logetremdate(const char *rem, int16_t date[3], int16_t time[3], uint32_t *attr);
// LO_SENDXDATE: gives rem loc's attribute word, date and time; 0, RE_FAIL, or the answer's cmd
int losendxdate(const char *loc, const char *rem);
// Fast mode (smallfile.cpp): 1 when a file of size bytes fits in one LO_FASTFILE with
// the Target path rem. losendsmall sends it from sendfile (open; closed here) with its
// date and attributes in that one exchange: 0 sent, 1 the Target refused to create it,
// 2 its copy failed (the Target keeps the old one).
int fastfilefits(uint32_t size, const char *rem);
int losendsmall(const char *loc, const char *rem);
// LO_MKZEROFILE: an empty rem on the Target; 0 or the answer's cmd
int mkzeroremfile(const char *rem);

// ---- start commands and the acknowledged sender (sendstart.cpp, acksend.cpp) ----
// Start the Target's receive of rem: 0 on PK_ACK, else the answer's cmd (RE_DIRREC
// when the Target can't create the file).
int loacksendfilestart(const char *rem);
int losendfilestart(const char *rem);
// LO_RESUMESTART with its data (offset, CRC, path): as losendfilestart.
int loresumestart(const uint8_t *data, int len);
// Sends sendfile in acknowledged mode: 0 when the file arrived whole, else a failure
// (a chunk rejected again and again, or no answer that makes sense).
int loacksendblast();

// ---- resuming inside a file (resume.cpp; XF_RESUME between two programs of ours) ----
// The start of a blast of sendfile (measured: cursize) to rem: from the end of a copy
// the Target kept of it when that copy is this file's beginning (sendfile then stands
// there and the bytes before count as done), else LO_SENDFILESTART. 0 on PK_ACK, else
// the answer's cmd.
int lostartblast(const char *loc, const char *rem);
// The start of a fetch of rem (size bytes) into its temporary file tmp beside loc,
// from the end of a copy this side kept when the Target's file begins with it: rcvfile
// opened (null when it can't be), the Target asked, the record of the copy written.
// 0 when it did that, 1 when the fetch is not one to resume (nothing done).
int lorcvresume(const char *loc, const char *rem, const char *tmp, uint32_t size);

// ---- receiving a file (trcvafile.cpp) ----
// 0: received, or created empty (EA step and verification follow); 1: not received.
int trcvafile(char *loc, char *rem);
uint32_t getoneremfilesize(const char *rem);   // 0 also when the Target has no such file
// LO_RCVFILESTART: opens rem for a fetch, its record into xfer_pr; 0 or the answer's cmd
int lorcvfilestart(const char *rem);
// The current-file fields (cursize, curleft; curfile when withname) from the file
// record in a start command's answer.
void lotakerecord(const Packet *pk, int withname);
// LO_RCVNEWERSTART (a plain start when loc is missing); 0, RE_FAIL, or the answer's cmd (RE_NOTNEWER)
int lorcvnewerstart(const char *loc, const char *rem);
// LO_RCVARCHSTART; 0 or the answer's cmd (RE_NOTARCH)
int lorcvarchstart(const char *rem);
// gives loc the Target file's date, time and attributes; 0, or 1 when there was no answer
int updlocdate(const char *loc, const char *rem);
// sets path's date, time and attribute word; 0, or 1 when path is missing
int updremdate(const char *path, const int16_t date[3], const int16_t time[3], uint32_t attr);

// ---- group preparation (reinit.cpp) ----
void initall();                           // prepares the group (reinit)
// prepares the group: lists on both systems, bases, parameters, directories, walks
void reinit();
int sendremparms();                       // LO_SENDREMPARMS with tsendparms; 0 or the answer's cmd
int getremfilesizes(xferrec *rec);        // LO_GETREMFILESIZES into rec; 0 or the answer's cmd
// sends TEMPREM.LST to the Target and starts its walk (LO_SENDREMDLIST)
void sendremdlist();
void getremdlist();                       // fetches the Target's ALLDIRS.LST as TREMDIRS.LST
void getremfilelist();                    // fetches the Target's ALLFILES.LST as ALLREM.LST

// ---- outcome of the files of a group (outcome.cpp) ----
// Set by tsendafile / trcvafile for the current user file, read by t1send.
enum { OUT_NONE = 0, OUT_SENT, OUT_RCVD, OUT_SKIPPED, OUT_FAILED };
extern int curoutcome;
extern int64_t grpsent, grprcvd, grpskipped, grpfailed;   // files of the group so far
extern int64_t grpbytes;          // bytes of the files sent and received
// Files that failed since the transfer thread started; main's exit status
// (EXIT_FAILED when not 0) is read after T1ISDONE.
extern std::atomic<int> t1failed;
void countline();       // adds curoutcome of the finished line to the counts
// Console lines naming a file: pre + path + post. sayfile prints; sayerror prints and
// logs it as an error; sayfailed prints text + path, logs it as an error and records
// the entry line for retry.
void sayfile(const char *pre, const char *path, const char *post);
void sayerror(const char *pre, const char *path, const char *post);
void sayfailed(const char *text, const char *path);
void saysummary();      // the summary line of the group on stderr

// ---- progress display (progress.cpp) ----
// Called by the chunk loops after every chunk (blast send and receive, the
// acknowledged sender) and by the transfer thread after every file: takes the snapshot
// shr_pr under SEM_PR and, when standard error is a terminal, redraws the progress
// line at most four times a second.
void progresstick();
void progressclear();   // removes a drawn progress line before a console line
void progressstart();   // the clock of the group: at its preparation
// Redraws the progress line at once (a note changed): 1 when standard error is a
// terminal and it was drawn, else 0.
int progressnow();
// ---- a dead line (quiet.cpp) ----
enum { PROGNOTE = 64 };
// The note the progress line shows in place of its rate while no answer comes; "" none.
extern char progressnote[PROGNOTE];
// linkquietsay of the transfer engine: ms since the Target was last heard, 0 when it
// answers again.
void progressquiet(long ms);
void progressdata();    // the data phase begins (first file line)

// ---- the recent data rate (rate.cpp) ----
// Samples of the bytes moved at moments of the data phase, at most RATESAMPLES, the
// oldest no further back than one sample before RATEWINDOW.
enum { RATESAMPLES = 128 };
constexpr double RATEWINDOW = 30;   // s: the rate is that of the last half minute
constexpr double RATESTEP = 0.25;   // s: samples closer than this replace the last
constexpr double RATEMIN = 1;       // s: a shorter span gives no rate yet
struct ratewin {
    double t[RATESAMPLES];   // s, from any fixed moment, rising
    double b[RATESAMPLES];   // bytes moved by then
    int n;
};
void rateclear(ratewin *w);               // empties the window
// adds the sample: bytes moved by secs
void rateadd(ratewin *w, double secs, double bytes);
double raterecent(const ratewin *w);   // bytes/s over the window; 0 when not known yet
// Seconds until bytesleft have moved at the recent rate; -1 when it is not known.
double rateleft(const ratewin *w, double bytesleft);

// ---- extended attributes (eas.cpp) ----
enum {
    EASENDBLOCK = 200,    // bytes of the stream per LO_SENDEADATA
    EA_END = 83,          // lorcveadata: the Target's stream is exhausted
    EA_WRITEFAIL = 1,     // lorcveadata: the block could not be written here
};
// The attribute stream of the transfer thread's current file, while it is sent or
// received (tstripsendeas, trcvemeas).
extern FILE *eastream;
// 1 when nothing was carried (a MACHINE_OLD Target, or the file has no attributes), else 0;
// failures are reported.
int tstripsendeas(const char *loc, const char *rem);
// Fetches the remote file's attributes and joins them to loc. 0 done, 1 nothing done
// or failed (the data of loc stays; the file is counted as failed).
int trcvemeas(const char *loc, const char *rem);
int losendeastart(const char *rem);                // 0 on PK_ACK, else the answer's cmd
int losendeadata(const uint8_t *block, int len);   // 0 on PK_ACK, else the answer's cmd
int losendeaend();                                 // 0 on PK_ACK, else the answer's cmd
int lorcveastart(const char *rem);                 // 0 on PK_ACK, else the answer's cmd
// 0: a block went to eastream; EA_END; EA_WRITEFAIL; else the answer's cmd.
int lorcveadata();

// ---- verification (verify.cpp) ----
int tverifyafile(const char *loc, const char *rem);   // always 0; the outcome is reported
int tverifyeas(const char *loc, const char *rem);     // always 0

// ---- blast send (blastsend.cpp) ----
// Sends sendfile in blast mode. 0 when every chunk was written and the file ended;
// 1 when the Target kept rejecting a chunk, no verdict came, or the file could not
// be read to its end (the Target is told to drop its copy).
int losendblast();
int getackack(int startseq, int last);   // 0 written, 1 send again, 2 no verdict
// LO_SENDEND (parm 1 when abandoned). endkept of its answer.
int bsendend(int abandon);
// 1 when the answer to a file's end says a Target of ours kept its old copy
// (XF_OUTCOME: anything but END_COMMITTED); 0 otherwise, and always with any other
// Target, which answers before its copy is in place.
int endkept(const Packet *ans);
// blast: when another thread asks for the link, pauses the blast and lends it
void chkothertasks();
// one command of a blast; 2 on PK_ACK (its text into text), else rcvpk's result
int resendcmdblast(char *text, int code);

// ---- fetch (fetch.cpp) ----
// 0 at end of file, 1 when the link failed, 2 when a chunk failed its check or the
// data ended inside a chunk (the Target's file is closed; rcvfile is closed).
int lorcvblast();
int lorcvfilepkt(Packet *pk);             // LO_RCVFILEPKT, its answer into pk; rcvpk's result

// ---- directories of the group (mkdirs.cpp) ----
int mkemdirs();      // every ALLDIRS.LST directory on the Target
// One directory relative to the bases on the Target, then its extended attributes.
// 0 when the Target acknowledged, 1 otherwise.
int doadir(const char *dir);
int mkemlocdirs();   // every TREMDIRS.LST directory on the Source

// ---- the Target's lists checked against the group (remcheck.cpp) ----
// Keeps in ALLREM.LST only the group's own FROM lines and the FROM lines of files
// below the directories the group fetches (both paths the bases joined with the same
// relative path), and in TREMDIRS.LST only directories below those; every other
// line is refused with a console line naming it. The number of lines refused.
int chkremlists();

// ---- the Source stopped by a signal (stopped.cpp; main thread) ----
// Waits for the thread that owns the link to wind it down (linkstop), or a short
// grace when that thread is busy elsewhere; prints the resume line when the work
// list is there to resume (else that nothing was begun); ends the program with
// 128 + the signal's number.
[[noreturn]] void endstopped();
