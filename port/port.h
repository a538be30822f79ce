// The two ports: the serial port and the parallel-port driver, and the link selector.
#pragma once

#include "link/link.h"

int selecttxtype(const char *name);
int initanycom(const char *name);   // Source: select serial, open; 0 or 1
int initremcom(const char *name);   // Target: select serial, open; 0 or 1
int initremlpt(int address);        // Target: select parallel, open; 0 or 1
int conpar(int address);            // Source: select parallel, open; 0 or 1
void closecom();
void closepar();
