// What the batch and retry jobs do first, and how a job that can't start ends.
#include <cstdlib>

#include "jobs/jobs.h"
#include "link/link.h"
#include "startup/startup.h"
#include "target/target.h"

void jobhere()
{
    getcwdir();
    std::snprintf(xpartition, sizeof xpartition, "%c:\\", locwpath[0]);
    std::snprintf(basedir, sizeof basedir, "%s", locwpath);
}

[[noreturn]] void jobfail(const char *text)
{
    // The text ends in a line feed of its own: one empty line follows it.
    std::printf("%s\n", text);
    std::fflush(stdout);
    // The job's input isn't there: nothing was done, which is not a success.
    std::exit(EXIT_USAGE);
}
