// One Packet onto or off the link in use, and the retransmission of a ring slot.
#include <cstring>

#include "link/link.h"
#include "link/lx.h"
#include "port/port.h"
#include "startup/startup.h"

// Picks the port routine by txmeth on every call, any value but TX_PAR meaning serial;
// retransmission goes the same way.
int linkput(const Packet *p)
{
    return txmeth == TX_PAR ? putpar(p) : putcom(p);
}

int linkget(Packet *p)
{
    return txmeth == TX_PAR ? getpar(p) : getcom(p);
}

int hiserial()
{
    return txmeth == TX_COM && speedflag == 2;
}

void linkresync()
{
    if (txmeth != TX_PAR && !lxon)
        clearcombuf();
}

unsigned long rtxcount;

int rtxpack(int n)
{
    // The transport sends again what was lost, and only that.
    if (lxon)
        return 0;
    if (n < 0 || n >= RING_SLOTS)
        return 1;
    uint8_t *slot = bpacket[n];
    Packet p;
    pkdecodehdr(slot, &p);
    int len = p.datalen < 0 ? 0 : (p.datalen > PK_MAXDATA ? (int)PK_MAXDATA : (int)p.datalen);
    memcpy(p.data, slot + PK_HDRLEN, (size_t)len);
    p.crc = 0;
    compcrc(&p);
    pkencode(&p, slot);
    bumpupflow();
    rtxcount++;
    return linkput(&p);
}
