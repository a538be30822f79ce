// Whether a standard stream is a terminal (the progress line is drawn only there).
#include <unistd.h>

#include "os2/os2.h"

int osisatty(int fd) { return isatty(fd) ? 1 : 0; }
