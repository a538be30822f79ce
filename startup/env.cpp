// Where this run keeps its files: the current directory at start-up.
#include <cstring>

#include "link/link.h"
#include "startup/startup.h"
#include "target/target.h"

int getmyenv()
{
    if (getcwdir() != 0 || strlen(locwpath) >= sizeof basedir)
        return 1;
    strcpy(basedir, locwpath);
    initstats();
    return 0;
}

int getlocstartdir()
{
    return getcwdir();
}

void initrem()
{
    getconfig();
}
