// A batch job: the batch file, byte for byte, becomes the group file. Its own first
// three lines are the group's header.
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
    openliststrm();
    std::snprintf(recwpath, sizeof recwpath, "%s", locwpath);
    if (liststrm)
        copystream(in, liststrm);
    std::fclose(in);
    closeliststrm();
}
