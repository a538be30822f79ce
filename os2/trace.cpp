// Tracing for developers and the tests (QUILLOMAT_TRACE): named channels of lines on
// standard error, each with the waits its thread made since its previous line. The
// waits are counted here, where every sleep and every port read passes, so a line
// says what was waited for and not what its caller believes it waited for.
#include "os2/os2int.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>

// The calling thread's waits since its last trace line.
static thread_local unsigned long sleptms;
static thread_local unsigned long emptyreads;

static const long long tracestart = sysclockns(CLOCK_MONOTONIC);

void ostracesleep(unsigned long ms)
{
    sleptms += ms;
}

void ostraceemptyread()
{
    emptyreads++;
}

int ostraceon(const char *channel)
{
    static const std::string list = [] {
        const char *e = getenv("QUILLOMAT_TRACE");
        return std::string(",") + (e ? e : "") + ",";
    }();
    return channel && *channel && list.find("," + std::string(channel) + ",") != std::string::npos;
}

void ostrace(const char *channel, const char *text)
{
    if (!ostraceon(channel))
        return;
    double s = (double)(sysclockns(CLOCK_MONOTONIC) - tracestart) / 1e9;
    // One write per line, so that lines of two threads never mix.
    char line[1024];
    int n = snprintf(line, sizeof line, "quillomat trace %s +%.3f s: %s (slept %lu ms, %lu empty reads)\n",
                     channel, s, text, sleptms, emptyreads);
    if (n >= (int)sizeof line)
        n = (int)sizeof line - 1;
    fflush(stderr);
    syswrite(2, line, (size_t)n);
    sleptms = 0;
    emptyreads = 0;
}
