// The files and the semaphore both systems hold while a file moves: the chunk loader
// reads sendfile and the chunk writer writes strm1 or rcvfile, whichever side runs.
#include "common/common.h"

FILE *strm1;
FILE *sendfile;
FILE *rcvfile;
hsem sem_buf;
