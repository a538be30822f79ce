// The Target's command loop, its handlers and its blast receive.
#pragma once

#include <cstdio>

#include "link/link.h"
#include "startup/startup.h"

// The Target command loop; returns when an ending command arrives or a stop signal
// came (the operation in progress then let go).
int reparse();

// dispatch's results.
enum {
    LOOP_END = 0,    // the loop ends (LO_SENDEXIT, LO_DISCONNECT)
    LOOP_GOON = 1,   // the loop goes on
    LOOP_QUIT = 2,   // the loop ends through LO_QUIT (reparse then returns 1)
};
// Serves one received command; a LOOP_* result.
int dispatch(Packet *pk);
// Serves a command the Target takes at any time, a paused blast included: the
// directories and drives, deleting, the attribute streams. 1 when pk was one of them
// (served), else 0 (nothing done).
int reanytime(Packet *pk);

// ---- sizes ----
enum {
    CURPATH = 300,      // curfilepath
};

// The longest pause LO_BOTHSLEEP can ask of the Target (ms). The Source of this
// system asks for 1 s; any 32-bit value would otherwise stop the Target serving for
// up to seven weeks.
enum { BOTHSLEEP_MAXMS = 10000 };

// ---- state of the Target command loop (written only by the loop and its handlers) ----
extern int globcmpres;               // 0: compressor open; else unavailable (loop start)
extern char curfilepath[CURPATH];    // name of the file the current command works on
// currebase and curlobase (LO_SENDREMBASE, LO_SENDLOCBASE) are declared in lists/lists.h.

// ---- the file being received (written by rercvfile and rcvfinish) ----
extern char rcvdest[NAMEBUF];   // the destination's name (strm1 is its new file, osfnew)
extern int rcvopen;   // 1 while strm1 holds a received file (not the attribute stream)
extern int rcvgood;   // 1 while no chunk is pending or rejected: the data is whole

// ---- file information (both systems) ----
struct xferrec;
struct filestatus;
// Name and size of a file into rec's current-file fields; 1 (rec untouched) when
// there is no such file.
int getremfilesize(const char *path, xferrec *rec);
// 0 when the file's last write is strictly later than the expanded date and time.
int rechkfiledate(const filestatus *fs, const int16_t date[3], const int16_t time[3]);
int rechknewer(const uint8_t *data);   // date, time at 0..11, the path at 12; 0 = newer

// ---- a line that went away (reopen.cpp) ----
// The serial port's line went away (comhungup): the port is closed and opened again
// once a second, each step said on the console, until it opens. 0 then, or 1 when a
// stop signal came first (the port stays closed).
int reopenport();

// ---- an operation let go (letgo.cpp) ----
// 1 while an operation is open between commands: a file being received or fetched,
// an attribute stream either way.
int reinop();
// Everything an operation left open: the unfinished received copy discarded (the old
// copy kept), the fetched file closed, the attribute streams closed and TEMP.EAS
// removed.
void reabandon();

// ---- replies and console lines of the Target loop ----
// Sends a reply built directly: cmd, parm, seqmark 0xFFFF, len data bytes (0..1026)
// and a NUL behind them. sendpk's result.
int rereply(int cmd, int parm, const void *data, int len);
int reempty(int cmd, int parm);          // the same with no data

// ---- handlers of the Target loop ----
void recd(const char *path);              // LO_CD: changes directory; answers locwpath
void redrive(const char *text);           // LO_DRIVE: changes drive; empty PK_ACK
void recwd();                             // LO_CWD: answers the current directory (locwpath)
void remkdir(const char *path);           // LO_MKDIR: makes the directory; empty PK_ACK
void rermdir(const char *path);           // LO_RMDIR: removes the directory; empty PK_ACK
void redelfile(char *path);               // LO_DELFILE: deletes; PK_ACK, or RE_FAIL when not
void recleartemps();                      // LO_CLEARTEMPS: deletes the work lists; PK_ACK
void regoblast();                         // LO_GOBLAST: PK_ACK, then the driver's blast timers
// LO_SENDREMPARMS: the whole record, or one piece of it from a Source of ours; PK_ACK
void rercvparms(const Packet *pk);
void resendmultsizes();                   // LO_GETREMFILESIZES: answers xfer_pr
void resendbasedir();                     // LO_GETREMBASE: answers basedir
void regetremcurs();                      // after LO_SENDREMBASE: empty PK_ACK
void regetloccurs();                      // after LO_SENDLOCBASE: empty PK_ACK
void reshowab(const Packet *pk);          // LO_SHOWAB: myconfig.showab from byte 0; PK_ACK
// Acknowledges, then sleeps the asked milliseconds, at most BOTHSLEEP_MAXMS.
void redobothsleep(const Packet *pk);

// ---- extended attributes, Target side (eas.cpp) ----
// The attribute streams have handles of their own, apart from strm1 and sendfile, so
// that attributes sent while a blast receive is paused leave its destination file alone.
extern FILE *earcvstrm;    // TEMP.EAS being received (LO_SENDEASTART .. end of LO_SENDEADATA)
extern FILE *easendstrm;   // TEMP.EAS being handed out (LO_RCVEASTART .. end of LO_RCVEADATA)
// Creates the attribute stream file as earcvstrm and answers PK_ACK, or code 6.
// 0, or 1 when refused.
int rercveas(const char *stream);
// LO_SENDEASTART as a whole: the stripped name into curfilepath, then rercveas.
// A name too long for curfilepath is refused with code 6.
int reeastart(const Packet *pk);
// LO_SENDEADATA as a whole: writes a block, or (datalen 0) closes the stream, answers
// an empty PK_ACK, then joins the stream to curfilepath. 0, or 1 when the end found
// no stream open or the join failed.
int reeadata(const Packet *pk);
// LO_RCVEASTART: splits the file's attributes into TEMP.EAS and opens it; empty PK_ACK.
int resendeastart(const char *path);
// LO_RCVEADATA: the next block (pktsize * 128 bytes, 256 when that is not 128..1024)
// with parm 1; at the end an empty PK_ACK with parm 0. 0 block sent, 1 end.
int resendeadata();
// An attribute exchange let go: both streams closed, and TEMP.EAS removed when one
// of them was open.
void reeadrop();

// ---- verification, Target side (verify.cpp) ----
enum { CHKCRCLEN = 300 };
extern char chkcrcfile[CHKCRCLEN];   // name of the file being verified (LO_CHKCRC, LO_CHKEACRC)
// Each answers as its command asks; the pairs are recrc/rechk (ours) and locrc/lochk
// (the Source's), declared with the Source's verification.
void chkremcrc(const Packet *pk);     // LO_CHKCRC: empty PK_ACK, then our pair of the file
void sendremcrc(const Packet *pk);    // LO_SENDCRC: compare, print, answer our pair
void chkremeacrc(const Packet *pk);   // LO_CHKEACRC: the same for the file's attributes
void sendremeacrc(const Packet *pk);  // LO_SENDEACRC
void refailcrc();                     // LO_FAILCRC: the failed line, our pair
void refaileacrc();                   // LO_FAILEACRC

// ---- a file sent to the Target ----
int rercvfile(const char *path);          // 0 open (PK_ACK sent), 1 refused (code 6)
// rercvfile, going on in the kept copy found by the last LO_RESUMEASK, cut back to
// its first at bytes, when at is not 0.
int rercvfrom(const char *path, uint32_t at);
void refastfile(const Packet *pk);        // LO_FASTFILE, answered
void rercvfilepkt(const Packet *pk);      // LO_SENDFILEPKT: PK_ACK, gathers the piece
// LO_SENDENDBUF: writes the chunk; PK_ACK or RE_BADCHUNK
void rercvfileendbuf(const Packet *pk);
// LO_SENDENDFILE: PK_ACK, rcvfinish (parm 1 abandons), "Done"
void rercvfileendfile(const Packet *pk);
// Closes strm1; a received file replaces its destination when abandon is 0 and its
// data is whole, else it is discarded (rcvdiscard). 0 when it replaced it; 1 when
// the destination stayed as it was (or no file was being received).
int rcvfinish(int abandon);
// The one way an unfinished received copy is let go: strm1 closed, the destination's
// old copy kept, its new file kept for the file's next transfer (rcvkeep) or
// removed.
void rcvdiscard();
// The end of a received file: the answer (cmd, empty) and rcvfinish, then the
// console's "Done". Between two programs of ours (XF_OUTCOME) the copy is finished
// first and the answer's parm says whether it is in place (END_COMMITTED,
// END_KEPTOLD); otherwise the answer goes first, with parm 0.
void endrcv(int cmd, int abandon);
void doazeroremfile(const char *path);    // LO_MKZEROFILE: an empty file under path; PK_ACK

// ---- resuming inside a file (resume.cpp; XF_RESUME between two programs of ours) ----
// Serves LO_RESUMEASK, LO_RESUMESTART (and the blast that follows) and LO_RCVFILEAT
// when both ends agreed on XF_RESUME: 1, else 0 (nothing done).
int reresume(Packet *pk);
// LO_RESUMEASK: the offset at which a kept copy of the file the Source names can go
// on (0 none), with the CRC-32 before it.
void reresumeask(const Packet *pk);
// LO_RESUMESTART: the receive opened from the offset answered (0), else RE_FAIL (1).
int reresumestart(const Packet *pk);
// rercvfrom's last step: when the Source asked about this file, the copy becomes its
// kept copy (keepstart), kept if the receive ends unfinished.
void rcvkeepbegin(const char *path);
// The kept copy the last LO_RESUMEASK found, for a receive of path from at (> 0)
// that goes on in it; NULL otherwise (a copy held for another receive is let go).
FILE *rcvtakekept(const char *path, uint32_t at);
// Lets go of what the last LO_RESUMEASK found (the copy stays where it is).
void rcvaskdone();
// The receive is over and in place or given up: its record, if any, goes.
void rcvunkeep();
// An unfinished receive kept: strm1 cut back to the last chunk written, its record
// completed, strm1 closed; after a full disk it is removed instead, and the console
// says so. 1 when the receive was one to keep (it is then over, kept or removed), 0
// when not (nothing done).
int rcvkeep();

// ---- a file fetched from the Target ----
// LO_RCVFILESTART: opens sendfile; answers its xferrec
void resendfilestart(const char *path);
// LO_RCVFILEAT: as resendfilestart, the data from the offset asked for when the
// Source's CRC-32 of the bytes before it is this file's. The offset used.
uint32_t resendfileat(const Packet *pk);
int resendfiledata();                     // CHUNK_LAST when the piece ended a chunk, else 0
void resendfileend();                     // LO_RCVFILEEND: closes sendfile; PK_ACK parm 1
int resendnewerstart(const Packet *pk);   // 0 opened (or tried), 1 not newer
int resendarchivestart(const char *path); // 0 opened (or tried), 1 archive bit clear
// LO_GETREMDATE: answers attribute, date, time; 0, or 1 (RE_FAIL sent)
int regetfiledate(const char *path);
void resetfiledate(const Packet *pk);     // LO_SENDXDATE: sets attribute, date, time; PK_ACK
// The attribute word and expanded date and time of rec (int32, then 6 x int16, as
// LO_SENDXDATE carries them) onto the file name; nothing for a file of our own.
void setxdate(const char *name, const uint8_t *rec);
void doaremfilesize(const char *path);    // LO_GETFILESIZE: answers the size (0 when none)
// LO_GETATTR: answers the attribute word (0 when none)
void sendfileattr(const char *path);
// LO_SETATTR: sets the attribute word; PK_ACK
void remupdfileattr(const char *path, uint32_t attr);

// ---- a group as a tree stream (treeserve.cpp) ----
// LO_TREE: PK_ACK, then both streams until each side has said TR_END, or the
// operation is let go (the stream then stays open for the loop to let go).
void retree(const Packet *pk);
int treeopen();       // 1 while a tree stream is open
// A tree stream let go: a file in the middle kept for resuming or removed, the rest
// closed.
void treeletgo();

// ---- the directory listing ----
void redirlist();                         // LO_DIRLIST: the records of locwpath\*.*
int getsenddirlist(const char *dir, const char *pattern);   // records sent
void restartdircurse();                   // LO_SENDREMDLIST: the Target walk (rerecursdir); PK_ACK

// ---- blast receive (blastrcv.cpp, blparse.cpp) ----
// Written by rercvblast and sendnacks alone:
extern Packet xrbufs[RING_SLOTS];   // one received piece per sequence number
extern uint8_t racks[RING_SLOTS];   // 1 when that slot holds a piece of this chunk

// A file's blast receive: 0 after its LO_SENDEND; 1 when the blast was let go
// (cutoff: the loop discards the copy).
int rercvblast();
enum { NACKS_ANSWERED = 0, NACKS_ENDED = 2, NACKS_LETGO = 3 };
// One chunk completed and answered; NACKS_ENDED when LO_SENDEND came instead, and
// NACKS_LETGO when the blast was let go.
int sendnacks(int first, int last);
// Serves commands while a blast is paused, until LO_BLASTRESUME or until let go.
void blparse();
int blrestartit();                        // LO_BLASTRESUME: PK_ACK; 1 when that could not be sent
// LO_SENDEND outside a blast: PK_ACK, rcvfinish, "Done"
void rercvblastend(const Packet *pk);
