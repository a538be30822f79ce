// The Target's command loop and its handlers, and the local file-system operations
// both systems share.
#pragma once

#include "link/link.h"

int reparse();   // the Target command loop; returns when an ending command arrives
