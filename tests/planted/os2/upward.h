// Never built: the layering check's second run must find this include, as a file of
// the platform layer may not reach up into the link.
#pragma once

#include "link/link.h"
