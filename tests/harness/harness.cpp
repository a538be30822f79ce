// The end-to-end helpers: machines, child processes with captured console, cables.
// Every child is registered here and killed by the test listener when its test ends.
#include "harness/harness.h"
#include "os2/os2int.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

#ifndef QM_BINDIR
#define QM_BINDIR "."
#endif

enum {
    READPOLL_MS = 100,      // how often a reader looks at its stop flag
    DRAIN_MS = 2000,        // output still read after an exit, at most
    READY_MS = 10000,       // a cable must report ready within this
};

// A line enters lines without its newline; text after the last newline waits in partial. The
// cursor moves forward only, so each wait goes on behind the line the last one matched.
struct hstream {
    std::vector<std::string> lines;
    std::string partial;
    size_t cursor = 0;      // next line hwaitline/hwaiterr looks at
    bool eof = false;
};

// One child and the three threads that serve it: two readers fill out and err, the waiter sets
// exited and status, and all three wake whoever sleeps on cv. Status is -1 until the child has
// ended. hstart creates the object and hfree deletes it, after joining the threads that use it.
struct hproc {
    std::string name;
    pid_t pid = -1;
    int fds[2] = {-1, -1};  // read ends of stdout and stderr
    std::mutex lock;        // guards everything below
    std::condition_variable cv;
    hstream out, err;
    bool exited = false;
    int status = -1;
    std::atomic<int> stop{0};
    std::thread readers[2];
    std::thread waiter;
};

static std::mutex hall_lock;           // guards hall
static std::vector<hproc *> hall;      // children of the running test

using hclock = std::chrono::steady_clock;

static hclock::time_point deadline(int ms)
{
    return hclock::now() + std::chrono::milliseconds(ms);
}

// ---- folders ----

std::string htestdir()
{
    std::string id = "none";
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    if (t)
        id = std::string(t->test_suite_name()) + "." + t->name();
    for (char &c : id)
        if (c == '/' || c == ' ')
            c = '_';
    // Two test programs may hold a test of the same name (the sanitizer build of one
    // does) and run at the same time: each program has a folder of its own.
    std::string dir = std::string(QM_BINDIR) + "/hmach/" + program_invocation_short_name + "/" + id;
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

int hmachine(hmach *m, const char *name, int timescale)
{
    std::string pre = htestdir() + "/" + name;
    std::error_code ec;
    fs::remove_all(pre, ec);
    fs::create_directories(pre + "/dosdevices", ec);
    fs::create_directories(pre + "/drive_c", ec);
    if (ec) {
        ADD_FAILURE() << "cannot make machine " << pre << ": " << ec.message();
        return 1;
    }
    // The target is relative to the folder the link is in, dosdevices, so it leads to drive_c
    // beside it.
    if (symlink("../drive_c", (pre + "/dosdevices/c:").c_str()) != 0) {
        ADD_FAILURE() << "cannot link c: in " << pre << ": " << strerror(errno);
        return 1;
    }
    m->prefix = pre;
    m->drivec = pre + "/drive_c";
    m->timescale = timescale;
    return 0;
}

int hdrive(const hmach *m, char letter, const std::string &hostdir)
{
    std::error_code ec;
    fs::create_directories(hostdir, ec);
    std::string link = m->prefix + "/dosdevices/" + (char)tolower((unsigned char)letter) + ":";
    unlink(link.c_str());
    if (ec || symlink(hostdir.c_str(), link.c_str()) != 0) {
        ADD_FAILURE() << "cannot map drive " << letter << ": to " << hostdir;
        return 1;
    }
    return 0;
}

int hptyend(const hmach &m, int *master, int *slave)
{
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0)
        return 1;
    *master = fd;
    const char *name = ptsname(fd);
    if (!name)
        return 1;
    std::string sname = name;
    *slave = open(sname.c_str(), O_RDWR | O_NOCTTY);
    if (*slave < 0)
        return 1;
    termios t;
    tcgetattr(*slave, &t);
    cfmakeraw(&t);
    tcsetattr(*slave, TCSANOW, &t);
    std::string link = m.prefix + "/dosdevices/com1";
    unlink(link.c_str());
    return symlink(sname.c_str(), link.c_str()) != 0;
}

// ---- configuration record ----

void hcfgdefaults(int32_t f[HCFG_FIELDS])
{
    for (int i = 0; i < HCFG_FIELDS; i++)
        f[i] = 0;
    f[HCFG_LOGMODE] = 2;
    f[HCFG_ERRMODE] = 1;
    f[HCFG_RETRYMODE] = 1;
    f[HCFG_COPYTYPE] = 1;
    f[HCFG_COPYEAS] = 1;
    f[HCFG_COPYSUBDIRS] = 1;
    f[HCFG_DOCOMPRESS] = 1;
    f[HCFG_PKTSIZE] = 2;
    f[HCFG_AUTORETRY] = 1;
    f[HCFG_DOAVERIFY] = 1;
    f[HCFG_TURBOMODE] = 1;
}

int hcfgwrite(const std::string &hostdir, const int32_t f[HCFG_FIELDS])
{
    uint8_t b[HCFG_FIELDS * 4];
    for (int i = 0; i < HCFG_FIELDS; i++) {
        // The record is written low byte first whatever the host's order: 258 becomes 02 01 00 00.
        // The unsigned copy keeps the sign of a negative field out of the shifts.
        uint32_t v = (uint32_t)f[i];
        for (int k = 0; k < 4; k++)
            b[4 * i + k] = (uint8_t)(v >> (8 * k));
    }
    FILE *fp = fopen((hostdir + "/QUILLMAT.CFG").c_str(), "wb");
    if (!fp)
        return 1;
    size_t n = fwrite(b, 1, sizeof b, fp);
    return (fclose(fp) != 0 || n != sizeof b) ? 1 : 0;
}

int hcfgread(const std::string &hostdir, int32_t f[HCFG_FIELDS])
{
    uint8_t b[HCFG_FIELDS * 4] = {};
    FILE *fp = fopen((hostdir + "/QUILLMAT.CFG").c_str(), "rb");
    if (!fp)
        return -1;
    size_t n = fread(b, 1, sizeof b, fp);
    fclose(fp);
    for (int i = 0; i < HCFG_FIELDS; i++) {
        uint32_t v = 0;
        for (int k = 0; k < 4; k++)
            v |= (uint32_t)b[4 * i + k] << (8 * k);
        f[i] = (int32_t)v;
    }
    return (int)n;
}

// ---- children ----

static void readerloop(hproc *p, int which)
{
    hstream &s = which == 0 ? p->out : p->err;
    int fd = p->fds[which];
    char buf[4096];
    for (;;) {
        struct pollfd pf = {fd, POLLIN, 0};
        // The time limit lets the loop look at stop even when nothing arrives. Since stop is read
        // only after a quiet interval, output already in the pipe is taken before the reader
        // leaves.
        int r = poll(&pf, 1, READPOLL_MS);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0) {
            if (p->stop)
                break;
            continue;
        }
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> g(p->lock);
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == '\n') {
                s.lines.push_back(s.partial);
                s.partial.clear();
            } else {
                s.partial += buf[i];
            }
        }
        p->cv.notify_all();
    }
    std::lock_guard<std::mutex> g(p->lock);
    // A last line without a newline counts as a line once the stream is over; until then hwaitline
    // can't see it.
    if (!s.partial.empty()) {
        s.lines.push_back(s.partial);
        s.partial.clear();
    }
    s.eof = true;
    p->cv.notify_all();
}

// Runs for the child's whole life and reaps it. waitpid blocks outside the lock, so the readers
// and the waits go on meanwhile. An exit code is kept as it is and a signal is added to 128:
// SIGTERM (15) gives 143, SIGKILL (9) gives 137.
static void waiterloop(hproc *p)
{
    int st = 0;
    pid_t r;
    do
        r = waitpid(p->pid, &st, 0);
    while (r < 0 && errno == EINTR);
    std::lock_guard<std::mutex> g(p->lock);
    p->exited = true;
    if (r < 0)
        p->status = -1;
    else if (WIFEXITED(st))
        p->status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        p->status = 128 + WTERMSIG(st);
    p->cv.notify_all();
}

static std::string progpath(const char *prog)
{
    if (strchr(prog, '/'))
        return prog;
    return std::string(QM_BINDIR) + "/" + prog;
}

// Starts a child in three steps: all strings are built, fork and exec follow, and the parent waits
// on a third pipe to learn whether the exec worked. Success returns a registered hproc, which the
// caller doesn't free; a failure is reported to the test and gives nullptr, which the wait, output
// and kill helpers accept.
hproc *hstart(const char *prog, const std::vector<std::string> &args, const hmach *m,
              const std::string &cwd, const std::vector<std::string> &env)
{
    std::string path = progpath(prog);
    std::string dir = !cwd.empty() ? cwd : (m ? m->drivec : std::string("."));
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> av;
    for (auto &a : argv)
        av.push_back((char *)a.c_str());
    av.push_back(nullptr);

    // The environment is built here: after fork only async-signal-safe calls are made
    // (other threads of this process may hold the allocator's lock).
    std::vector<std::string> envs;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "QUILLOMAT_PREFIX=", 17) != 0 && strncmp(*e, "QUILLOMAT_TIMESCALE=", 20) != 0)
            envs.push_back(*e);
    if (m) {
        envs.push_back("QUILLOMAT_PREFIX=" + m->prefix);
        if (m->timescale > 0)
            envs.push_back("QUILLOMAT_TIMESCALE=" + std::to_string(m->timescale));
    }
    for (auto &e : env) {
        std::string key = e.substr(0, e.find('=') + 1);
        // i-- makes the loop look at the same index again, where erase has moved the next entry.
        // At index 0 it wraps, and i++ brings it back to 0.
        for (size_t i = 0; i < envs.size(); i++)
            if (envs[i].compare(0, key.size(), key) == 0)
                envs.erase(envs.begin() + i--);
        envs.push_back(e);
    }
    std::vector<char *> ev;
    for (auto &e : envs)
        ev.push_back((char *)e.c_str());
    ev.push_back(nullptr);

    // po and pe carry the child's output, px the errno of a failed start. dup2 clears the
    // close-on-exec flag on 1 and 2, so they survive the exec, while px closes in it and the
    // parent's read returns 0.
    int po[2], pe[2], px[2];
    if (pipe2(po, O_CLOEXEC) != 0 || pipe2(pe, O_CLOEXEC) != 0 || pipe2(px, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return nullptr;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        // Its own process group, so a kill reaches what it spawned; dies with us.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the prctl call, its signal will never come; a changed parent
        // pid shows that.
        if (getppid() != parent)
            _exit(127);
        int nul = open("/dev/null", O_RDONLY);
        dup2(nul, 0);
        dup2(po[1], 1);
        dup2(pe[1], 2);
        int err = 0;
        if (chdir(dir.c_str()) != 0)
            err = errno;
        else {
            execve(path.c_str(), av.data(), ev.data());
            err = errno;
        }
        ssize_t w = write(px[1], &err, sizeof err);
        (void)w;
        // _exit skips the exit handlers: hcleanup would otherwise run in this copy of the process
        // and kill the test's other children.
        _exit(127);
    }
    // The parent must drop its write ends, or the readers would never meet the end of the output
    // and the read from px would not return after a successful exec.
    close(po[1]);
    close(pe[1]);
    close(px[1]);
    int err = 0;
    ssize_t n;
    do
        n = read(px[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    close(px[0]);
    if (n == (ssize_t)sizeof err) {
        waitpid(pid, nullptr, 0);
        close(po[0]);
        close(pe[0]);
        ADD_FAILURE() << "cannot start " << path << " in " << dir << ": " << strerror(err);
        return nullptr;
    }
    hproc *p = new hproc;
    p->name = prog;
    p->pid = pid;
    p->fds[0] = po[0];
    p->fds[1] = pe[0];
    p->readers[0] = std::thread(readerloop, p, 0);
    p->readers[1] = std::thread(readerloop, p, 1);
    p->waiter = std::thread(waiterloop, p);
    std::lock_guard<std::mutex> g(hall_lock);
    hall.push_back(p);
    return p;
}

// Looks from the cursor on and returns the index of the first line holding text, with the cursor
// behind it: with lines a, ready, b a wait for ready returns 1 and leaves the cursor at 2. Lines
// passed over are gone for later waits, also when this one fails, so wait for texts in the order
// they are printed.
static int waitin(hproc *p, hstream &s, const char *text, int ms)
{
    auto end = deadline(ms);
    std::unique_lock<std::mutex> g(p->lock);
    for (;;) {
        for (; s.cursor < s.lines.size(); s.cursor++)
            if (s.lines[s.cursor].find(text) != std::string::npos)
                return (int)s.cursor++;
        if (s.eof)
            return -1;
        if (p->cv.wait_until(g, end) == std::cv_status::timeout) {
            for (; s.cursor < s.lines.size(); s.cursor++)
                if (s.lines[s.cursor].find(text) != std::string::npos)
                    return (int)s.cursor++;
            return -1;
        }
    }
}

int hwaitline(hproc *p, const char *text, int ms)
{
    return p ? waitin(p, p->out, text, ms) : -1;
}

int hwaiterr(hproc *p, const char *text, int ms)
{
    return p ? waitin(p, p->err, text, ms) : -1;
}

int hcount(hproc *p, const char *text)
{
    if (!p)
        return 0;
    std::lock_guard<std::mutex> g(p->lock);
    int n = 0;
    for (auto &l : p->out.lines)
        if (l.find(text) != std::string::npos)
            n++;
    return n;
}

static std::string joined(hproc *p, hstream &s)
{
    std::lock_guard<std::mutex> g(p->lock);
    std::string all;
    for (auto &l : s.lines)
        all += l + "\n";
    if (!s.partial.empty())
        all += s.partial + "\n";
    return all;
}

std::string hout(hproc *p)
{
    return p ? joined(p, p->out) : "";
}

std::string herr(hproc *p)
{
    return p ? joined(p, p->err) : "";
}

std::vector<std::string> hlines(hproc *p)
{
    if (!p)
        return {};
    std::lock_guard<std::mutex> g(p->lock);
    return p->out.lines;
}

int hwaitexit(hproc *p, int ms)
{
    if (!p)
        return -1;
    auto end = deadline(ms);
    std::unique_lock<std::mutex> g(p->lock);
    if (!p->cv.wait_until(g, end, [p] { return p->exited; }))
        return -1;
    // Output written just before the end is still in the pipes.
    auto drain = hclock::now() + std::chrono::milliseconds(DRAIN_MS);
    // The drain has its own limit, so the call can outlast ms: with ms 1000 and an exit after 900,
    // it ends at about 2900 at the latest. Its result is ignored, because a grandchild may hold a
    // pipe open long after the exit.
    p->cv.wait_until(g, drain > end ? drain : end, [p] { return p->out.eof && p->err.eof; });
    return p->status;
}

void hkill(hproc *p)
{
    if (!p)
        return;
    {
        std::lock_guard<std::mutex> g(p->lock);
        // A reaped pid may already belong to another process, so nothing is sent once the exit is
        // known.
        if (p->exited)
            return;
        // The negative pid means the group the child made with setpgid; the second kill reaches
        // the child if it has moved to another group.
        kill(-p->pid, SIGKILL);
        kill(p->pid, SIGKILL);
    }
    hwaitexit(p, 10000);
}

// Asks with SIGTERM, sent to the child alone and not its group, so that the child can end in its
// own way; after ms it is killed. The result shows which happened: its own exit code, 143 when the
// signal ended it, 137 after the kill.
int hstop(hproc *p, int ms)
{
    if (!p)
        return -1;
    {
        std::lock_guard<std::mutex> g(p->lock);
        if (!p->exited)
            kill(p->pid, SIGTERM);
    }
    int st = hwaitexit(p, ms);
    if (st >= 0)
        return st;
    hkill(p);
    std::lock_guard<std::mutex> g(p->lock);
    return p->status;
}

int hpid(hproc *p)
{
    return p ? p->pid : -1;
}

static void hfree(hproc *p)
{
    hkill(p);
    {
        std::lock_guard<std::mutex> g(p->lock);
        // A grandchild that left the group may still hold a pipe.
        if (!p->exited)
            kill(p->pid, SIGKILL);
    }
    // From here the order matters: the readers stop after about READPOLL_MS of silence, are
    // joined, and then the descriptors they poll are closed and the object deleted.
    p->stop = 1;
    for (auto &t : p->readers)
        if (t.joinable())
            t.join();
    if (p->waiter.joinable())
        p->waiter.join();
    close(p->fds[0]);
    close(p->fds[1]);
    delete p;
}

static void hcleanup()
{
    std::vector<hproc *> all;
    {
        // The list is emptied under the lock and worked off outside it, since hfree can wait for
        // seconds. A second call, as from atexit after the last test, finds nothing to do.
        std::lock_guard<std::mutex> g(hall_lock);
        all.swap(hall);
    }
    // Kill every child first, so none waits for a peer that is already gone.
    for (hproc *p : all) {
        std::lock_guard<std::mutex> g(p->lock);
        if (!p->exited) {
            kill(-p->pid, SIGKILL);
            kill(p->pid, SIGKILL);
        }
    }
    for (hproc *p : all)
        hfree(p);
}

namespace {
struct hlistener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override { hcleanup(); }
    void OnTestProgramEnd(const ::testing::UnitTest &) override { hcleanup(); }
};

struct hregister {
    hregister()
    {
        ::testing::UnitTest::GetInstance()->listeners().Append(new hlistener);
        // Covers a program that leaves through exit in the middle of a test. Exit handlers run in
        // reverse order, so hall, built earlier in this file, still exists then.
        std::atexit(hcleanup);
    }
} hregistered;
}  // namespace

// ---- cables ----

hproc *hserial(const hmach *a, const hmach *b, int baud, const std::vector<std::string> &faults,
               const char *porta, const char *portb)
{
    std::vector<std::string> args = {"serial", "--baud", std::to_string(baud),
                                     a->prefix + ":" + porta, b->prefix + ":" + portb};
    args.insert(args.end(), faults.begin(), faults.end());
    hproc *p = hstart("qmcable", args, nullptr, htestdir());
    if (!p)
        return nullptr;
    // The cable process stays up for the rest of the test, so its ready line is awaited here and
    // not its exit, as in hparallel.
    if (hwaitline(p, "qmcable ready", READY_MS) < 0) {
        ADD_FAILURE() << "qmcable serial not ready\nstdout:\n" << hout(p) << "stderr:\n" << herr(p);
        hkill(p);
        return nullptr;
    }
    return p;
}

static std::atomic<int> hcables{0};

std::string hparallel(const hmach *a, const hmach *b, const std::vector<std::string> &faults,
                      const char *porta, const char *portb)
{
    // Socket paths are short (108 bytes): the cable lives in a short folder of its own.
    std::string dir = std::string(QM_BINDIR) + "/hcable/" + std::to_string(getpid()) + "-" +
                      std::to_string(++hcables);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(std::string(QM_BINDIR) + "/hcable", ec);
    std::vector<std::string> args = {"parallel", dir, a->prefix + ":" + porta,
                                     b->prefix + ":" + portb};
    args.insert(args.end(), faults.begin(), faults.end());
    hproc *p = hstart("qmcable", args, nullptr, htestdir());
    if (!p)
        return "";
    // Unlike the serial cable, this call is expected to end by itself; exit code 0 means that the
    // cable is set up, and a timeout (-1) fails like any other code.
    int st = hwaitexit(p, READY_MS);
    if (st != 0) {
        ADD_FAILURE() << "qmcable parallel failed (" << st << ")\nstdout:\n"
                      << hout(p) << "stderr:\n" << herr(p);
        return "";
    }
    return dir;
}

int hparfaults(const std::string &cabledir, const std::string &text)
{
    // The text is written beside the old file and renamed over it, so whoever opens faults meets
    // the old list or the whole new one, never half of it.
    std::string tmp = cabledir + "/faults.new";
    FILE *fp = fopen(tmp.c_str(), "w");
    if (!fp)
        return 1;
    fputs(text.c_str(), fp);
    if (!text.empty() && text.back() != '\n')
        fputc('\n', fp);
    if (fclose(fp) != 0)
        return 1;
    return rename(tmp.c_str(), (cabledir + "/faults").c_str()) == 0 ? 0 : 1;
}

// ---- a port played by the test ----

int hptyopen(hpty *p, const hmach *m, const char *port)
{
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        ADD_FAILURE() << "no pty: " << strerror(errno);
        if (fd >= 0)
            close(fd);
        return 1;
    }
    const char *name = ptsname(fd);
    p->master = fd;
    p->path = name ? name : "";
    // The test holds the slave open itself: on Linux a master whose slave has been closed by its
    // last user returns an error to reads.
    p->slave = open(p->path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios t;
    if (p->slave < 0 || tcgetattr(p->slave, &t) != 0) {
        ADD_FAILURE() << "pty slave " << p->path << ": " << strerror(errno);
        return 1;
    }
    cfmakeraw(&t);
    tcsetattr(p->slave, TCSANOW, &t);
    std::string link = m->prefix + "/dosdevices/" + port;
    unlink(link.c_str());
    if (symlink(p->path.c_str(), link.c_str()) != 0) {
        ADD_FAILURE() << "cannot link " << link << ": " << strerror(errno);
        return 1;
    }
    return 0;
}

// write may take a part, so the rest is sent in further rounds. The master is blocking: with a
// full buffer this waits until the other side reads.
int hptywrite(hpty *p, const void *b, size_t n)
{
    const uint8_t *c = (const uint8_t *)b;
    while (n > 0) {
        ssize_t w = write(p->master, c, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return 1;
        c += w;
        n -= (size_t)w;
    }
    return 0;
}

// Collects up to max bytes within ms in all, not per read. Fewer bytes, or none, is a normal
// result, so the caller checks the size.
std::vector<uint8_t> hptyread(hpty *p, size_t max, int ms)
{
    std::vector<uint8_t> got;
    auto end = deadline(ms);
    while (got.size() < max) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - hclock::now())
                       .count();
        struct pollfd pf = {p->master, POLLIN, 0};
        // A negative time would make poll wait without limit; 0 still takes bytes that are already
        // there.
        int r = poll(&pf, 1, left < 0 ? 0 : left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !(pf.revents & POLLIN))
            break;
        uint8_t buf[4096];
        size_t want = max - got.size() < sizeof buf ? max - got.size() : sizeof buf;
        ssize_t n = read(p->master, buf, want);
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

void hptyclose(hpty *p)
{
    if (p->master >= 0)
        close(p->master);
    if (p->slave >= 0)
        close(p->slave);
    p->master = p->slave = -1;
}

// ---- this process as a machine ----

int hbecome(const hmach *m)
{
    setenv("QUILLOMAT_PREFIX", m->prefix.c_str(), 1);
    if (m->timescale > 0)
        setenv("QUILLOMAT_TIMESCALE", std::to_string(m->timescale).c_str(), 1);
    else
        unsetenv("QUILLOMAT_TIMESCALE");
    return chdir(m->drivec.c_str()) == 0 ? 0 : 1;
}

// ---- host files ----

std::string hread(const std::string &hostpath)
{
    FILE *f = fopen(hostpath.c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string s;
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0)
        s.append(b, n);
    fclose(f);
    return s;
}

std::vector<std::string> hparts(const std::string &hostdest)
{
    std::vector<std::string> out;
    size_t slash = hostdest.rfind('/');
    std::string dir = slash == std::string::npos ? "." : hostdest.substr(0, slash);
    std::string head = "." + hostdest.substr(slash + 1), tail = ".qmpart";
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.size() < head.size() + tail.size() || n.compare(0, head.size(), head) != 0 ||
            n.compare(n.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        std::string mid = n.substr(head.size(), n.size() - head.size() - tail.size());
        // the kept name, or the name of an unfinished copy: a full stop and 16 hex digits
        bool tagged = mid.size() == 17 && mid[0] == '.' &&
                      mid.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
        if (mid.empty() || tagged)
            out.push_back(dir + "/" + n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::map<std::string, std::string> hxattrs(const std::string &host, bool withown)
{
    std::map<std::string, std::string> m;
    // The first call asks for the size alone. A file that can't be read and one without attributes
    // both give an empty map.
    ssize_t n = listxattr(host.c_str(), nullptr, 0);
    if (n <= 0)
        return m;
    std::string list((size_t)n, '\0');
    n = listxattr(host.c_str(), &list[0], list.size());
    // The names lie one after another, each with a NUL behind it: for "user.a" and "user.b", at is
    // 0 and then 7.
    for (ssize_t at = 0; at < n; at += (ssize_t)strlen(&list[at]) + 1) {
        std::string a = &list[at];
        if (a.rfind("user.", 0) != 0 || (!withown && a == OS_ATTRXATTR))
            continue;
        ssize_t len = getxattr(host.c_str(), a.c_str(), nullptr, 0);
        std::string v(len > 0 ? (size_t)len : 0, '\0');
        if (len > 0) {
            len = getxattr(host.c_str(), a.c_str(), &v[0], v.size());
            v.resize(len < 0 ? 0 : (size_t)len);
        }
        m[a.substr(5)] = v;
    }
    return m;
}
