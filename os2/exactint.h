// Inside the exact-name calls (exact*.cpp): where a relative name leads, the copy
// being written, and the metadata steps the writing calls share.
#pragma once

#include <sys/stat.h>

#include "os2/exact.h"
#include "os2/os2int.h"

// Where base and rel lead: the directory holding rel's last name, and that name.
struct osxat {
    int drive = 0;
    int dirfd = -1;       // handle (O_PATH) of the directory holding leaf; owned
    std::string leaf;     // the last name of rel; "." when rel is "" (base itself)
};

enum {
    OSXW_FIND = 0,   // every directory on the way must exist
    OSXW_MAKE = 1,   // missing directories on the way are made, mode 0700
};
// Walks base and rel (the rules of exact.h) to the directory holding the last name.
// 0 with at->dirfd open, or an errno value.
int osxwalk(const char *base, const std::string &rel, int how, osxat *at);

// A copy being written: a private temporary file beside its destination.
struct osxnew {
    int dirfd;          // the directory (O_PATH); owned
    std::string leaf;   // the destination's name there
    std::string tmp;    // the copy's own name there
    int fd;             // the copy, read and write
};
// Closes the handles of h and frees it (the copy's name is left as it is).
void osxfree(osxnew *h);

// The description of an entry from its stat, with fd a handle on it for its OS/2
// attribute word (-1 when none could be had: the word then reads as the default) and
// target the text of a link.
void osxfill(const struct stat *st, int fd, const std::string &target, osxmeta *m);
// Opens the entry name of dir read-only and never blocking, when it is the regular
// file or directory the stat st describes (the same file, not a link). The handle, or
// -1 with errno (ELOOP for a link, EINVAL for a FIFO, device or socket, ENOENT when it
// was swapped meanwhile).
int osxopenas(int dir, const std::string &name, const struct stat *st);

// 0 when the entry name of dir may be replaced by a new file or link: missing, or a
// file that is not read-only, or a link; else EISDIR or EACCES.
int osxreplaceable(int dir, const std::string &name);

// Gives the open file or directory fd the metadata of m and exactly the extended
// attributes xa (the order of osxcommit). 0 or an errno value.
int osxapplyfd(int fd, const osxmeta *m, const std::vector<osxattr> &xa);
// Gives the link name of dir its owner (as root) and modification time.
int osxapplylink(int dir, const std::string &name, const osxmeta *m);

// The test hook of exact.h: flips the first byte of the committed copy h when its
// name is listed in the prefix's commitfaults file.
void osxcommitfault(const osxnew *h, const osxmeta *m);
