// Jobs: partition copy, batch files and the group queue, retry of aborted transfers.
#pragma once

void getxredo();        // retry job
void getxpartition();   // partition copy job
void doabatchfile();    // batch job
