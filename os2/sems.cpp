// Named event and mutex semaphores. They live in this process, as the program only
// ever shares them between its own threads; the one exception is the single-instance
// guard, which must see other programs on the same machine: it is a lock on a file
// in the prefix, held until the process ends (the kernel drops it even after a crash).
#include "os2/os2int.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <sys/file.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

enum { SEM_EVENT = 1, SEM_MUTEX = 2, MAXSEMS = 64 };

static const char SEMPREFIX[] = "\\SEM32\\";
static const char GUARDNAME[] = "\\SEM32\\DUPTEST2";
static const char GUARDFILE[] = "duptest2.lock";

struct sem {
    int kind;                  // 0 = free slot
    std::string name;          // "" for an anonymous semaphore
    std::string lockpath;      // the guard's lock file, else ""
    unsigned long posts;       // event: posts since the last reset
    std::thread::id owner;     // mutex: the owning thread while count > 0
    unsigned long count;       // mutex: nested requests of the owner
};

// The table lives for the whole process and is never destroyed: the program ends with
// exit() while other threads still wait on these semaphores, and destroying a
// condition variable that has waiters blocks the exit for ever.
static sem *const sems = new sem[MAXSEMS];                // slot h - 1; guarded by semlock
static std::mutex &semlock = *new std::mutex;
static std::condition_variable &semcv = *new std::condition_variable;  // any post or release

static int validname(const char *name)
{
    std::string n(name);
    return n.size() > sizeof SEMPREFIX - 1 &&
           osnameeq(n.substr(0, sizeof SEMPREFIX - 1).c_str(), SEMPREFIX);
}

// Takes the guard's lock file; 0, or ERROR_DUPLICATE_NAME when another process holds it.
static int takeguard(const std::string &path)
{
    int fd = sysopen(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return oserrlog("open", path.c_str(), errno);
    if (sysflock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        sysclose(fd);
        return e == EWOULDBLOCK ? ERROR_DUPLICATE_NAME : oserrlog("flock", path.c_str(), e);
    }
    return NO_ERROR;   // the descriptor stays open, and the lock held, until exit
}

static int create(const char *name, int kind, hsem *h, int initial)
{
    if (!h)
        return ERROR_INVALID_PARAMETER;
    std::string n = name ? name : "";
    std::string lock;
    if (!n.empty() && !validname(n.c_str()))
        return ERROR_INVALID_NAME;
    int guard = !n.empty() && osnameeq(n.c_str(), GUARDNAME);
    if (guard) {
        if (osprefixdir.empty())
            return ERROR_INVALID_PARAMETER;
        lock = osprefixdir + "/" + GUARDFILE;
    }
    std::lock_guard<std::mutex> g(semlock);
    int free = -1;
    for (int i = 0; i < MAXSEMS; i++) {
        sem &s = sems[i];
        if (!s.kind) {
            if (free < 0)
                free = i;
            continue;
        }
        // the guard is one per machine: another prefix is another machine
        if (!n.empty() && osnameeq(s.name.c_str(), n.c_str()) && s.lockpath == lock)
            return ERROR_DUPLICATE_NAME;
    }
    if (free < 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (guard) {
        int rc = takeguard(lock);
        if (rc)
            return rc;
    }
    sem &s = sems[free];
    s.kind = kind;
    s.name = n;
    s.lockpath = lock;
    s.posts = kind == SEM_EVENT && initial ? 1 : 0;
    s.count = kind == SEM_MUTEX && initial ? 1 : 0;
    s.owner = s.count ? std::this_thread::get_id() : std::thread::id();
    *h = (hsem)(free + 1);
    return NO_ERROR;
}

int doscreateeventsem(const char *name, hsem *h, int posted)
{
    return create(name, SEM_EVENT, h, posted);
}

int doscreatemutexsem(const char *name, hsem *h, int owned)
{
    return create(name, SEM_MUTEX, h, owned);
}

// The slot of h when it is a semaphore of that kind; call under semlock.
static sem *slot(hsem h, int kind)
{
    if (h < 1 || h > MAXSEMS || sems[h - 1].kind != kind)
        return nullptr;
    return &sems[h - 1];
}

// Waits under g until ready() holds or ms (already scaled; < 0 for ever) pass.
template <class F>
static int waitfor(std::unique_lock<std::mutex> &g, long ms, F ready)
{
    if (ms < 0) {
        semcv.wait(g, ready);
        return NO_ERROR;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return semcv.wait_until(g, until, ready) ? NO_ERROR : ERROR_TIMEOUT;
}

int dosposteventsem(hsem h)
{
    std::lock_guard<std::mutex> g(semlock);
    sem *s = slot(h, SEM_EVENT);
    if (!s)
        return ERROR_INVALID_HANDLE;
    s->posts++;
    semcv.notify_all();
    return NO_ERROR;
}

int dosreseteventsem(hsem h, unsigned long *count)
{
    std::lock_guard<std::mutex> g(semlock);
    sem *s = slot(h, SEM_EVENT);
    if (!s)
        return ERROR_INVALID_HANDLE;
    if (count)
        *count = s->posts;
    s->posts = 0;
    return NO_ERROR;
}

int dosqueryeventsem(hsem h, unsigned long *count)
{
    std::lock_guard<std::mutex> g(semlock);
    sem *s = slot(h, SEM_EVENT);
    if (!s || !count)
        return s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
    *count = s->posts;
    return NO_ERROR;
}

int doswaiteventsem(hsem h, long ms)
{
    std::unique_lock<std::mutex> g(semlock);
    if (!slot(h, SEM_EVENT))
        return ERROR_INVALID_HANDLE;
    sem *s = &sems[h - 1];
    return waitfor(g, osscalems(ms), [s] { return s->posts > 0; });
}

int dosrequestmutexsem(hsem h, long ms)
{
    std::unique_lock<std::mutex> g(semlock);
    sem *s = slot(h, SEM_MUTEX);
    if (!s)
        return ERROR_INVALID_HANDLE;
    std::thread::id me = std::this_thread::get_id();
    if (s->count && s->owner == me) {
        s->count++;
        return NO_ERROR;
    }
    int rc = waitfor(g, osscalems(ms), [s] { return s->count == 0; });
    if (rc)
        return rc;
    s->owner = me;
    s->count = 1;
    return NO_ERROR;
}

int dosreleasemutexsem(hsem h)
{
    std::lock_guard<std::mutex> g(semlock);
    sem *s = slot(h, SEM_MUTEX);
    if (!s)
        return ERROR_INVALID_HANDLE;
    if (!s->count || s->owner != std::this_thread::get_id())
        return ERROR_NOT_OWNER;
    if (--s->count == 0) {
        s->owner = std::thread::id();
        semcv.notify_all();
    }
    return NO_ERROR;
}
