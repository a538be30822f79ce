// The Packet on the wire: its 12 header bytes, little-endian, then the data, and the
// CRC that the serial link adds to every Packet. The parallel driver keeps its own
// integrity, so there the crc field is simply 0.
#include <cstring>

#include "link/link.h"
#include "startup/startup.h"

static void puthdr(const Packet *p, uint16_t crc, uint8_t *out)
{
    put16(out + 0, p->datalen);
    put16(out + 2, p->cmd);
    put16(out + 4, p->parm);
    out[6] = p->seqnum;
    out[7] = p->ackseq;
    put16(out + 8, crc);
    put16(out + 10, p->seqmark);
}

// Data bytes the header announces, bounded by the data area so that a bad length
// never reads past the Packet.
static int datacount(const Packet *p)
{
    int n = p->datalen;
    if (n < 0)
        return 0;
    return n > PK_RCVDATA ? PK_RCVDATA : n;
}

int pkencode(const Packet *p, uint8_t *out)
{
    puthdr(p, p->crc, out);
    int n = datacount(p);
    memcpy(out + PK_HDRLEN, p->data, (size_t)n);
    return PK_HDRLEN + n;
}

void pkdecodehdr(const uint8_t *in, Packet *p)
{
    p->datalen = (int16_t)get16(in + 0);
    p->cmd = (int16_t)get16(in + 2);
    p->parm = (int16_t)get16(in + 4);
    p->seqnum = in[6];
    p->ackseq = in[7];
    p->crc = get16(in + 8);
    p->seqmark = (int16_t)get16(in + 10);
}

void pkfill(Packet *p, int cmd, int parm, const void *data, size_t n)
{
    if (!data)
        n = 0;
    if (n > PK_MAXDATA)
        n = PK_MAXDATA;
    p->datalen = (int16_t)n;
    p->cmd = (int16_t)cmd;
    p->parm = (int16_t)parm;
    p->seqmark = SEQMARK_SEQ;
    if (n)
        memmove(p->data, data, n);
    p->data[n] = 0;
}

// Over the header with its crc field 0, then the data.
static uint16_t pkcrc(const Packet *p)
{
    uint8_t hdr[PK_HDRLEN];
    puthdr(p, 0, hdr);
    uint16_t reg = crcbytes(incrc_clear(), hdr, sizeof hdr);
    return crcbytes(reg, p->data, (size_t)datacount(p));
}

void compcrc(Packet *p)
{
    p->crc = 0;
    if (txmeth != TX_PAR)
        p->crc = pkcrc(p);
}

int chkcrc(Packet *p)
{
    uint16_t got = p->crc;
    p->crc = 0;
    if (txmeth == TX_PAR)
        return 0;
    return pkcrc(p) == got ? 0 : 1;
}
