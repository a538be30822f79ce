// Extended attributes of host files for eautil: list, set as a whole, remove.
#include "os2/xattr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "os2/os2int.h"

namespace {

// Reads, writes and removes those extended attributes of an open host file whose names start with
// XA_PREFIX, which callers see without that prefix. The functions report 0 or an errno value,
// built on small helpers over the sys wrappers, and pass over the name OS_ATTRXATTR. Setting first
// records what it will replace, so that a failed write can be undone.
const size_t prefixlen = sizeof(XA_PREFIX) - 1;

// The size query and the read are two calls: an attribute that grows in between
// makes the read fail with ERANGE, so both are repeated.
ssize_t xlist(int fd, std::string &names)
{
    for (;;) {
        ssize_t n = sysflistxattr(fd, nullptr, 0);
        if (n <= 0)
            return n;
        names.resize((size_t)n);
        ssize_t got = sysflistxattr(fd, &names[0], names.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got >= 0)
            names.resize((size_t)got);
        return got;
    }
}

// 0 with the value, or an errno value (ENODATA: no such attribute).
int xget(int fd, const std::string &name, std::vector<uint8_t> &value)
{
    for (;;) {
        ssize_t n = sysfgetxattr(fd, name.c_str(), nullptr, 0);
        if (n < 0)
            return errno;
        value.resize((size_t)n);
        ssize_t got = sysfgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return errno;
        value.resize((size_t)got);
        return 0;
    }
}

int xput(int fd, const std::string &name, const std::vector<uint8_t> &value)
{
    return sysfsetxattr(fd, name.c_str(), value.data(), value.size(), 0) < 0 ? errno : 0;
}

// A name already gone counts as removed, so undoing the same new name twice succeeds.
int xdel(int fd, const std::string &name)
{
    return sysfremovexattr(fd, name.c_str()) < 0 && errno != ENODATA ? errno : 0;
}

int nosupport(int e)
{
    return e == ENOTSUP || e == EOPNOTSUPP;
}

// What a name was before we touched it, to put it back after a failure.
struct prior {
    std::string name;
    int present;
    std::vector<uint8_t> value;
};

}  // namespace

int xalist(int fd, std::vector<eaentry> &eas)
{
    eas.clear();
    std::string names;
    if (xlist(fd, names) < 0)
        return nosupport(errno) ? 0 : errno;
    std::vector<eaentry> got;
    for (size_t at = 0; at < names.size();) {
        std::string name(names.c_str() + at);
        // Names are packed with a null after each: "ab" and "cde" take 7 bytes, so at goes 0, 3, 7
        // and the loop ends.
        at += name.size() + 1;
        if (name.compare(0, prefixlen, XA_PREFIX) != 0 || name == OS_ATTRXATTR ||
            name.size() == prefixlen)
            continue;
        eaentry e;
        e.name = name.substr(prefixlen);
        int rc = xget(fd, name, e.value);
        if (rc == ENODATA)   // removed since the listing
            continue;
        if (rc != 0)
            return rc;
        got.push_back(std::move(e));
    }
    std::sort(got.begin(), got.end(),
              [](const eaentry &a, const eaentry &b) { return a.name < b.name; });
    // eas was cleared on entry and is filled only now, so a failure midway leaves it empty rather
    // than partial.
    eas.swap(got);
    return 0;
}

int xaset(int fd, const std::vector<eaentry> &eas, int overwrite)
{
    std::vector<prior> before;
    for (const eaentry &e : eas) {
        prior p;
        p.name = XA_PREFIX + e.name;
        if (p.name == OS_ATTRXATTR)   // hidden/system/archive are set through the layer
            continue;
        int rc = xget(fd, p.name, p.value);
        // Lack of support counts as absent here and is left for the write to report. All names are
        // checked before anything is written, so EEXIST leaves the file unchanged.
        if (rc != 0 && rc != ENODATA && !nosupport(rc))
            return rc;
        p.present = rc == 0;
        if (p.present && !overwrite)
            return EEXIST;
        before.push_back(std::move(p));
    }
    if (before.empty())
        return 0;

    struct stat st;
    if (sysfstat(fd, &st) != 0)
        return errno;
    // An owner's missing write bit is added while the attributes are written: mode 0444 becomes
    // 0644, and is set back only after any undoing, which writes too.
    int lent = !(st.st_mode & S_IWUSR) && st.st_uid == geteuid();
    if (lent && sysfchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0)
        return errno;

    int rc = 0;
    size_t done = 0;
    for (const eaentry &e : eas) {
        std::string name = XA_PREFIX + e.name;
        if (name == OS_ATTRXATTR)
            continue;
        rc = xput(fd, name, e.value);
        if (rc != 0)
            break;
        done++;
    }
    if (rc != 0) {
        // Both loops skip the same name, so before[i] matches the write numbered i. If the third
        // of three fails, done is 2 and the first two are undone: an old value is written back, a
        // new name deleted.
        for (size_t i = 0; i < done; i++) {
            if (before[i].present)
                xput(fd, before[i].name, before[i].value);
            else
                xdel(fd, before[i].name);
        }
    }
    if (lent)
        sysfchmod(fd, st.st_mode & 07777);
    return rc;
}

int xaremove(int fd, const std::vector<eaentry> &eas)
{
    for (const eaentry &e : eas) {
        std::string name = XA_PREFIX + e.name;
        if (name == OS_ATTRXATTR)
            continue;
        // The first failure ends the loop; names removed before it stay removed.
        int rc = xdel(fd, name);
        if (rc != 0)
            return rc;
    }
    return 0;
}
