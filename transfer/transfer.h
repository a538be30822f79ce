// The Source's transfer engine: transfer and feeder threads, sending and receiving
// files, extended attributes, verification and group preparation.
#pragma once

#include "os2/os2.h"
#include "transfer/records.h"

extern hsem t1isdone;   // posted when the transfer thread has finished a group

void initt1send();      // creates the Source's named semaphores
void startt1();         // starts the transfer and feeder threads
