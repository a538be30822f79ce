// A dead line shows itself: while the Source waits and no answer comes, the progress
// line says for how long, and says so again when answers come; without a terminal,
// standard error gets a line when the silence begins to count and every
// QUIETLINE_EVERY_S after, and one when it ends.
#include <cstdio>

#include "link/link.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

enum { QUIETLINE_EVERY_S = 10 };

char progressnote[PROGNOTE];

static long lastline;   // seconds of silence last written as a line (no terminal)

void progressquiet(long ms)
{
    long s = ms / 1000;
    if (ms == 0) {
        if (progressnote[0] == 0)
            return;
        progressnote[0] = 0;
        lastline = 0;
        progressclear();
        if (!quiet)
            fprintf(stderr, "quillomat: the Target answers again\n");
        fflush(stderr);
        progressnow();
        return;
    }
    snprintf(progressnote, sizeof progressnote, "no answer from the Target for %ld s; retrying", s);
    if (progressnow() || quiet)
        return;
    if (lastline == 0 || s - lastline >= QUIETLINE_EVERY_S) {
        lastline = s;
        fprintf(stderr, "quillomat: %s\n", progressnote);
        fflush(stderr);
    }
}
