// What the batch and retry jobs do first, and how a job that can't start ends.
#include <cstdlib>
#include <cstring>

#include "jobs/jobs.h"
#include "startup/startup.h"

void jobhere()
{
    getcwdir();
    std::snprintf(xpartition, sizeof xpartition, "%c:\\", locwpath[0]);
    // The layer's paths are shorter than basedir; a longer one would be cut.
    if (std::strlen(locwpath) < sizeof basedir)
        std::memcpy(basedir, locwpath, std::strlen(locwpath) + 1);
}

[[noreturn]] void jobfail(const char *text, const char *hint)
{
    // The text ends in a line feed of its own: one empty line follows it.
    plotf("%s\n", text);
    if (hint)
        plotnott(hint);
    std::fflush(stdout);
    // The job's input isn't there: nothing was done, which is not a success.
    std::exit(EXIT_USAGE);
}
