// Whether a standard stream is a terminal (the progress line is drawn only there).
#include "os2/os2int.h"

int osisatty(int fd) { return sysisatty(fd); }
