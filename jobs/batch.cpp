// A batch job: the batch file, byte for byte, becomes the group file. Its own first
// three lines are the group's header.
#include <cstdlib>
#include <cstring>

#include "jobs/jobs.h"
#include "link/link.h"
#include "lists/lists.h"
#include "startup/startup.h"

void doabatchfile()
{
    jobhere();
    FILE *in = osfopen(batchfilename, "rb");
    if (!in)
        jobfail("getxredo: batch file open error\n");
    // Nothing has been sent yet, and nothing will be of a file that is not one.
    if (checkbatch(in, batchfilename) != 0) {
        std::fclose(in);
        std::exit(EXIT_USAGE);
    }
    openliststrm();
    std::snprintf(recwpath, sizeof recwpath, "%s", locwpath);
    if (liststrm)
        copystream(in, liststrm);
    std::fclose(in);
    closeliststrm();
}
