// The data rate of the last half minute. A whole-run average trails the line: text
// that compresses well moves three times faster than random data, so after a file's
// easy half the average promises an end long before it comes.
#include "transfer/transfer.h"

void rateclear(ratewin *w)
{
    w->n = 0;
}

void rateadd(ratewin *w, double secs, double bytes)
{
    // Samples closer than RATESTEP would only crowd out the older ones.
    if (w->n > 0 && secs - w->t[w->n - 1] < RATESTEP) {
        w->b[w->n - 1] = bytes;
        return;
    }
    // One sample older than the window stays as the window's start.
    int drop = 0;
    while (w->n - drop >= 2 && w->t[drop + 1] <= secs - RATEWINDOW)
        drop++;
    if (w->n - drop == RATESAMPLES)
        drop++;
    for (int i = drop; i < w->n; i++) {
        w->t[i - drop] = w->t[i];
        w->b[i - drop] = w->b[i];
    }
    w->n -= drop;
    w->t[w->n] = secs;
    w->b[w->n] = bytes;
    w->n++;
}

double raterecent(const ratewin *w)
{
    if (w->n < 2)
        return 0;
    double dt = w->t[w->n - 1] - w->t[0];
    if (dt < RATEMIN)
        return 0;
    return (w->b[w->n - 1] - w->b[0]) / dt;
}

double rateleft(const ratewin *w, double bytesleft)
{
    double rate = raterecent(w);
    return rate > 0 ? bytesleft / rate : -1;
}
