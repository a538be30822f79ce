// An operation the Source will never finish: a new Source connected in its middle,
// the Source fell silent, or the Target was stopped. What it left open is closed,
// and nothing of it stays on the disk but the old copies.
#include "blast/blast.h"
#include "common/common.h"
#include "target/target.h"

int reinop()
{
    return rcvopen || sendfile || earcvstrm || easendstrm || treeopen();
}

void reabandon()
{
    rcvdiscard();
    rcvaskdone();
    nbsub = 2;
    chunkover = 0;
    closesend();
    reeadrop();
    treeletgo();
}
