// The serial port: opened and configured through the serial driver's control
// calls, one Packet written as it stands, one Packet read back in three bounded
// reads. The port adds no framing; the Packet's CRC and the retransmissions of the
// send and receive layer are what make the link reliable.
#include <cstring>

#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

enum {
    DCB_WTIMEOUT = 0,        // offsets in the device control block
    DCB_RTIMEOUT = 2,
    DCB_HANDSHAKE = 4,
    DCB_FLOWREPL = 5,
    HS_DTRON = 0x01,         // handshake byte: bit 0 DTR on, bit 1 cleared, bit 3 CTS out
    HS_DTRBIT1 = 0x02,
    HS_CTSOUT = 0x08,
    FR_RTSINPUT = 0x80,      // flow-replacement byte: bit 7 set, bit 6 cleared
    FR_RTSBIT6 = 0x40,
    IOCTL_ASYNC = 1,
    ASYNC_BAUD = 0x41,
    ASYNC_LINECTRL = 0x42,
    ASYNC_SETDCB = 0x53,
    ASYNC_GETDCB = 0x73,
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

int opencom(const char *name)
{
    int h = -1;
    if (dosopen(name, &h, COM_OPENFLAGS, COM_OPENMODE) != NO_ERROR)
        return 1;
    xhand = h;
    if (speedflag < 1 || speedflag > 4)
        return 1;
    const comspeed *sp = &comspeeds[speedflag];
    uint8_t baud[2];
    put16(baud, sp->baud);
    size_t n = 0;
    dosdevioctl(xhand, IOCTL_ASYNC, ASYNC_BAUD, baud, sizeof baud, nullptr, 0, &n);
    uint8_t line[3];
    memcpy(line, mynewline, sizeof line);
    dosdevioctl(xhand, IOCTL_ASYNC, ASYNC_LINECTRL, line, sizeof line, nullptr, 0, &n);
    if (dosdevioctl(xhand, IOCTL_ASYNC, ASYNC_GETDCB, nullptr, 0, mydcb, DCB_BYTES, &n) !=
        NO_ERROR)
        return 1;
    put16(mydcb + DCB_WTIMEOUT, sp->wtimeout);
    put16(mydcb + DCB_RTIMEOUT, sp->rtimeout);
    mydcb[DCB_HANDSHAKE] = (uint8_t)((mydcb[DCB_HANDSHAKE] | HS_DTRON | HS_CTSOUT) & ~HS_DTRBIT1);
    mydcb[DCB_FLOWREPL] = (uint8_t)((mydcb[DCB_FLOWREPL] | FR_RTSINPUT) & ~FR_RTSBIT6);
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

int getcom(Packet *p)
{
    uint8_t hdr[PK_HDRLEN] = {0};   // zeroed: a one-byte read would leave half the length unset
    size_t got = 0;
    int rc = dosread(xhand, hdr, 2, &got);
    if (rc == NO_ERROR && got == 0)
        return 1;
    int16_t len = (int16_t)get16(hdr);
    if (rc != NO_ERROR || got < 2 || len > COM_MAXDATALEN || len < 0) {
        clearcombuf();
        return 1;
    }
    rc = dosread(xhand, hdr + 2, PK_HDRLEN - 2, &got);
    if (rc != NO_ERROR || got < PK_HDRLEN - 2) {
        clearcombuf();
        return 1;
    }
    pkdecodehdr(hdr, p);
    if (len == 0)
        return 0;
    rc = dosread(xhand, p->data, (size_t)len, &got);
    if (rc != NO_ERROR || got < (size_t)len) {
        clearcombuf();
        return 1;
    }
    return 0;
}

// The bytes after a damaged Packet are read as the next one; the CRC check and the
// peer's retransmissions bring the stream back into step.
int clearcombuf()
{
    return 0;
}

void closecom()
{
    if (xhand >= 0)
        dosclose(xhand);
    xhand = -1;
    connected = 1;
}
