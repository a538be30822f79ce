// The ring of sent Packets, kept for retransmission.
#include "link/link.h"

uint8_t bpacket[RING_SLOTS][PK_MAXSEND];
