// The two ports: the serial port and the parallel-port driver, and the link selector.
//
// Every routine returns 0 for success and 1 for failure unless it says otherwise;
// nothing here prints except the parallel open, whose messages are the user's only
// word on a missing or unready driver. One thread at a time uses a port (the
// connect thread while connecting, then the transfer thread or the Target's loop).
#pragma once

#include <cstdint>

#include "link/link.h"
#include "os2/os2.h"

// ---- the link selector ----
// "queue", "lpt" or "com" (exactly) set txmeth to 201, 203 or 202: 0. Else 1 and
// txmeth is left alone.
int selecttxtype(const char *name);

// ---- serial port (com.cpp, cominit.cpp) ----
enum {
    COM_BAUD_LOW = 9600, COM_BAUD_HI = 57600, COM_BAUD_MED = 19200, COM_BAUD_SLOW = 2400,
    COM_MAXDATALEN = PK_RCVDATA,   // largest datalen the reader takes from the stream
};
// One row of the speed table, indexed by speedflag 1..4. Timeouts in hundredths
// of a second, bounding each write and each of the three reads of a Packet.
struct comspeed {
    int baud;
    int wtimeout;
    int rtimeout;
};
extern const comspeed comspeeds[5];   // [0] unused
extern int xhand;              // handle of the open serial port, -1 when closed (opencom, closecom)
extern uint8_t mydcb[DCB_BYTES];   // the port's device control block as last read and set (opencom)
extern const uint8_t mynewline[4]; // line control: 8 data bits, no parity, one stop bit, no break

int opencom(const char *name);     // "COM1".."COM4": open and configure
int putcom(const Packet *p);       // one write of datalen + 12 bytes: 0 all written
int getcom(Packet *p);             // 0 a whole Packet; 1 nothing or part of one
// After a failed or partial read, or a frame the receive layer found damaged: the
// reader gets back in step before the next Packet, searching the stream from the
// bad frame's second byte for a whole frame with a good CRC; nothing is flushed. 0.
int clearcombuf();
extern int comhunting;             // 1 while the reader is out of step (getcom, clearcombuf)
void closecom();                   // closes xhand; connected = 1
// 1 when the link is the serial port and its line went away (a pty bridge ended, an
// adapter unplugged): nothing will come until the port is opened again. Else 0.
int comhungup();
// The bytes the reader took from the port but did not read as a frame yet, into b (at
// most n), for the transport that reads the port from now on; the reader starts empty.
// Their count.
size_t comtakeahead(uint8_t *b, size_t n);
int initanycom(const char *name);  // Source: select serial, open; on failure closes
int initremcom(const char *name);  // Target: select serial, open; curconnport = speedflag
// After "COMn" failed to open: the line naming its Linux device and the system's
// reason ("COM2 is /dev/ttyS1: No such file or directory"), when the layer knows it.
void saycomwhy(const char *name);

// ---- parallel-port driver (par.cpp, parctl.cpp, calib.cpp, parinit.cpp) ----
enum {
    PAR_MAXREAD = PK_MAXSEND,// one read asks for at most one whole Packet
    PAR_MINREAD = 11,        // fewer bytes than this is no Packet
    PAR_TMROUT = 5,          // timer values the driver is given
    PAR_TMRIN = 3,
    CALIB_ROUNDS = 30000,    // calibration gives up counting here
    CALIB_CALLS = 1000,      // mydelay calls per round
    CALIB_EVERY = 20,        // rounds between looks at the clock
    OUTDEL_MAX = 500,        // bounds of the calibrated output delay
};
extern int parhand;      // handle of QMPAR$, -1 when closed (openpar, closepar)
extern const int lptaddr[3];   // I/O bases of LPT1-LPT3, as openpar takes them
// Calibration results (timeoneagain, at every openpar): loop counts per second of
// the processor, the driver's timer values, the starting output delay (1..500) and
// half the raw count.
extern int initrloop, initsloop, inittmrout, inittmrin, initoutdel, msdelcnt;

void mydelay();                    // does nothing, out of line: the calibration's unit
void timeoneagain();               // one second of mydelay rounds; sets the results
int openpar(int address);          // calibrate, open QMPAR$, initialise; 0 ready
// The acknowledged-mode timing and the calibrated delay with its flow-control
// bounds, as the open sets them (again for each new Source a Target serves).
void partiming();
int putpar(const Packet *p);       // 1 when fewer than 12 bytes were written
int getpar(Packet *p);             // 0 when at least 11 bytes (a Packet) arrived
void closepar();                   // connected = 1; closes parhand
// Control writes; each returns the write's result, callers ignore it. Nothing is
// written while the device is closed (the serial link keeps mydel all the same).
int setdel(int delay);
int setackmode(int tmrout, int tmrin, int rloop, int sloop);
int setblastmode(int tmrout, int tmrin);
int reopenit();                    // selects LPT selectedlpt
int getdrvstats(uint8_t rec[PAR_STATBYTES]);
int chkbadlpt(const uint8_t rec[PAR_STATBYTES]);   // 1 when the selected port is absent
int conpar(int address);           // Source: select parallel, open
int initremlpt(int address);       // Target: select parallel, open; curconnport = selectedlpt
