// Threads and OS/2's critical section. OS/2 suspends every other thread of the
// process inside a critical section; the program enters one only to write the
// connection flag, so a process-wide lock taken around those writes is enough.
#include "os2/os2int.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <pthread.h>
#include <unistd.h>

static std::atomic<unsigned long> lasttid{1};   // thread 1 is the main thread
static std::recursive_mutex critsec;

struct start {
    threadfn fn;
    unsigned long arg;
};

static void *run(void *p)
{
    start s = *(start *)p;
    delete (start *)p;
    s.fn(s.arg);
    return nullptr;
}

int doscreatethread(unsigned long *tid, threadfn fn, unsigned long arg, size_t stacksize)
{
    if (!fn)
        return ERROR_INVALID_PARAMETER;
    long page = sysconf(_SC_PAGESIZE);
    size_t least = (size_t)PTHREAD_STACK_MIN;
    size_t size = stacksize < least ? least : stacksize;
    size = (size + page - 1) / page * page;
    pthread_attr_t a;
    pthread_attr_init(&a);
    pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&a, size);
    start *s = new start{fn, arg};
    unsigned long id = ++lasttid, old = tid ? *tid : 0;
    if (tid)
        *tid = id;   // before the thread runs: it may look for its own id
    pthread_t t;
    int e = pthread_create(&t, &a, run, s);
    pthread_attr_destroy(&a);
    if (e) {
        delete s;
        if (tid)
            *tid = old;
        return e == EAGAIN ? ERROR_TOO_MANY_OPEN_FILES : oserrno(e);
    }
    return NO_ERROR;
}

void dosentercritsec()
{
    critsec.lock();
}

void dosexitcritsec()
{
    critsec.unlock();
}
