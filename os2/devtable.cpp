// The handle table: dosopen picks a device by name (anything else is a file) and
// the other handle calls dispatch on the kind of handle.
#include "os2/dev.h"

#include <atomic>
#include <strings.h>

// Maps handles 1 to DEV_MAXHANDLES onto devtab slots and routes each call to the file, COM,
// parallel or compression code by the slot's kind. A slot goes from DEV_FREE through DEV_CLAIMED
// to its device kind in dosopen, and back the same way in dosclose. devlock guards those changes
// of kind but is not held while device code runs, so a slow device doesn't block the table.
devent devtab[DEV_MAXHANDLES];
std::mutex devlock;

// What the ports carried, for the summary of a run: the connect thread and then the
// transfer thread use the ports, the main thread reads the counts after a stop.
static std::atomic<uint64_t> linein{0}, lineout{0};

void oslinebytes(uint64_t *in, uint64_t *out)
{
    *in = linein.load();
    *out = lineout.load();
}

// A port's result passed on, its bytes counted.
static int counted(std::atomic<uint64_t> *sum, int rc, const size_t *n)
{
    *sum += *n;
    return rc;
}

// The kind of device a name opens, 0 for a file; *com = 1..4 for a COM port.
static int devkind(const char *name, int *com)
{
    // The whole name must match, in any case: "com2" gives *com = 2, while "COM5" is opened as a
    // file.
    static const char *const coms[] = {"COM1", "COM2", "COM3", "COM4"};
    for (int i = 0; i < 4; i++)
        if (!strcasecmp(name, coms[i])) {
            *com = i + 1;
            return DEV_COM;
        }
    if (!strcasecmp(name, "QMPAR$"))
        return DEV_PAR;
    if (!strcasecmp(name, "CMPRSDV$"))
        return DEV_ZIP;
    return DEV_FILE;
}

// The entry of an open handle, else NULL.
static devent *devget(int handle)
{
    if (handle < 1 || handle > DEV_MAXHANDLES)
        return nullptr;
    std::lock_guard<std::mutex> g(devlock);
    devent *e = &devtab[handle - 1];
    // A claimed slot is halfway through an open or a close, so to callers it is not a handle.
    return e->kind == DEV_FREE || e->kind == DEV_CLAIMED ? nullptr : e;
}

int oscomhungup(int handle)
{
    devent *e = devget(handle);
    return e && e->kind == DEV_COM && e->hup ? 1 : 0;
}

int dosopen(const char *name, int *handle, unsigned openflags, unsigned openmode)
{
    if (!name || !handle)
        return ERROR_INVALID_PARAMETER;
    int com = 0;
    int kind = devkind(name, &com);
    int slot = -1;
    {
        std::lock_guard<std::mutex> g(devlock);
        for (int i = 0; i < DEV_MAXHANDLES && slot < 0; i++)
            if (devtab[i].kind == DEV_FREE) {
                // Clears what the slot's last user left. fd becomes -1 because 0 is a valid
                // descriptor.
                devtab[i] = devent{};
                devtab[i].kind = DEV_CLAIMED;
                devtab[i].fd = -1;
                slot = i;
            }
    }
    if (slot < 0)
        return ERROR_TOO_MANY_OPEN_FILES;
    devent *e = &devtab[slot];
    int rc;
    switch (kind) {
    case DEV_COM: rc = comopen(e, com); break;
    case DEV_PAR: rc = paropen(e); break;
    case DEV_ZIP: rc = zipopen(e); break;
    default: rc = fileopen(e, name, openflags, openmode); break;
    }
    // Storing the kind is what makes the handle usable, so it comes after the device open has
    // finished. Slot 0 becomes handle 1; a failed open frees the slot and leaves *handle
    // untouched.
    std::lock_guard<std::mutex> g(devlock);
    e->kind = rc == NO_ERROR ? kind : DEV_FREE;
    if (rc == NO_ERROR)
        *handle = slot + 1;
    return rc;
}

int dosread(int handle, void *buf, size_t n, size_t *got)
{
    devent *e = devget(handle);
    if (!e)
        return ERROR_INVALID_HANDLE;
    if (!got || (!buf && n))
        return ERROR_INVALID_PARAMETER;
    switch (e->kind) {
    case DEV_FILE: return fileread(e, buf, n, got);
    case DEV_COM:
    case DEV_PAR: {
        int rc = e->kind == DEV_COM ? comread(e, buf, n, got) : parread(e, buf, n, got);
        if (*got == 0 && n > 0)
            ostraceemptyread();
        return counted(&linein, rc, got);
    }
    default: return ERROR_INVALID_PARAMETER;
    }
}

int dosreadsome(int handle, void *buf, size_t n, long ms, size_t *got)
{
    devent *e = devget(handle);
    if (!e)
        return ERROR_INVALID_HANDLE;
    if (!got || (!buf && n))
        return ERROR_INVALID_PARAMETER;
    int rc;
    switch (e->kind) {
    case DEV_COM: rc = comreadsome(e, buf, n, ms, got); break;
    case DEV_PAR: rc = parreadby(e, buf, n, devnowns() + (ms > 0 ? ms : 0) * 1000000LL, got); break;
    default: return ERROR_INVALID_PARAMETER;
    }
    if (*got == 0 && n > 0 && ms > 0)
        ostraceemptyread();
    return counted(&linein, rc, got);
}

int doswrite(int handle, const void *buf, size_t n, size_t *put)
{
    devent *e = devget(handle);
    if (!e)
        return ERROR_INVALID_HANDLE;
    if (!put || (!buf && n))
        return ERROR_INVALID_PARAMETER;
    switch (e->kind) {
    case DEV_FILE: return filewrite(e, buf, n, put);
    case DEV_COM: return counted(&lineout, comwrite(e, buf, n, put), put);
    case DEV_PAR: return counted(&lineout, parwrite(e, buf, n, put), put);
    default: return ERROR_INVALID_PARAMETER;
    }
}

int dosdevioctl(int handle, int category, int function, void *parm, size_t parmlen,
                void *data, size_t datamax, size_t *datalen)
{
    devent *e = devget(handle);
    if (!e)
        return ERROR_INVALID_HANDLE;
    // Category and kind must agree, so files and the parallel driver refuse every ioctl.
    if (e->kind == DEV_COM && category == IOCTL_ASYNC)
        return comioctl(e, function, parm, parmlen, data, datamax, datalen);
    if (e->kind == DEV_ZIP && category == IOCTL_COMPRESS)
        return zipioctl(e, function, parm, parmlen, data, datamax, datalen);
    return ERROR_INVALID_PARAMETER;
}

int dosclose(int handle)
{
    if (handle < 1 || handle > DEV_MAXHANDLES)
        return ERROR_INVALID_HANDLE;
    devent *e = &devtab[handle - 1];
    int kind;
    {
        // Claimed while closing, so a second close of the same handle is refused.
        std::lock_guard<std::mutex> g(devlock);
        // Saved before the claim overwrites it, as the switch below still needs the real kind.
        kind = e->kind;
        if (kind == DEV_FREE || kind == DEV_CLAIMED)
            return ERROR_INVALID_HANDLE;
        e->kind = DEV_CLAIMED;
    }
    int rc;
    switch (kind) {
    case DEV_FILE: rc = fileclose(e); break;
    case DEV_COM: rc = comclose(e); break;
    case DEV_PAR: rc = parclose(e); break;
    default: rc = zipclose(e); break;
    }
    // Freed only after the device close returns, whether or not it succeeded; any earlier, a
    // dosopen could take and wipe the entry while it is still in use.
    std::lock_guard<std::mutex> g(devlock);
    e->kind = DEV_FREE;
    return rc;
}
