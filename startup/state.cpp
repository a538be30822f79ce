// The start-up state every other folder reads: the command line as parsed, the link
// chosen, the base directory and the connection flags. Kept apart from the routines
// that write it, so that a folder reading one flag does not pull in the start-up.
#include "startup/startup.h"

char xargv1[ARGBUF], xargv2[ARGBUF], xargv3[ARGBUF], xargv4[ARGBUF], xargv5[ARGBUF];
int xargc;
int xarglen[5];
int curmode;
int txmeth;
int selectedlpt;
int selectedcom;
int speedflag;
int xredo = 1;
int xfulldrive = 1;
int xbatchfile = 1;
char xpartition[8];
char xtpartition[8];
char batchfilename[BATCHBUF];
char basedir[PATHBUF];
int connected = 1;
std::atomic<int> negoended{0};
hsem hevnego;
int whichconto;
int quiet;
int debugdump;
