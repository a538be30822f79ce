// The Target command loop's state, shared by its handlers.
#include "target/target.h"

int globcmpres = 1;
char curfilepath[CURPATH];
