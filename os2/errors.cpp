// OS/2 error codes: their texts, and the one place where a Linux errno becomes one.
#include "os2/os2int.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Turns failed Linux calls into OS/2 error codes and those codes into short texts. A caller hands
// the errno of its failed call to oserrno, or to oserrlog, which first reports the less ordinary
// failures on stderr and then returns the same translation. The texts come from a constant table,
// so looking them up needs no lock.
struct errtext {
    int rc;
    const char *text;
};

// A code without a row here reads as "unknown error", so a code added to os2.h needs its row too.
static const errtext errtexts[] = {
    {NO_ERROR, "no error"},
    {ERROR_FILE_NOT_FOUND, "file not found"},
    {ERROR_PATH_NOT_FOUND, "path not found"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "invalid handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_INVALID_DRIVE, "invalid drive"},
    {ERROR_CURRENT_DIRECTORY, "directory is a current directory"},
    {ERROR_NO_MORE_FILES, "no more files"},
    {ERROR_NOT_READY, "device not ready"},
    {ERROR_GEN_FAILURE, "general failure"},
    {ERROR_SHARING_VIOLATION, "sharing violation"},
    {ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ERROR_OPEN_FAILED, "open failed"},
    {ERROR_BUFFER_OVERFLOW, "buffer too small"},
    {ERROR_DISK_FULL, "disk full"},
    {ERROR_SEM_TIMEOUT, "semaphore timeout"},
    {ERROR_INVALID_NAME, "invalid name"},
    {ERROR_FILENAME_EXCED_RANGE, "file name too long"},
    {ERROR_DUPLICATE_NAME, "duplicate name"},
    {ERROR_NOT_OWNER, "not the owner"},
    {ERROR_TIMEOUT, "timeout"},
};

const char *oserrtext(int rc)
{
    for (const errtext &e : errtexts)
        if (e.rc == rc)
            return e.text;
    return "unknown error";
}

int oserrno(int e)
{
    switch (e) {
    case 0:
        return NO_ERROR;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    // A directory that appears between doscreatedir's lookup and its mkdir gives EEXIST, and so
    // the same refusal as one the lookup had already found.
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case EBUSY:
    case EXDEV:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    // EWOULDBLOCK has the same value on Linux; a case of its own would be a duplicate label.
    case EAGAIN:
        return ERROR_SHARING_VIOLATION;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case ENODEV:
    case ENXIO:
        return ERROR_NOT_READY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

int oserrlog(const char *call, const char *path, int e)
{
    // These four are everyday answers, such as rmdir on a directory with entries (ENOTEMPTY), so
    // they are returned without a log line.
    switch (e) {
    case ENOENT:
    case ENOTDIR:
    case EEXIST:
    case ENOTEMPTY:
        break;
    default:
        char shown[SHOWNPATH];
        // A name on disk may hold control characters; escaped, they can't break the log line or
        // drive the terminal. A null path prints as empty.
        osvisible(shown, sizeof shown, path ? path : "");
        fprintf(stderr, "%s: %s %s: %s\n", program_invocation_short_name, call, shown,
                strerror(e));
    }
    return oserrno(e);
}

int osnospace(int e)
{
    return e == ENOSPC || e == EDQUOT || e == EFBIG;
}
