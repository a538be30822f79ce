// The link: the Packet frame every other folder speaks, its command and reply codes,
// the CRC, the reliable send and receive layer and the connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "link/sleeps.h"
#include "os2/bytes.h"

// ---- the frame ----
enum {
    PK_HDRLEN = 12,
    PK_MAXDATA = 1026,   // most data bytes a sender puts in one Packet
    PK_MAXSEND = 1038,   // PK_HDRLEN + PK_MAXDATA
    PK_RCVDATA = 1050,   // most data bytes the serial reader accepts
    PK_RCVBUF = 1062,    // PK_HDRLEN + PK_RCVDATA: a receive buffer
    SEQMARK_SEQ = -1,    // seqmark of a sequenced Packet (0xFFFF on the wire)
};

// A Packet in memory. The bytes on the wire are made by pkencode and read by
// pkdecode, field by field; never write this struct to a link.
struct Packet {
    int16_t datalen;
    int16_t cmd;
    int16_t parm;
    uint8_t seqnum;
    uint8_t ackseq;
    uint16_t crc;
    int16_t seqmark;
    uint8_t data[PK_RCVDATA + 1];  // room for the NUL the receive layer puts behind
};

// Writes the 12 header bytes and datalen data bytes (datalen taken as 0 when
// negative); returns the count written. out needs PK_HDRLEN + datalen bytes.
int pkencode(const Packet *p, uint8_t *out);
// Reads the 12 header bytes of in into p (data untouched).
void pkdecodehdr(const uint8_t *in, Packet *p);
// Makes p a sequenced Packet of cmd and parm carrying the n bytes at data (none
// when data is null), with a NUL behind them as the receive layer gives it; n is
// cut to PK_MAXDATA. seqnum, ackseq and crc are left to sendpk.
void pkfill(Packet *p, int cmd, int parm, const void *data, size_t n);

// ---- CRC (CCITT polynomial, no augmentation) ----
uint16_t incrc_clear();                   // the register's starting value (0)
uint16_t incrc_update(uint16_t reg, uint8_t b); // reg after one more byte
uint16_t crcbytes(uint16_t reg, const uint8_t *b, size_t n); // reg after n more bytes
uint16_t crczeros(uint16_t reg, uint64_t n);  // reg after n zero bytes, in about log2(n) steps
void compcrc(Packet *p);       // serial: crc over header (crc 0) and data; parallel: 0
int chkcrc(Packet *p);         // 0 good; leaves crc 0

// ---- command and reply codes ----
enum {
    PK_ACK = 2,
    LO_CD = 4, LO_DIRLIST = 5, RE_DIRREC = 6, LO_DRIVE = 7, LO_RCVFILETEST = 9,
    LO_DELFILE = 10, LO_RCVFILESTART = 11, LO_RCVFILEPKT = 12, LO_SENDFILESTART = 13,
    LO_SENDFILEPKT = 14, LO_SENDEASTART = 16, LO_SENDEADATA = 17, LO_MKDIR = 20,
    LO_RMDIR = 21, LO_QUIT = 22, LO_SENDEXIT = 23, LO_CWD = 28, LO_RCVFILEEND = 29,
    LO_DISCONNECT = 30, LO_CONNECT = 31, RE_CONNECT = 33, LO_RCVARCHSTART = 34,
    LO_GETREMDATE = 35, LO_RCVNEWERSTART = 36, RE_NOTNEWER = 38, RE_NOTARCH = 39,
    RE_FAIL = 40, LO_SENDXDATE = 41, LO_SENDTEST = 58, LO_BLASTPAUSE = 132,
    LO_BLASTRESUME = 133, RE_CHUNKCHK = 140, LO_CHKCRC = 141, LO_SENDCRC = 142,
    LO_CHKEACRC = 143, LO_SENDEACRC = 144, LO_FAILEACRC = 145, LO_FAILCRC = 146,
    LO_ACKSENDFILESTART = 150, LO_SENDENDBUF = 151, LO_SENDENDFILE = 152,
    LO_SHOWAB = 162, RE_BADCHUNK = 165, LO_BOTHSLEEP = 166, LO_GOBLAST = 167,
    LO_GETREMBASE = 211, LO_SENDREMBASE = 212, LO_SENDLOCBASE = 213,
    LO_RCVEASTART = 214, LO_RCVEADATA = 215, LO_SENDREMDLIST = 216, RE_DIREND = 217,
    LO_BLASTPKT = 231, RE_BLASTPKT = 237, PK_RESEND = 240, PARM_PROBE = 241,
    LO_NEGORES = 242, LO_GETREMFILESIZES = 243, LO_SENDREMPARMS = 245,
    LO_CHUNKEND = 247, RE_CHUNKOK = 248, LO_SENDEND = 249, LO_CLEARTEMPS = 250,
    LO_MKZEROFILE = 251, LO_GETFILESIZE = 252, LO_GETATTR = 253, LO_SETATTR = 254,
};

// ---- commands between two programs of ours (link/xcaps.h): LO_FASTFILE in fast mode,
// the LO_RESUME… and LO_RCVFILEAT codes with XF_RESUME; no other peer sees them ----
enum {
    // A whole small file in one exchange. Data: int32 attribute word, the expanded
    // date and time (6 x int16), int32 chunk sum, the Target path with its NUL, then
    // the file as one chunk (compressed when the group compresses). Answer: PK_ACK
    // written with its date; RE_DIRREC not created; RE_BADCHUNK its sum failed (the
    // old copy stays); RE_FAIL malformed.
    LO_FASTFILE = 60,
    FASTFILE_HEAD = 20,   // data bytes before the path
    // The Source is about to send a file: is a kept copy of it there? Data: int32
    // size, the expanded last write (12 bytes), the Target path with its NUL. Answer:
    // PK_ACK with int32 offset (0: none; a copy that does not fit is removed) and the
    // int32 CRC-32 of the copy's bytes before it.
    LO_RESUMEASK = 61,
    // Receive the file asked about from the offset on, keeping the copy's bytes
    // before it. Data: int32 offset, int32 CRC-32 (as answered), the path with its NUL.
    // Answer: PK_ACK, and a blast follows as after LO_SENDFILESTART; or RE_FAIL (not
    // as answered: the Source then starts the file whole).
    LO_RESUMESTART = 62,
    // LO_RCVFILESTART from an offset: the Source holds the file's first bytes. Data:
    // int32 offset, int32 CRC-32 of the Source's bytes before it, the path with its
    // NUL. Answer: PK_ACK with the file record and behind it the int32 offset the data
    // starts at: the one asked for when the Target's bytes have that CRC, else 0.
    LO_RCVFILEAT = 63,
    RESUME_HEAD = 8,      // data bytes of LO_RESUMESTART and LO_RCVFILEAT before the path
    RESUMEASK_HEAD = 16,  // of LO_RESUMEASK
    // A group as one tree stream each way (XF_TREE, blast/tree.h). Data: u8 flags
    // (TREE_*), u8 zstd level of both streams (0: plain). Answer PK_ACK: the streams
    // begin; RE_FAIL: the Target can't take one now.
    LO_TREE = 64,
    TREE_VERIFY = 1,      // each commit is answered with its check values
    TREE_FLAGS_LEN = 2,
};

// ---- sequence state (written only by the send and receive layer and by the
// connection; one thread at a time: connect thread, then transfer thread or the
// Target's loop) ----
extern int locseq;     // Source: seqnum of its last sent Packet (= its ring slot)
extern int remseq;     // Target: seqnum of its last sent Packet
extern int nextinseq;  // seqnum expected next from the peer
extern int previnseq;  // seqnum of the last Packet accepted from the peer
extern int winsize;    // modulus of all seqnums: 100, or 10 against MACHINE_OLD

enum { RING_SLOTS = 250 };
// Ring of sent Packets: slot i holds the encoded bytes of the last Packet sent with
// seqnum i, as written (a retransmission recomputes the CRC).
extern uint8_t bpacket[RING_SLOTS][PK_MAXSEND];

// Flow-control members of the statistics record (unsigned; 0 on serial).
struct linkstats {
    unsigned lowdel;   // lower bound of the output delay
    unsigned highdel;  // upper bound of the output delay
    unsigned sentcnt;  // Packets sent since the last delay change
};
// The bounds are set by the port's open and the delay exchange, sentcnt by sendpk
// and the flow control; the thread that owns the link is the only one to touch them.
extern linkstats stats;
void initstats();                         // clears the flow-control members

// ---- send and receive layer ----
enum {
    EMPTY_RTX_EVERY = 4,   // the Source retransmits after every fourth empty read (fast
                           // mode: every one, the answer is overdue by a read timeout)
};
int sendpk(Packet *p);       // numbers, protects, keeps a copy, writes; 0
int rcvpk(Packet *p);        // 0 with the accepted Packet, NUL behind its data
// Target: as rcvpk, but 1 after one read that brought nothing whole (one read
// timeout of silence, or a damaged Packet), so that a request can go again at once.
int rcvpkonce(Packet *p);
void bumpseq(Packet *p);                  // advances this side's send sequence number (locseq or remseq)
int rtxpack(int n);          // resend ring slot n; the write's result
extern unsigned long rtxcount;   // retransmissions made this run (rtxpack); statistics only
// The Packet written once on the link in use (putpar or putcom by txmeth): 0 taken.
int linkput(const Packet *p);
// One read on the link in use (getpar or getcom): 0 a Packet is in p.
int linkget(Packet *p);
// 1 when the link in use is the serial port at HI, whose blast paces its pieces.
int hiserial();
// The Packet read last failed its CRC: the serial reader gets back in step before
// the next one (clearcombuf); the parallel driver keeps Packet boundaries itself.
void linkresync();
// The Source's retry limits from autoretry: writes of one Packet, reads for one answer.
int sendlimit();
int rcvlimit();                           // the Source's reads for one answer before it gives up
// The Source gives up on a dead link: one console line naming the retry command,
// and the program ends with EXIT_LINKLOST; the work lists stay as they are.
[[noreturn]] void linklost();
// A Target of ours said it stops (the transport's BYE): the Source ends at once with
// the line that names the retry command, status EXIT_LINKLOST.
[[noreturn]] void linkbye();
// The Source waiting for its Target tells the user when no answer has come for a
// while: called from its waits with the ms since the Target was last heard (0 when it
// just was). Calls linkquietsay with those ms after QUIETNOTE_MS and then once a
// second, and with 0 once answers come again.
enum { QUIETNOTE_MS = 5000 };
void linkquietcheck(long ms);
extern void (*linkquietsay)(long ms);   // set by the transfer engine; NULL: nothing said
// Numbers, protects and keeps p as sendpk does, but writes it only once: 0 taken,
// 1 not. For the Source's last word when it stops, which must not wait.
int sendonce(Packet *p);
// Said before the program ends on a lost link: the transfer engine's summary of what
// was done (set before the transfer thread starts; NULL while none runs).
extern void (*linklostsay)();
// parallel: raises the output delay by one (at most highdel), to the driver
void bumpupflow();
void bumpdownflow();                      // parallel: lowers it by one (at least lowdel), to the driver
// A pause of ms that exists for the peer's sake, to give an OS/2 machine of its day
// time: made as it stands unless both ends agreed on fast mode (XF_FAST, fast.cpp).
void peerpause(unsigned long ms);
// Source only: while 1, a blast waits for a chunk's verdict and the receive layer
// accepts PK_RESEND and RE_CHUNKOK out of sequence (never an exact repeat).
extern int blastwait;

// ---- an operation cut off on the Target (written by the send and receive layer,
// cleared by the loop once it has let the operation go) ----
// Why the Target lets its operation go: a new Source asked to connect after sequenced
// Packets had flowed, the Source was silent for longer than it would wait itself, or
// a stop signal came, the Source said it stops (CUT_BYE), or the port's line went away
// (CUT_HANGUP: the loop opens the port again). While it is set the Target's rcvpk
// returns 1 at once and its sendpk writes nothing, so every wait inside a command
// unwinds to the loop.
enum { CUT_NONE = 0, CUT_SOURCE = 1, CUT_SILENT = 2, CUT_STOP = 3, CUT_BYE = 4, CUT_HANGUP = 5 };
extern int cutoff;
// Target: 1 while the loop is inside an operation; only then does a silent Source
// end it (written by the loop).
extern int inop;
// The longest a Source stays silent before it gives up at the speed in use: its
// retry limits (from autoretry) times the port's waits, in ms of the machine's clock.
long srcgiveupms();

// ---- a Source stopped by a signal (the thread that owns the link; main) ----
// The file in flight, so that a stop ends it cleanly (written by the transfer thread;
// the unfinished copy of a fetched file goes with the platform layer's osfabandon):
extern int stopend;                 // the end that abandons a file being sent (parm 1):
                                    // LO_SENDEND in a blast, LO_SENDENDFILE acknowledged; 0
// 0 while the link runs; 1 while the thread that owns it winds it down after a stop
// signal; 2 once it is wound down and the port closed. main ends the program then.
enum { WIND_NONE = 0, WIND_BUSY = 1, WIND_DONE = 2 };
extern std::atomic<int> linkwind;
// Keeps what a tree stream was receiving when the Source stops (set by the transfer
// engine while a stream runs, NULL otherwise); the wind-down calls it before the port
// closes.
extern void (*stopkeep)();
// Called by the thread that owns the link where it waits: winds the link down when a
// stop signal came (the wind-down's own exchanges pass).
void stopcheck();
// The wind-down: the file in flight ended as abandoned at the Target (its answer
// awaited for about a second), the unfinished local copy removed, the port closed;
// the calling thread then waits for main to end the program.
[[noreturn]] void linkstop();
// The port and speed of the command line as a retry job takes them ("LPT1", "COM1 HI").
const char *portargs();

// ---- connection (connect thread on the Source, loop start on the Target) ----
// Byte 0 of the connection request and reply: the machine type.
enum {
    MACHINE_TARGET = 1,   // the type this Target answers with; a Source queues the
                          // groups for it with copyeas 0
    MACHINE_OLD = 51,     // the type this Source sends; a Target that answers with it is
                          // of the older kind: sequence numbers modulo 10, chunks of 8
                          // pieces, no compression, no extended attributes
};
// Byte 1 of the connection reply: the Target's compressor.
enum {
    CMPFLAG_OFF = 0,      // none at all: the Source switches its own compression off
    CMPFLAG_OPEN = 10,    // open: chunks may travel compressed
    CMPFLAG_NONE = 20,    // not available: chunks travel uncompressed
};
extern int mydel;            // output delay in force
extern int hisdel;           // smallest probe delay received from the peer (0: none)
extern int remmachinetype;   // Source: byte 0 of the connection reply
extern int remcompressflag;  // Source: byte 1 of the connection reply (CMPFLAG_*)
extern int doanautoflag;     // Source: 1 when both sides use the remembered connection
extern int locautostart;     // Target: byte 1 of the connection request
extern int remautostart;     // Target: 1 when the remembered connection is used
extern int curconnport;      // connection code written to the configuration
// The Target's current directory as it reported it (Source; written by
// getremstartdir and by the job's preparation). Room for the longest answer.
extern char recwpath[PK_MAXDATA + 1];
int sendconn(Packet *p);                  // writes p unsequenced (CRC computed); linkput's result
int rcvconn(Packet *p);                   // one read, unsequenced: 0 a Packet with a good CRC, else 1
// Source: opens an LPT port, starts the connect thread; 0, or 1 when it did not start
int thrgencmd(int portcode);
// LO_CWD: the Target's directory into recwpath; 0, or 1 (recwpath says why)
int getremstartdir();
// Target: working delay from v, answers hisdel; 0, or 1 when not sent
int rehisnego(int v);
int sendtest(const char *text);           // LO_SENDTEST with text; sendpk's result
void GenCmd(unsigned long arg);  // the Source's connect thread (port code in whichconto)
int doloconncom();               // Source: connection requests until a reply; 0
// Source: 1 when the Target takes compressed chunks (neither MACHINE_OLD nor
// CMPFLAG_NONE in its reply), else 0.
int peercompresses();
int doalocnego();                // Source: speed probes (parallel); 0
int doaremnego();                // Target: speed probes (parallel); 0
int mynegores();                 // Source: delay exchange and blast decision; 0
int setbothblast();              // Source: LO_GOBLAST, then blast timing; 0
// Working delay from a value the peer measured: mydel, the flow-control bounds and
// the driver's delay. The delay set.
int workdelay(int v);
// The trial delay that follows d in a sending phase (200 gives the first).
int nexttrial(int d);
// Hundredths of a second from start to now (time of day), across a turned minute.
int elapsed(int start);
int nowhundredths();                      // the time of day's seconds and hundredths, as hundredths
// Target: saves the remembered connection into QUILLMAT.CFG once connected, or
// forgets it when the Source did not ask for it.
void consetconfig();

// The Target's connection reply as it was written, kept so that a Source that did
// not hear it and asks again gets the same bytes (written by the loop start; until
// the first sequenced Packet of the connection is accepted, conanswer is 1 and the
// receive layer answers each repeated request LO_CONNECT with parm 0).
extern Packet conreply;
extern int conanswer;

// ---- command exchange ----
// sends one text Packet of code, no answer awaited; 1
int resendonly(const char *text, int code);
int resendcmd(char *text, int code);   // 2 on PK_ACK (text replaced), else rcvpk's result
