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
    // An empty RETRY.QMB is what a run without failures leaves.
    if (std::fgetc(in) == EOF) {
        std::fclose(in);
        char msg[BATCHBUF + 64];
        std::snprintf(msg, sizeof msg, "%s is empty: there is nothing to run", batchfilename);
        jobfail(msg);
    }
    rewind(in);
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
