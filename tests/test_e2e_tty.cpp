// On a terminal the Source draws a progress line on standard error while a file's
// data moves; the summary line follows at the end either way.
#include "test_e2e.h"

#include <csignal>
#include <sys/ioctl.h>
#include <sys/wait.h>

using namespace e2e;

namespace {

// The Source with its standard error on a pty of this test; stdout goes to a file.
struct ttysource {
    pid_t pid = -1;
    int master = -1;
    ~ttysource()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
    }
};

int startontty(ttysource *ts, const hmach &m, const std::vector<std::string> &args, const std::string &outfile)
{
    ts->master = posix_openpt(O_RDWR | O_NOCTTY);
    if (ts->master < 0 || grantpt(ts->master) != 0 || unlockpt(ts->master) != 0)
        return 1;
    std::string slave = ptsname(ts->master);
    std::string prog = std::string(QM_BINDIR) + "/quillomat";
    ts->pid = fork();
    if (ts->pid < 0)
        return 1;
    if (ts->pid == 0) {
        int s = open(slave.c_str(), O_RDWR | O_NOCTTY);
        int o = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int n = open("/dev/null", O_RDONLY);
        if (s < 0 || o < 0 || n < 0 || chdir(m.drivec.c_str()) != 0)
            _exit(127);
        dup2(n, 0);
        dup2(o, 1);
        dup2(s, 2);
        setenv("QUILLOMAT_PREFIX", m.prefix.c_str(), 1);
        setenv("QUILLOMAT_TIMESCALE", std::to_string(m.timescale).c_str(), 1);
        std::vector<char *> argv;
        argv.push_back((char *)prog.c_str());
        for (auto &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    return 0;
}

// Everything the Source writes to its terminal until it ends (or ms pass); once
// what came holds after, the terminal is resized to cols (and the Source told, as a
// terminal tells the program in front).
std::string readtty(ttysource *ts, int ms, int *status, const std::string &after = "", int cols = 0)
{
    std::string got;
    bool resized = after.empty();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    *status = -1;
    while (std::chrono::steady_clock::now() < end) {
        pollfd pf = {ts->master, POLLIN, 0};
        if (poll(&pf, 1, 100) > 0) {
            char b[4096];
            ssize_t n = read(ts->master, b, sizeof b);
            if (n > 0)
                got.append(b, (size_t)n);
        }
        if (!resized && got.find(after) != std::string::npos && ts->pid > 0) {
            resized = true;
            got += "<resized>";
            struct winsize ws = {};
            ws.ws_col = (unsigned short)cols;
            ws.ws_row = 24;
            ioctl(ts->master, TIOCSWINSZ, &ws);
            kill(ts->pid, SIGWINCH);
        }
        int st;
        if (*status < 0 && waitpid(ts->pid, &st, WNOHANG) == ts->pid) {
            *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
            ts->pid = -1;
        }
        // Once the program has ended, what it wrote is read to the end (the master
        // reports a hang-up then).
        if (*status >= 0) {
            pollfd rest = {ts->master, POLLIN, 0};
            if (poll(&rest, 1, 0) <= 0 || !(rest.revents & POLLIN))
                break;
            char b[4096];
            ssize_t n = read(ts->master, b, sizeof b);
            if (n <= 0)
                break;
            got.append(b, (size_t)n);
        }
    }
    return got;
}

TEST(Progress, LineIsDrawnOnATerminalAndTheSummaryFollows)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\long.bin", binary(30000, 41));   // six chunks
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\long.bin", "C:\\DEST\\long.bin")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    ttysource ts;
    std::string out = htestdir() + "/source.out";
    ASSERT_EQ(startontty(&ts, p.src, {"S", "C:\\JOB.QMB", "COM1", "HI"}, out), 0);
    int st;
    std::string tty = readtty(&ts, RUN_MS, &st);
    EXPECT_EQ(st, 0) << tty << "\n" << getfile(out);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\long.bin") == binary(30000, 41));
    // drawn in place: a carriage return, the file's name, its share, the group's counts
    EXPECT_NE(tty.find("\rlong.bin "), std::string::npos) << tty;
    EXPECT_NE(tty.find("% | files 0/1 | "), std::string::npos) << tty;
    EXPECT_NE(tty.find(" B/s | "), std::string::npos) << tty;
    EXPECT_NE(tty.find("quillomat: sent 1 received 0 skipped 0 failed 0 files, 30000 bytes in "),
              std::string::npos) << tty;
    // the console lines went to standard output, untouched by the drawing
    EXPECT_NE(getfile(out).find("Sending C:\\DATA\\long.bin\n"), std::string::npos);
}

// The drawings of a progress line in what a terminal got: the text between a carriage
// return and the erase to the line's end.
std::vector<std::string> drawings(const std::string &tty)
{
    std::vector<std::string> v;
    for (size_t at = tty.find('\r'); at != std::string::npos; at = tty.find('\r', at + 1)) {
        size_t end = tty.find("\033[K", at);
        std::string d = end == std::string::npos ? "" : tty.substr(at + 1, end - at - 1);
        if (!d.empty() && d.find('\n') == std::string::npos)
            v.push_back(d);
    }
    return v;
}

// The line fits a narrow terminal, never wrapping, and is drawn anew to the width a
// resize gives it; to a pipe the same line comes once per file instead.
TEST(Progress, LineFitsTheTerminalAndFollowsAResize)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\a_file_with_a_rather_long_name.bin", binary(30000, 42));
    putfile(p.src, "DATA\\second.txt", text(3000, 1));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\a_file_with_a_rather_long_name.bin", "C:\\DEST\\a_file_with_a_rather_long_name.bin"),
           to("C:\\DATA\\second.txt", "C:\\DEST\\second.txt")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    ttysource ts;
    ASSERT_EQ(startontty(&ts, p.src, {"S", "C:\\JOB.QMB", "COM1", "HI"}, htestdir() + "/source.out"), 0);
    struct winsize ws = {};
    ws.ws_col = 40;
    ws.ws_row = 24;
    ioctl(ts.master, TIOCSWINSZ, &ws);
    int st;
    std::string tty = readtty(&ts, RUN_MS, &st, "\033[K", 72);
    EXPECT_EQ(st, 0) << tty;
    size_t cut = tty.find("<resized>");
    ASSERT_NE(cut, std::string::npos) << tty;
    std::vector<std::string> before = drawings(tty.substr(0, cut)), after = drawings(tty.substr(cut));
    ASSERT_FALSE(before.empty()) << tty;
    ASSERT_FALSE(after.empty()) << tty;
    for (auto &d : before)
        EXPECT_LE(d.size(), 39u) << d;
    size_t widest = 0;
    for (auto &d : after) {
        EXPECT_LE(d.size(), 71u) << d;
        widest = std::max(widest, d.size());
    }
    EXPECT_GT(widest, 39u) << tty;

    // Standard error to a pipe: one line for each file, no drawing.
    putfile(p.src, "DATA\\third.txt", text(1000, 2));
    batch(p.src, "SMALL.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\second.txt", "C:\\DEST\\second.txt"), to("C:\\DATA\\third.txt", "C:\\DEST\\third.txt")});
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s, "C:\\SMALL.QMB"), 0) << consoles(s, t);
    EXPECT_EQ(herr(s).find('\r'), std::string::npos) << herr(s);
    EXPECT_GE(hwaiterr(s, "second.txt 100% | files 1/2 | 3000/4000 bytes | ", 0), 0) << herr(s);
    EXPECT_GE(hwaiterr(s, "third.txt 100% | files 2/2 | 4000/4000 bytes | ", 0), 0) << herr(s);
}

}  // namespace
