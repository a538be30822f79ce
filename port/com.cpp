// The serial port: opened and configured through the serial driver's control
// calls, one Packet written as it stands, one Packet read back in three bounded
// reads. The port adds no framing; the Packet's CRC and the retransmissions of the
// send and receive layer are what make the link reliable.
#include <cstring>

#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

enum {
    COM_QUIETTIMEOUT = 2,    // hundredths: a line this long quiet holds no frame in flight
    COM_OPENFLAGS = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
    COM_OPENMODE = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE,   // 0x12
};

// LOW, HI, MED and the 2400-baud row no command line chooses.
const comspeed comspeeds[5] = {
    {0, 0, 0},
    {COM_BAUD_LOW, 120, 200},
    {COM_BAUD_HI, 30, 50},
    {COM_BAUD_MED, 60, 100},
    {COM_BAUD_SLOW, 360, 600},
};
int xhand = -1;
uint8_t mydcb[DCB_BYTES];
const uint8_t mynewline[4] = {8, 0, 0, 0};

// The reader's own view of the stream (getcom and clearcombuf, on the thread that
// owns the port). ahead holds bytes taken from the port that are still to be read as
// the stream: what followed the first byte of a frame that failed, and what a hunt
// read beyond the frame it found. last is the raw frame read last, kept so that a
// frame the receive layer finds damaged can be searched again from its second byte.
static uint8_t ahead[2 * PK_RCVBUF];
static size_t aheadlen;
static uint8_t last[PK_RCVBUF];
static size_t lastlen;
int comhunting;

int opencom(const char *name)
{
    int h = -1;
    if (dosopen(name, &h, COM_OPENFLAGS, COM_OPENMODE) != NO_ERROR)
        return 1;
    xhand = h;
    aheadlen = 0;
    lastlen = 0;
    comhunting = 0;
    if (speedflag < 1 || speedflag > 4)
        return 1;
    const comspeed *sp = &comspeeds[speedflag];
    uint8_t baud[2];
    put16(baud, sp->baud);
    size_t n = 0;
    dosdevioctl(xhand, IOCTL_ASYNC, ASYNC_SETBAUD, baud, sizeof baud, nullptr, 0, &n);
    uint8_t line[3];
    memcpy(line, mynewline, sizeof line);
    dosdevioctl(xhand, IOCTL_ASYNC, ASYNC_SETLINECTRL, line, sizeof line, nullptr, 0, &n);
    if (dosdevioctl(xhand, IOCTL_ASYNC, ASYNC_GETDCB, nullptr, 0, mydcb, DCB_BYTES, &n) !=
        NO_ERROR)
        return 1;
    put16(mydcb + DCB_WTIMEOUT, sp->wtimeout);
    put16(mydcb + DCB_RTIMEOUT, sp->rtimeout);
    // DTR on and CTS output handshaking; RTS input handshaking.
    mydcb[DCB_FLAGS1] = (uint8_t)((mydcb[DCB_FLAGS1] & ~DCB_DTRMASK) | DCB_DTRON | DCB_CTSOUT);
    mydcb[DCB_FLAGS2] = (uint8_t)((mydcb[DCB_FLAGS2] & ~DCB_RTSMASK) | DCB_RTSINPUT);
    uint8_t dcb[DCB_BYTES];
    memcpy(dcb, mydcb, sizeof dcb);
    return dosdevioctl(xhand, IOCTL_ASYNC, ASYNC_SETDCB, dcb, sizeof dcb, nullptr, 0, &n) ==
                   NO_ERROR
               ? 0
               : 1;
}

int putcom(const Packet *p)
{
    uint8_t out[PK_HDRLEN + PK_RCVDATA];
    int n = pkencode(p, out);
    size_t put = 0;
    int rc = doswrite(xhand, out, (size_t)n, &put);
    return (rc == NO_ERROR && put == (size_t)n) ? 0 : 1;
}

// Up to n bytes of the stream into b: first what ahead holds, then one read of the
// port for the rest, bounded by the port's read timeout. The port's result.
static int comtake(uint8_t *b, size_t n, size_t *got)
{
    size_t k = aheadlen < n ? aheadlen : n;
    memcpy(b, ahead, k);
    memmove(ahead, ahead + k, aheadlen - k);
    aheadlen -= k;
    *got = k;
    if (k == n)
        return NO_ERROR;
    size_t more = 0;
    int rc = dosread(xhand, b + k, n - k, &more);
    *got += more;
    return rc;
}

// The port's read timeout, in hundredths of a second.
static void comrtimeout(int hundredths)
{
    uint8_t dcb[DCB_BYTES];
    memcpy(dcb, mydcb, sizeof dcb);
    put16(dcb + DCB_RTIMEOUT, hundredths);
    size_t n = 0;
    dosdevioctl(xhand, IOCTL_ASYNC, ASYNC_SETDCB, dcb, sizeof dcb, nullptr, 0, &n);
}

// 1 when ahead holds n bytes, reading for them while the line has not fallen quiet;
// 0 once a read of COM_QUIETTIMEOUT brought nothing (quiet is then 1).
static int comhave(size_t n, int *quiet)
{
    while (aheadlen < n && !*quiet) {
        size_t got = 0;
        dosread(xhand, ahead + aheadlen, n - aheadlen, &got);
        aheadlen += got;
        *quiet = got == 0;
    }
    return aheadlen >= n;
}

// A frame can start at ahead[0]: a length the receive layer takes and, once the
// header is there, a command in the low byte, as every sender writes it. Runs of zero
// bytes in file data would otherwise pass for empty Packets with a good CRC.
static int complausible()
{
    int len = (int16_t)get16(ahead);
    if (len < 0 || len >= PK_RCVDATA)
        return 0;
    if (aheadlen < PK_HDRLEN)
        return 1;
    int cmd = (int16_t)get16(ahead + 2);
    return cmd > 0 && cmd <= 0xFF;
}

// Out of step: looks for a whole frame with a good CRC at each byte of the stream in
// turn, the bytes ahead first. Ends in step (0, the frame in p) when one is found,
// and in step with nothing (1) once the line has been quiet with no frame left in
// what came: the next byte is then a frame's first. A stream that goes on without a
// frame in it is searched one receive buffer's worth of bytes at a time (less line
// time than one read timeout at every speed), then 1 and still hunting.
static int comhunt(Packet *p)
{
    int quiet = 0;
    int rc = 1;
    comrtimeout(COM_QUIETTIMEOUT);
    for (int dropped = 0; dropped < PK_RCVBUF; dropped++) {
        if (!comhave(2, &quiet)) {
            aheadlen = 0;
            comhunting = 0;
            break;
        }
        if (complausible() && comhave(PK_HDRLEN, &quiet) && complausible()) {
            size_t n = PK_HDRLEN + (size_t)(int16_t)get16(ahead);
            if (comhave(n, &quiet)) {
                pkdecodehdr(ahead, p);
                memcpy(p->data, ahead + PK_HDRLEN, n - PK_HDRLEN);
                Packet c = *p;
                if (chkcrc(&c) == 0) {
                    memcpy(last, ahead, n);
                    lastlen = n;
                    memmove(ahead, ahead + n, aheadlen - n);
                    aheadlen -= n;
                    comhunting = 0;
                    rc = 0;
                    break;
                }
            }
        }
        memmove(ahead, ahead + 1, aheadlen - 1);
        aheadlen--;
    }
    comrtimeout(comspeeds[speedflag].rtimeout);
    return rc;
}

int getcom(Packet *p)
{
    if (comhunting)
        return comhunt(p);
    size_t got = 0;
    lastlen = 0;
    int rc = comtake(last, 2, &got);
    lastlen = got;
    if (rc == NO_ERROR && got == 0)
        return 1;
    int16_t len = (int16_t)get16(last);   // a one-byte read leaves the high byte 0
    if (got < 2)
        last[1] = 0;
    if (rc != NO_ERROR || got < 2 || len > COM_MAXDATALEN || len < 0) {
        clearcombuf();
        return 1;
    }
    rc = comtake(last + 2, PK_HDRLEN - 2, &got);
    lastlen += got;
    if (rc != NO_ERROR || got < PK_HDRLEN - 2) {
        clearcombuf();
        return 1;
    }
    pkdecodehdr(last, p);
    if (len == 0)
        return 0;
    rc = comtake(last + PK_HDRLEN, (size_t)len, &got);
    lastlen += got;
    memcpy(p->data, last + PK_HDRLEN, got);
    if (rc != NO_ERROR || got < (size_t)len) {
        clearcombuf();
        return 1;
    }
    return 0;
}

// A failed read, or a frame the receive layer found damaged: the reader is out of
// step. Reading the bytes after a bad frame's first as the next frame (what the
// stream holds at face value) can keep a reader out of step for good: a damaged
// length walks it through the data two bytes at a time while every retransmission
// adds another frame behind. So the stream is searched again from the bad frame's
// second byte (comhunt). Nothing is flushed: a whole frame behind the damage is
// still read.
int clearcombuf()
{
    if (lastlen > 1) {
        memmove(ahead + lastlen - 1, ahead, aheadlen);
        memcpy(ahead, last + 1, lastlen - 1);
        aheadlen += lastlen - 1;
    }
    lastlen = 0;
    comhunting = 1;
    return 0;
}

int comhungup()
{
    return txmeth == TX_COM && xhand >= 0 && oscomhungup(xhand);
}

size_t comtakeahead(uint8_t *b, size_t n)
{
    size_t k = aheadlen < n ? aheadlen : n;
    memcpy(b, ahead, k);
    aheadlen = 0;
    lastlen = 0;
    comhunting = 0;
    return k;
}

void closecom()
{
    if (xhand >= 0)
        dosclose(xhand);
    xhand = -1;
    connected = 1;
}
