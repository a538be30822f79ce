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
#include <string>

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
// A fetch named on the command line: asks the Target whether its path is a folder and
// then writes the job's group in that form (onefetch.cpp). Before the group is prepared.
void onefetchkind();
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
// Written by the transfer thread, read by the summary (after a stop on the main thread,
// once the link is wound down) and the progress line.
extern int keepfile;        // 1 while the receiving end keeps the file in flight if it breaks off
extern int64_t curkept;     // bytes of it that end has confirmed so far (0 when keepfile
                            // is 0); a chunk in flight may be kept beyond them
extern int64_t curresumed;  // bytes of the file in flight taken up from a copy kept before
extern int64_t grptaken;    // bytes taken up so in the group (in bytesdone, never moved)
extern int64_t grpresumed;  // of them, the bytes of files that arrived whole
// The file's kept and taken-up bytes back to none (at each file's start and end); a
// file that arrived whole first adds its taken-up bytes to grpresumed.
void keepreset(int arrived);
// The start of a blast of sendfile (measured: cursize) to rem: from the end of a copy
// the Target kept of it when that copy is this file's beginning (sendfile then stands
// there and the bytes before count as done), else LO_SENDFILESTART. 0 on PK_ACK, else
// the answer's cmd.
int lostartblast(const char *loc, const char *rem);
// The start of a fetch of rem (size bytes) for loc into a kept copy: the one this side
// kept when the Target's file begins with it, else a new one; rcvfile opened as that
// copy, the Target asked, the copy's record written. 0 when it did that, 1 when the
// fetch is not one to resume (nothing done).
int lorcvresume(const char *loc, const char *rem, uint32_t size);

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
// Sends TEMPREM.LST to the Target and starts its walk (LO_SENDREMDLIST): 0, or 1 when
// the Target answered that its walk failed (a Target of ours, XF_OUTCOME).
int sendremdlist();
// Fetch the Target's ALLDIRS.LST as TREMDIRS.LST, its ALLFILES.LST as ALLREM.LST: 0,
// or 1 when the list did not arrive.
int getremdlist();
int getremfilelist();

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
// Console lines naming a file: pre + path + post. sayfile prints (not under -q);
// sayerror prints and logs it as an error. sayfailed is the one line of a file that
// failed, "text path: why" (just "text path" when why is NULL or empty): printed,
// logged as an error, and the entry line recorded for retry. why says what is known,
// in words a user acts on: this side's reason, or the Target's.
void sayfile(const char *pre, const char *path, const char *post);
void sayerror(const char *pre, const char *path, const char *post);
void sayfailed(const char *text, const char *path, const char *why = nullptr);
// Why a local file could not be opened, from what the file system says of path and
// the errno of the open (0 when none): "it does not exist here", "it is read-only
// here", ... A static buffer, valid until the next call.
const char *localwhy(const char *path, int err);
// Why a Target of the original protocol refused to create rem (that is all it says).
const char *refusedwhy(const char *rem);
// Why the data of a file being sent was given up (losendblast, loacksendblast): set
// when they return 1.
extern const char *sendwhy;
void saysummary();      // the summary line of the group on stderr

// ---- progress display (progress.cpp) ----
// Called by the chunk loops after every chunk (blast send and receive, the
// acknowledged sender) and by the transfer thread after every file: takes the snapshot
// shr_pr under SEM_PR and, when standard error is a terminal, redraws the progress
// line at most four times a second.
void progresstick();
void progressclear();   // removes a drawn progress line before a console line
void progressstart();   // the clock of the group: at its preparation
// For the main thread while it waits: the line drawn again at once to the terminal's
// new width after a resize (the transfer thread draws it only between chunks).
void progressidle();
// Redraws the progress line at once (a note changed): 1 when standard error is a
// terminal and it was drawn, else 0 (also under -q).
int progressnow();
// ---- a dead line (quiet.cpp) ----
enum { PROGNOTE = 64 };
// The note the progress line shows in place of its rate while no answer comes; "" none.
// Written and read by the transfer thread.
extern char progressnote[PROGNOTE];
// linkquietsay of the transfer engine: ms since the Target was last heard, 0 when it
// answers again.
void progressquiet(long ms);
void progressdata();    // the data phase begins (first file line)
// After a file was sent or received (outcome OUT_SENT, OUT_RCVD): to a pipe or a file
// (standard error not a terminal), the progress line as it stands, as a line of its
// own; nothing on a terminal, or for a file that failed or was skipped (its console
// line says so).
void progressfile(int outcome);
// The progress line of p, at most width characters: the file's name (cut in the
// middle when it must), its share, then the group's files, bytes and rate, or the
// files and the note (progressnote) in place of the rate; fields are left out whole
// where they do not fit. On the transfer thread.
std::string progressline(const xferrec *p, size_t width);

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
// data ended inside a chunk (the Target's file is closed). rcvfile stays open.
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
// After a Target walk that failed (or lists that did not arrive): each FROM directory
// line of the group of which the Target's file list names no file is a failed entry,
// named ("Remote directory not listed"), logged and kept for retry. Their number.
int unlisted();

// ---- a group as a tree stream (treegroup.cpp; XF_TREE between two programs of ours) ----
// 1 when the group goes as a tree stream: both ends agreed on it, and the group has
// neither a copy rule (copytype 2, 3) nor is it to verify only (doaverify 2), which go
// the way of the original protocol.
int treeon();
extern int grouptree;   // 1 when the group in hand goes as a tree stream (reinit)
// The whole group: every line sent or fetched, answered, counted and recorded.
void treegroup();

// ---- the Source stopped by a signal (stopped.cpp; main thread) ----
// Waits for the thread that owns the link to wind it down (linkstop), or a short
// grace when that thread is busy elsewhere; prints the resume line when the work
// list is there to resume (else that nothing was begun); ends the program with
// 128 + the signal's number.
[[noreturn]] void endstopped();
