// The two wire records of a transfer, shared by both systems: the group's parameter
// record (sent with LO_SENDREMPARMS) and the progress record (the data of the file-open
// replies and of LO_GETREMFILESIZES), with the globals that hold them.
#pragma once

#include <cstdint>

enum { TSP_BYTES = 764, XFER_BYTES = 312, LISTNAME_LEN = 724, CURFILE_LEN = 256 };

struct sendparms {
    char listname[LISTNAME_LEN];  // group file path, NUL-terminated
    int32_t copytype;     // 2 newer only, 3 archive only, else always
    int32_t copyeas;      // carried, not read
    int32_t copysubdirs;  // 0: directory lines dropped
    int32_t idletime;     // carried, not read
    int32_t docompress;   // 1: chunks travel compressed
    int32_t pktsize;      // piece size in 128-byte units
    int32_t autoretry;    // carried, not read
    int32_t doaverify;    // 0 copy, 1 copy and verify, 2 verify only
    int32_t turbomode;    // 1: blast mode
};

struct xferrec {
    int32_t filesdone, filesleft, totfiles;
    int32_t bytesdone, bytesleft, totbytes;
    char curfile[CURFILE_LEN];
    int32_t errcnt;       // failed files since the transfer thread started
    int32_t rcvflag;      // 1 while the current file is received
    int32_t curdone, curleft, cursize;
};

void tspencode(const sendparms *t, uint8_t out[TSP_BYTES]);
void tspdecode(const uint8_t *in, int n, sendparms *t);   // missing bytes read as 0
void xferencode(const xferrec *x, uint8_t out[XFER_BYTES]);
void xferdecode(const uint8_t *in, int n, xferrec *x);

extern sendparms tsendparms;   // parameters of the group in progress (both systems)
extern xferrec xfer_pr;        // progress of the group (Target: its walk's counts)
extern xferrec shr_pr;         // snapshot for the progress display, under SEM_PR
extern int dononfile;          // 1 while a user file moves, 0 for a work list
extern uint32_t totbytesdone;  // bytesdone at the last pause of both sides

void initxfer();               // every field 0 except errcnt
