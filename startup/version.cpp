// The program's version, made by the build from the project's version and the clone.
#include "qmversion.h"
#include "startup/startup.h"

const char *qmversion()
{
    return QM_VERSION;
}
