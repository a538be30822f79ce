// Kept copies by exact names: an unfinished copy left beside its destination for the
// next transfer of the same file, and taken up again only when nothing can have been
// planted in its place. Anyone who may write in the directory may put a link, a hard
// link to a file of another user, a FIFO or a file of their own at the kept names; the
// record names the copy by device and inode, and the copy must still be the private,
// singly linked file of ours it was.
//
// The record, little-endian:
//   0  8 bytes  magic "QMXKEEP1"
//   8  uint64   the copy's device
//  16  uint64   its inode
//  24  uint64   its size
//  32  uint32   length of the destination's name, then the name
//      then the caller's bytes, to the end
#include "os2/exactint.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "os2/bytes.h"

enum {
    KEEP_HDR = 36,              // record bytes before the name
    KEEP_MAXREC = 1 << 20,      // longest record read back, bytes
    KEEP_HASHDIGITS = 16,       // hex digits marking a shortened long name
};

static const char keepmagic[] = "QMXKEEP1";

static void put64(uint8_t *b, uint64_t v)
{
    put32(b, (uint32_t)v);
    put32(b + 4, (uint32_t)(v >> 32));
}

static uint64_t get64(const uint8_t *b)
{
    return get32(b) | (uint64_t)get32(b + 4) << 32;
}

// The kept copy's name and its record's name beside leaf. A name too long to take the
// dot and the suffix keeps its beginning and a hash of the whole (64-bit FNV-1a), so
// that two long names sharing a beginning keep apart; the record holds the whole name.
static void keptnames(const std::string &leaf, std::string *part, std::string *rec)
{
    size_t room = NAME_MAX - 1 - (sizeof OSX_PARTSUFFIX - 1);
    std::string stem = leaf;
    if (stem.size() > room) {
        uint64_t h = 14695981039346656037ull;
        for (unsigned char c : leaf)
            h = (h ^ c) * 1099511628211ull;
        char hex[KEEP_HASHDIGITS + 1];
        snprintf(hex, sizeof hex, "%016llx", (unsigned long long)h);
        stem = leaf.substr(0, room - 1 - KEEP_HASHDIGITS) + "~" + hex;
    }
    *part = "." + stem + OSX_PARTSUFFIX;
    *rec = "." + stem + OSX_KEEPSUFFIX;
}

// Writes the record bytes as a new private file of dir renamed to name.
static int writerecord(int dir, const std::string &leaf, const std::string &name,
                       const std::vector<uint8_t> &bytes)
{
    std::string tmp;
    int fd = ostmpat(dir, leaf, OSX_PARTSUFFIX, &tmp);
    if (fd < 0)
        return errno;
    int rc = 0;
    if (syspwrite(fd, bytes.data(), bytes.size(), 0) < 0 || sysfsync(fd) != 0)
        rc = errno;
    sysclose(fd);
    if (rc == 0 && sysrenameat(dir, tmp.c_str(), dir, name.c_str()) != 0)
        rc = errno;
    if (rc)
        sysunlinkat(dir, tmp.c_str(), 0);
    return rc;
}

int osxkeep(osxnew *h, uint64_t keptlen, const void *rec, size_t n)
{
    std::string part, recname;
    keptnames(h->leaf, &part, &recname);
    struct stat st;
    int rc = 0;
    std::string at = h->tmp;   // where the copy stands
    if (sysftruncate(h->fd, (off_t)keptlen) != 0 || sysfsync(h->fd) != 0 || sysfstat(h->fd, &st) != 0)
        rc = errno;
    if (rc == 0 && sysrenameat(h->dirfd, h->tmp.c_str(), h->dirfd, part.c_str()) != 0)
        rc = errno;
    if (rc == 0) {
        at = part;
        std::vector<uint8_t> b(KEEP_HDR + h->leaf.size());
        memcpy(b.data(), keepmagic, 8);
        put64(&b[8], (uint64_t)st.st_dev);
        put64(&b[16], (uint64_t)st.st_ino);
        put64(&b[24], keptlen);
        put32(&b[32], (uint32_t)h->leaf.size());
        memcpy(&b[KEEP_HDR], h->leaf.data(), h->leaf.size());
        b.insert(b.end(), (const uint8_t *)rec, (const uint8_t *)rec + n);
        rc = writerecord(h->dirfd, h->leaf, recname, b);
    }
    if (rc)
        sysunlinkat(h->dirfd, at.c_str(), 0);
    osxfree(h);
    return rc;
}

// The record name of dir, when it is a private file of ours: its bytes. 0 or errno.
static int readrecord(int dir, const std::string &name, std::vector<uint8_t> *bytes)
{
    struct stat st;
    if (sysfstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    int fd = osxopenas(dir, name, &st);
    if (fd < 0)
        return errno;
    int rc = 0;
    if (sysfstat(fd, &st) != 0)
        rc = errno;
    // a private file of ours with one link, as a copy must be (its identity is its own)
    else if (!osowncopy(fd, st.st_dev, st.st_ino) || st.st_size > KEEP_MAXREC)
        rc = EPERM;
    if (rc == 0) {
        bytes->resize((size_t)st.st_size);
        ssize_t got = syspread(fd, bytes->data(), bytes->size(), 0);
        if (got != (ssize_t)bytes->size())
            rc = got < 0 ? errno : EIO;
    }
    sysclose(fd);
    return rc;
}

// The kept copy as its record describes it, for leaf; 0 with the record's fields.
static int decoderecord(const std::vector<uint8_t> &b, const std::string &leaf, uint64_t *dev,
                        uint64_t *ino, uint64_t *size, std::string *rec)
{
    if (b.size() < KEEP_HDR || memcmp(b.data(), keepmagic, 8) != 0)
        return EINVAL;
    uint32_t len = get32(&b[32]);
    if (len != leaf.size() || b.size() < KEEP_HDR + (size_t)len ||
        memcmp(&b[KEEP_HDR], leaf.data(), len) != 0)
        return EINVAL;
    *dev = get64(&b[8]);
    *ino = get64(&b[16]);
    *size = get64(&b[24]);
    rec->assign((const char *)&b[KEEP_HDR + len], b.size() - KEEP_HDR - len);
    return 0;
}

// The copy part of dir, opened for writing when it is the recorded one. The handle,
// or -1.
static int opencopy(int dir, const std::string &part, uint64_t dev, uint64_t ino, uint64_t size)
{
    struct stat st;
    if (sysfstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return -1;
    int fd = sysopenat(dir, part.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!osowncopy(fd, dev, ino) || sysfstat(fd, &st) != 0 || (uint64_t)st.st_size != size) {
        sysclose(fd);
        return -1;
    }
    return fd;
}

int osxresume(const char *base, const std::string &rel, osxnew **h, uint64_t *keptlen,
              std::string *rec)
{
    osxat at;
    int rc = osxwalk(base, rel, OSXW_FIND, &at);
    if (rc)
        return rc;
    if (at.leaf == ".") {
        sysclose(at.dirfd);
        return ENOENT;
    }
    std::string part, recname, tmp, bytes;
    keptnames(at.leaf, &part, &recname);
    std::vector<uint8_t> b;
    uint64_t dev = 0, ino = 0, size = 0;
    int fd = -1;
    if (readrecord(at.dirfd, recname, &b) == 0 &&
        decoderecord(b, at.leaf, &dev, &ino, &size, &bytes) == 0 &&
        (fd = opencopy(at.dirfd, part, dev, ino, size)) >= 0) {
        // the copy under a name of its own, as it is written: a name nobody else
        // knows, checked again in case the kept name was swapped before the rename
        struct stat st;
        if (ostmpname(at.leaf, OSX_PARTSUFFIX, &tmp) != 0 ||
            sysrenameat(at.dirfd, part.c_str(), at.dirfd, tmp.c_str()) != 0) {
            sysclose(fd);
            fd = -1;
            tmp.clear();
        } else if (sysfstatat(at.dirfd, tmp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                   (uint64_t)st.st_dev != dev || (uint64_t)st.st_ino != ino) {
            sysclose(fd);
            fd = -1;
        }
    }
    // a record is used once; what failed a test goes, by its name only
    sysunlinkat(at.dirfd, recname.c_str(), 0);
    if (fd < 0) {
        sysunlinkat(at.dirfd, tmp.empty() ? part.c_str() : tmp.c_str(), 0);
        sysclose(at.dirfd);
        return ENOENT;
    }
    *h = new osxnew{at.dirfd, at.leaf, tmp, fd};
    *keptlen = size;
    *rec = bytes;
    return 0;
}
