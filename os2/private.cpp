// Files of the program's own making are created, never opened because a name exists:
// a local user who can write in a directory we write in may have planted anything at a
// name we would choose (a link to the settings, a hard link to a file outside the
// drive, a FIFO), and opening through it would write where that leads. A new file gets
// a name no one can guess, O_EXCL and O_NOFOLLOW, and mode 0600 until its owner gives
// it its own.
#include "os2/os2int.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

enum {
    TMP_RANDBYTES = 8,    // of the name's random part (16 hex digits)
    TMP_TRIES = 8,        // names drawn before giving up (a clash is already 2^-64)
};

static const char hexdigits[] = "0123456789abcdef";

int ostmpname(const std::string &leaf, const char *suffix, std::string *name)
{
    uint8_t r[TMP_RANDBYTES];
    if (sysrandom(r, sizeof r) != 0)
        return -1;
    std::string tag;
    for (uint8_t b : r) {
        tag += hexdigits[b >> 4];
        tag += hexdigits[b & 15];
    }
    size_t fixed = 1 + 1 + tag.size() + strlen(suffix);
    std::string base = leaf.size() + fixed > OS_MAXNAME ? leaf.substr(0, OS_MAXNAME - fixed) : leaf;
    *name = "." + base + "." + tag + suffix;
    return 0;
}

int ostmpat(int dirfd, const std::string &leaf, const char *suffix, std::string *tmp)
{
    for (int i = 0; i < TMP_TRIES; i++) {
        std::string name;
        if (ostmpname(leaf, suffix, &name) != 0)
            return -1;
        int fd = sysopenat(dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600);
        if (fd >= 0) {
            *tmp = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int osowncopy(int fd, uint64_t dev, uint64_t ino)
{
    struct stat st;
    if (sysfstat(fd, &st) != 0)
        return 0;
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() &&
           (st.st_mode & 07777) == 0600 && (uint64_t)st.st_dev == dev && (uint64_t)st.st_ino == ino;
}
