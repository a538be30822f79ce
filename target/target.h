// The Target's command loop and its handlers, and the local file-system operations
// both systems share.
#pragma once

#include "link/link.h"

int reparse();   // the Target command loop; returns when an ending command arrives

// Serves one received command. 1: go on; 0: the loop ends (LO_SENDEXIT,
// LO_DISCONNECT); 2: the loop ends through LO_QUIT (reparse then returns 1).
int dispatch(Packet *pk);
