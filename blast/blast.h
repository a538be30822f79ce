// Chunk buffers, the compressor interface, blast send and blast receive.
#pragma once

#include "link/link.h"
