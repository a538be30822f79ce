// The tree stream (XF_TREE): between two programs of ours a whole group travels as
// one stream of records each way over the framed transport, compressed with one
// context, so that a tree of small files costs about what the tree costs as one
// compressed stream, and no file waits for the answer to the one before.
//
// Principles of operation
//  - The Source opens a group with LO_TREE (a Packet: the two bases and the group's
//    settings); once the Target has answered PK_ACK both sides send LXM_STREAM
//    messages until each has sent TR_END and read the other's.
//  - A message is one segment: u8 TS_ZSTD and a continuation of this side's
//    compressed stream, or u8 TS_RAW and bytes as they are (data that does not
//    compress goes so, without a second try). Expanded and put together in order
//    they make this side's records.
//  - A record: u8 type, u32 length of its body, the body (fields little-endian,
//    strings as u16 length and bytes). Its kinds are the TR_ codes below.
//  - A request (req, u32) names a place on the side that takes the entries: TR_PLACE
//    (entries the Source sends go below this Target directory) or TR_FETCH (the
//    Target is to send this file or tree; the Source knows where it goes). Entries
//    (TR_DIR, TR_FILE, TR_LINK) carry their request, an id of their own, and their
//    name below the place: exact bytes, '/' between names. A file's data follows its
//    header as TR_DATA and TR_HOLE records and ends with TR_FEND, which carries the
//    CRC-32 of the whole file: the copy replaces its destination only when what was
//    written has it, else the old copy stays and the file goes again.
//  - The side that takes an entry answers each with TR_OUTCOME: done (with the check
//    values of what it committed, read back from its disk, when the group verifies),
//    skipped, failed with the reason in words, or damaged (the Source sends it again).
//    The Source prints and counts every outcome as the answers come.
//  - A big file cut off goes on where it stopped: before its header the sender asks
//    TR_RESUMEQ and the other end answers with the length and CRC-32 of a kept copy
//    of it (sent or fetched alike).
//  - Directories get their metadata (TR_DIREND) after their contents.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "link/link.h"
#include "os2/exact.h"

enum {
    // segments (the first byte of an LXM_STREAM message)
    TS_ZSTD = 1,
    TS_RAW = 2,
    // record kinds
    TR_PLACE = 1,     // req, u8 flags, str osbase (a directory of the taking side)
    TR_DIR = 2,       // req, id, str rel, meta
    TR_DIREND = 3,    // req, id, meta, xattrs: that directory's metadata, after its contents
    TR_FILE = 4,      // req, id, u8 flags, str rel, meta, xattrs, u64 start, u32 startcrc
    TR_DATA = 5,      // the next bytes of the current file
    TR_HOLE = 6,      // u64: that many bytes of the current file are a hole
    TR_FEND = 7,      // u32 crc32 of the whole file, u16 crc, u16 sum, u16 eacrc, u16 easum,
                      // u8 abandoned (1: the sender could not read it to its end)
    TR_LINK = 8,      // req, id, str rel, meta (its text in meta)
    TR_FETCH = 9,     // req, u8 flags, str osbase, str rel
    TR_OUTCOME = 10,  // req, id, u8 status, str reason, u16 crc, u16 sum, u16 eacrc, u16 easum
    TR_REQEND = 11,   // req, u8 status, str reason: no more entries for that request
    TR_RESUMEQ = 12,  // req, id, str rel, u64 size, i64 mtime, u32 ns
    TR_RESUMEA = 13,  // req, id, u64 kept, u32 keptcrc
    TR_END = 14,      // nothing more from this side
    TR_LIST = 15,     // req, u8 flags, str osbase, str rel: what is there (TR_ITEM)
    TR_ITEM = 16,     // req, str rel, u8 type, u64 size, i64 mtime, u32 ns
    TR_NOTSENT = 17,  // req, str rel, str why: an entry of a fetched tree that can't travel
    // TR_PLACE, TR_FETCH, TR_FILE flags
    TRF_USERLEAF = 1,   // rel's last name is a user's: found as the OS/2 rules find it
    TRF_DIR = 2,        // TR_FETCH / TR_LIST: a whole tree
    TRF_VERIFY = 4,     // answer with the check values of what was committed
    TRF_SKIPSAME = 8,   // TR_FETCH of a tree: leave out files as TR_ITEMs describe them
    TRF_NOOWN = 16,     // a tree of this side: the program's own files in its base
                        // directory stay behind (a drive copy), as the walks leave them
    // outcomes
    TO_DONE = 1,
    TO_SKIPPED = 2,
    TO_FAILED = 3,
    TO_DAMAGED = 4,     // its CRC-32 did not hold: the old copy stays, it goes again
    // sizes
    TR_CHUNK = 65536,       // most file bytes per TR_DATA
    TR_SERIALCHUNK = 4096,  // on the serial link: a record is written only once it is all
                            // there, and 4 KiB take the line 0.7 s at HI
    TR_MAXREC = TR_CHUNK + 64,   // longest record accepted
    TR_RESUMEMIN = 32768,   // a file at least this long may go on where it stopped
    TR_SENDTRIES = 3,       // a damaged file goes again this often
    TR_LEVEL_SERIAL = 19,   // zstd level on a serial line; fast enough for it
    TR_LEVEL_PARALLEL = 3,  // and on the parallel cable, which is faster than level 19
};

// ---- the check values of a copy (treecheck.cpp) ----
struct trcheck {
    uint16_t crc, sum;      // the link CRC and the byte sum of the data
    uint16_t eacrc, easum;  // the same over the extended attributes, as treecheck lays them out
};
void trcheckbytes(trcheck *c, const uint8_t *b, size_t n);   // data; c starts zeroed
void trcheckzeros(trcheck *c, uint64_t n);                    // n zero bytes (a hole)
void trcheckeas(trcheck *c, const std::vector<osxattr> &xa);
// The check values of a file on this side, read from its disk. 0, or an errno value.
int trcheckfile(const char *base, const std::string &rel, trcheck *c);

// ---- records (treerec.cpp) ----
// Building one: tropen(type), the fields, then trclose appends it to *out.
struct trbuild {
    std::string b;
};
void trbegin(trbuild *r, int type);
void tr8(trbuild *r, uint32_t v);
void tr16(trbuild *r, uint32_t v);
void tr32(trbuild *r, uint32_t v);
void tr64(trbuild *r, uint64_t v);
void trstr(trbuild *r, const std::string &s);
void trmeta(trbuild *r, const osxmeta *m);
void trxattrs(trbuild *r, const std::vector<osxattr> &xa);
void trend(trbuild *r, std::string *out);
// Reading one: the body of a record, taken field by field; a field past the end sets
// bad and reads as 0 or "".
struct trread {
    const uint8_t *p;
    size_t n, at;
    int bad;
};
uint32_t tg8(trread *r);
uint32_t tg16(trread *r);
uint32_t tg32(trread *r);
uint64_t tg64(trread *r);
std::string tgstr(trread *r);
void tgmeta(trread *r, osxmeta *m);
void tgxattrs(trread *r, std::vector<osxattr> *xa);
// ---- names (treenames.cpp) ----
// A user's OS/2 path below base and within (exact names already, "" for base itself;
// the user's names separated by \ or /) as the exact names on disk, found as the OS/2
// rules find them: within, '/', the names found. 0, or ENOENT when a name is missing
// (exact then holds the names found and the rest as given).
int trexact(const std::string &base, const std::string &within, const std::string &os2rel,
            std::string *exact);
// The OS/2 form of rel below base ("C:\BASE\A\B"), to show and to test by name.
std::string tros2(const std::string &base, const std::string &rel);

// A name below a place as the taking side accepts it: names separated by '/', none of
// them "", "." or "..". 1 when it is one.
int trrelok(const std::string &rel);

// ---- this side's outgoing stream (treeout.cpp) ----
// Starts the stream of a group: compressed at level (0: plain).
int tropenout(int level);
void trcloseout();
// Ends a record and appends it to the stream (it goes when trpush decides or is told).
void trput(trbuild *r);
void trputend();   // TR_END: nothing more from this side
// Appends n bytes of file data as a TR_DATA record; plain (no compression tried)
// when raw, after what went before was flushed.
void trdata(const uint8_t *b, size_t n, int raw);
// Hands what the stream holds to the transport: everything when force (or when the
// line is about to run dry), else only full messages. 0, or 1 when the compressor
// failed.
int trpush(int force);
// 1 when the transport has room for another chunk of file data and its records.
int trroom();
// Of the file bytes put into the stream, about how many the other end has acknowledged:
// what the progress line counts as sent.
uint64_t trdelivered();

// ---- this side's incoming stream (treein.cpp) ----
int tropenin();
void trclosein();
// The next whole record of the other side, from the messages the transport has
// delivered: 1 with its type and body in *r (valid until the next call), 0 when none
// is whole yet, -1 when the stream is damaged (it can't be read on).
int trnext(int *type, trread *r);

// ---- what each side does with the entries (set by the Source's group and the
// Target's server before a group's stream starts) ----
struct trhooks {
    // This side sends an entry (its header goes out now).
    void (*sending)(uint32_t req, uint32_t id, const std::string &rel, const osxmeta *m);
    // This side could not send an entry of a tree or file it was to send: why (words).
    void (*sendfailed)(uint32_t req, const std::string &rel, const char *why);
    // An entry left out because the other side has it as it is (TRF_SKIPSAME).
    void (*skipped)(uint32_t req, const std::string &rel, const osxmeta *m);
    // An entry the other side sends has begun to arrive here, as rel below base.
    void (*receiving)(uint32_t req, const std::string &base, const std::string &rel,
                      const osxmeta *m);
    // What became of it here (TO_*), why in words when it failed, the check values of
    // the committed copy (mine, read back) and the sender's (theirs), when verifying.
    void (*received)(uint32_t req, const std::string &base, const std::string &rel,
                     const osxmeta *m, int status, const char *why, const trcheck *mine,
                     const trcheck *theirs);
    // The other side's outcome for an entry this side sent.
    void (*outcome)(uint32_t req, uint32_t id, int status, const char *why, const trcheck *c);
    // A file of this side went whole into the stream, with the check values of what was
    // read (its TR_FEND is out).
    void (*sent)(uint32_t req, uint32_t id, const trcheck *c);
    // Everything of a queued file or tree is in the stream.
    void (*senddone)(uint32_t req);
    // A file of this side goes on from the kept copy the other end has of its first at
    // bytes.
    void (*resumed)(uint32_t req, const std::string &rel, uint64_t at);
};
extern trhooks trh;

// ---- the sender (treesend.cpp): entries of this side into the stream ----
struct trskip {
    uint64_t size;
    int64_t mtime;
    uint32_t ns;
};
// Queues a file or a tree of this side for the stream: base an OS/2 directory here,
// rel the entry below it (exact; "" is not allowed), asrel its name below the other
// side's place of req. A tree may carry what the other side has already (skip, by
// name below the tree's top: left out when size and time are the same).
void trqueuefile(uint32_t req, const std::string &base, const std::string &rel,
                 const std::string &asrel, int flags);
void trqueuetree(uint32_t req, const std::string &base, const std::string &rel,
                 const std::string &asrel, int flags, const std::map<std::string, trskip> &skip);
// The next step of sending (a header, a chunk of data, the end of a file or a
// directory): 1 when something went into the stream, 0 when there is nothing to do
// or the sender waits (for room in the transport, or the answer to a TR_RESUMEQ).
int trsendstep();
int trsendidle();              // 1 when nothing is queued or being sent
// A TR_RESUMEA for the file the sender waits for.
void trresumed(uint32_t req, uint32_t id, uint64_t kept, uint32_t keptcrc);
// Answers to entries of this side that went before (outcomes, TR_RESUMEA): the
// record's handler for TR_OUTCOME and TR_RESUMEA.
void trsendtake(int type, trread *r);
void trsendreset();           // forgets everything queued (the stream ended)
extern uint64_t trsentbytes;  // file bytes put into the stream since the last reset
extern uint64_t trrcvdbytes;  // file bytes written here since the last reset
extern uint64_t trrcvfrom;    // where the data of the file arriving began (a kept copy's
                              // length; 0 for a whole file), for its receiving hook

// ---- what a tree holds (treelist.cpp) ----
// A TR_ITEM for every file below the directory rel of base (names below it), in
// byte order, each directory once.
void tritems(uint32_t req, const std::string &base, const std::string &rel);
// A TR_ITEM's fields. 0, or 1 when it is malformed.
int trtakeitem(trread *r, uint32_t *req, std::string *rel, trskip *s);

// ---- the receiver (treercv.cpp): the other side's entries written here ----
// Where the entries of req go on this side: an OS/2 directory, made with its parents
// when missing; flags TRF_VERIFY: answer with the check values of each commit.
void trplace(uint32_t req, const std::string &base, int flags);
// The same for a single file, which takes the name leaf here whatever it is called there.
void trplaceleaf(uint32_t req, const std::string &base, const std::string &leaf, int flags);
// The same for a fetched tree: its entries must be top (a user's name below base) or
// lie below it.
void trplacetree(uint32_t req, const std::string &base, const std::string &top, int flags);
// The record's handler for TR_PLACE, TR_DIR, TR_DIREND, TR_FILE, TR_DATA, TR_HOLE,
// TR_FEND, TR_LINK and TR_RESUMEQ. 0, or 1 when the record is malformed.
int trrcvtake(int type, trread *r);
// The stream ended before its end: a file in the middle is kept for resuming when it
// had TR_RESUMEMIN bytes, else removed; nothing else stays open.
void trrcvcut();
void trrcvreset();
