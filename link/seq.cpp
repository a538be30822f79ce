// The sequence state of the link and the one step that advances it.
#include "link/link.h"
#include "startup/startup.h"

int locseq;
int remseq;
int nextinseq = 1;
int previnseq;
int winsize = 100;
int blastwait;

void bumpseq(Packet *p)
{
    (void)p;
    if (curmode == MODE_SOURCE)
        locseq = (locseq + 1) % winsize;
    else
        remseq = (remseq + 1) % winsize;
}
