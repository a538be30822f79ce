// The Target command loop's state, shared by its handlers and the chunk writer.
#include "target/target.h"

int globcmpres = 1;
char curfilepath[CURPATH];
FILE *strm1;
FILE *sendfile;
uint8_t xcoutbuf1[CHUNKREC];
int nbsub = 2;
uint32_t tchunkchk;
