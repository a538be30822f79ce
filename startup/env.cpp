// Where this run keeps its files: the current directory at start-up.
#include <cstring>

#include "startup/startup.h"

int getmyenv()
{
    if (getcwdir() != 0 || strlen(locwpath) >= sizeof basedir)
        return 1;
    strcpy(basedir, locwpath);
    return 0;
}

int getlocstartdir()
{
    return getcwdir();
}

void initrem()
{
    getconfig();
    openretry();
}
