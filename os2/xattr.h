// A file's OS/2 extended attributes on Linux: its extended attributes in the user
// namespace, without the layer's own entry that holds hidden, system and archive.
// Internal to the platform layer and eautil: each call works on a handle of the file
// (osopenentry), already resolved and confined by the layer.
#pragma once

#include <vector>

#include "os2/eahold.h"

#define XA_PREFIX "user."

// All attributes of the file, names without "user.", in byte order of their names.
// 0, or an errno value; eas is then empty. A file system without extended attributes
// gives 0 and no entries.
int xalist(int fd, std::vector<eaentry> &eas);

// Sets every attribute of eas on the file. overwrite 0: refuses (EEXIST) when one of the
// names is already there, before anything is set. Either all are set or, on failure,
// the attributes touched are put back as they were. A file without owner write
// permission gets it for the moment of the change, as OS/2 lets a read-only file carry
// new attributes. 0, or an errno value.
int xaset(int fd, const std::vector<eaentry> &eas, int overwrite);

// Removes the attributes named in eas from the file (missing ones are no error).
// 0, or an errno value.
int xaremove(int fd, const std::vector<eaentry> &eas);
