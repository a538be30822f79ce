// A batch job: the batch file, byte for byte, becomes the group file. Its own first
// three lines are the group's header.
#include <cstring>

#include "jobs/jobs.h"
#include "link/link.h"
#include "lists/lists.h"
#include "startup/startup.h"
#include "target/target.h"

void doabatchfile()
{
    jobhere();
    FILE *in = osfopen(batchfilename, "rb");
    if (!in)
        jobfail("getxredo: batch file open error\n");
    openliststrm();
    std::snprintf(recwpath, sizeof recwpath, "%s", locwpath);
    if (liststrm) {
        char block[COPYBLOCK];
        size_t got;
        do {
            got = std::fread(block, 1, sizeof block, in);
            std::fwrite(block, 1, got, liststrm);
        } while (got == sizeof block);
    }
    std::fclose(in);
    closeliststrm();
}
