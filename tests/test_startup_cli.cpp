// The program's command line and start-up, run as the real program on fresh
// machines: refusals with their exact console lines and statuses, accepted command
// lines, the single-instance guard and the base directory.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness/harness.h"
#include "startup/startup.h"

typedef std::vector<std::string> lines;

enum { WAIT_MS = 20000, TIMESCALE = 50 };

static const std::string prog = std::string(QM_BINDIR) + "/quillomat";

// A command line as a trace shows it, long arguments cut.
static std::string shown(const lines &args)
{
    std::string s = "quillomat";
    for (auto &a : args)
        s += " " + a.substr(0, 20);
    return s;
}

static lines usage()
{
    return {
        "Quillomat file transfer for two machines on one cable",
        "",
        "To use as the Source system",
        prog + " S disk/retry/file port [speed]",
        "S denotes Source system",
        "disk is the disk to be copied",
        "r for retry is to retry a previously aborted transfer",
        "file is a fully qualified file name built using Quillomat batch mode",
        "port is LPT1, LPT2, LPT3, COM1, COM2, COM3, or COM4",
        "speed (for COM only) is HI, MED, or LOW",
        "",
        "HI speed is 57.2 kbps, MED is 19.2 kbps, LOW is 9.2 kbps",
        "",
        "To use in the Target system",
        prog + " T port [speed]",
        "T denotes Target system; port and speed are listed above.",
        "Examples",
        prog + " S C: LPT1 (copies from C: partition using LPT1)",
        prog + " S D: COM2 HI (copies from D: partition using COM2)",
        prog + " T LPT1",
        prog + " S r COM4 HI (this will retry an aborted transfer)",
        prog + " S C:\\QUILMT\\BATCH.QMB COM4 HI (this will run the batch file listed)",
    };
}

static std::string join(const lines &l)
{
    std::string s;
    for (const std::string &x : l)
        s += x + "\n";
    return s;
}

// Polls for a file the program creates; false when it does not come within ms.
static bool waitfile(const std::string &path, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    struct stat st;
    while (stat(path.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A pty whose slave end is the machine's COM1, so that a Target opens its port and
// waits there. The master stays open (fd returned) for the test's life.
static int ptycom1(const hmach *m)
{
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        ADD_FAILURE() << "no pty";
        return -1;
    }
    std::string link = m->prefix + "/dosdevices/com1";
    unlink(link.c_str());
    if (symlink(ptsname(fd), link.c_str()) != 0)
        ADD_FAILURE() << "cannot link " << link;
    return fd;
}

static void nocom1(const hmach *m)
{
    std::string link = m->prefix + "/dosdevices/com1";
    unlink(link.c_str());
    ASSERT_EQ(symlink((m->prefix + "/no-such-tty").c_str(), link.c_str()), 0);
}

// A refusal says what was wrong in plain words on standard error, then prints what
// the original program printed: the usage text and its line before or after it.
TEST(cli, refused_command_lines_say_why_then_print_the_usage_text_and_end_with_status_2)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "a", TIMESCALE), 0);
    const std::string longport = "COM1" + std::string(196, 'X');            // 200 characters
    const std::string longbatch = "C:\\" + std::string(297, 'B');            // 300 characters
    const std::string notaport = "is not a port: use COM1-COM4 or LPT1-LPT3";
    const std::string notfound = " was not found: name a drive (C:), r, a folder, a file or a batch file";
    struct {
        lines args;
        std::string plain;
        lines before, after;
    } cases[] = {
        {{}, "say S (Source) with a job and a port, or T (Target) with a port; quillomat --help shows how",
         {"Too few parameters", ""}, {}},
        {{"S", "C:", "COM1", "HI", "X"}, "too many arguments: quillomat S JOB PORT [SPEED] or quillomat T PORT [SPEED]",
         {"Too many parameters", ""}, {}},
        {{"X", "C:", "LPT1"}, "the first argument is S (Source) or T (Target)", {"Source/Target parm error", ""}, {}},
        {{"S", "C:"}, "the Source needs a job and a port: quillomat S JOB PORT [SPEED]", {}, {}},
        {{"S", "R", "LPT1"}, "R" + notfound, {}, {"", "Batch file was not found: R"}},
        // What bash leaves of an unquoted C:\JOBS\NIGHTLY.QMB.
        {{"S", "C:JOBSNIGHTLY.QMB", "COM1", "HI"}, "C:JOBSNIGHTLY.QMB" + notfound, {},
         {"", "Batch file was not found: C:JOBSNIGHTLY.QMB",
          "A shell takes away unquoted backslashes: quote the name ('C:\\DIR\\JOB.QMB') or give "
          "its Linux path"}},
        {{"S", "C:", "LPT1", "HI"}, "an LPT port takes no speed: leave the speed out", {}, {"error 3"}},
        {{"S", "C:", "COM1"}, "COM1 needs a speed after it: HI, MED or LOW", {}, {"error 1"}},
        {{"S", "C:", "COM5", "HI"}, "COM5 " + notaport, {}, {"error 2"}},
        {{"S", "C:", "PRN", "HI"}, "PRN " + notaport, {}, {"error 3"}},
        {{"S", "C:", "COM1", "FAST"}, "FAST is not a speed: use HI, MED or LOW", {}, {"error 4"}},
        {{"S", "C:", "LPT4"}, "LPT4 " + notaport, {}, {}},
        {{"T", "COM1", "HIGH"}, "HIGH is not a speed the Target takes: use HI, MED or LOW", {}, {}},
        {{"T", "COM2"}, "COM2 needs a speed after it: HI, MED or LOW", {}, {}},
        {{"T", "COM1", "HI", "X"}, "the Target takes a port and a speed only: quillomat T PORT [SPEED]", {}, {}},
        {{"T", "LPT4"}, "LPT4 " + notaport, {}, {}},
        {{"T", "PRN"}, "PRN " + notaport, {}, {}},
        {{"T", "COM1", "HI", "--to", "C:\\X"}, "--to and --from belong to the Source's job", {}, {}},
        {{"S", "r", "--to", "C:\\X", "COM1", "HI"}, "--to and --from go with a folder or file, not with r or a drive", {}, {}},
        {{"S", "C:\\", "--from"}, "--from needs the place on the Target: --from 'C:\\SITE'", {}, {}},
        {{"S", "C:", longport, "HI"}, "argument 3 is longer than 199 characters", {},
         {"Argument too long: at most 199 characters"}},
        {{"T", longport, "HI"}, "argument 2 is longer than 199 characters", {},
         {"Argument too long: at most 199 characters"}},
        {{"S", longbatch, "COM1", "HI"}, "argument 2 is longer than 299 characters", {},
         {"Argument too long: at most 299 characters"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(shown(c.args));
        hproc *p = hstart("quillomat", c.args, &m);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hwaitexit(p, WAIT_MS), EXIT_USAGE);
        lines want = c.before;
        for (auto &l : usage())
            want.push_back(l);
        for (auto &l : c.after)
            want.push_back(l);
        EXPECT_EQ(hout(p), join(want));
        EXPECT_EQ(herr(p), "quillomat: " + c.plain + "\n");
    }
    // The state of the parse only when asked for.
    hproc *p = hstart("quillomat", {"S", "C:", "COM5", "HI", "--debug"}, &m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(hwaitexit(p, WAIT_MS), EXIT_USAGE);
    EXPECT_EQ(herr(p), "quillomat: COM5 " + notaport + "\n"
                       "mode 1 lpt 0 com 5 partition C speedflag 0\n"
                       "xredo 1 xfulldrive 0 xbatchfile 1 xtdrive C\n");
}

TEST(cli, accepted_command_lines_go_on_to_connect)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "a", TIMESCALE), 0);
    nocom1(&m);
    // A batch file whose name is longer than the other arguments may be.
    std::string dir = std::string(120, 'D'), sub = std::string(120, 'E');
    ASSERT_EQ(mkdir((m.drivec + "/" + dir).c_str(), 0777), 0);
    ASSERT_EQ(mkdir((m.drivec + "/" + dir + "/" + sub).c_str(), 0777), 0);
    FILE *f = fopen((m.drivec + "/" + dir + "/" + sub + "/JOB.QMB").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("#NewGroup\n#Local_BaseDir C:\\\n#Remote_BaseDir C:\\\n", f);
    fclose(f);
    std::string longbatch = "C:\\" + dir + "\\" + sub + "\\JOB.QMB";
    ASSERT_GT(longbatch.size(), 199u);

    struct {
        lines args, first;
    } cases[] = {
        {{"s", "c:", "lpt1"}, {"Connecting LPT1"}},
        {{"S", "C:", "COM1", "HIGH"}, {"Connecting COM1"}},
        {{"source", "C:", "COM1", "low"}, {"Connecting COM1"}},
        {{"S", "r", "COM1", "HI"}, {"Retrying previously aborted transfer", "Connecting COM1"}},
        {{"S", longbatch, "COM1", "MEDIUM"}, {"Connecting COM1"}},
        {{"T", "LPT2", "anything"}, {"Connecting LPT2"}},
        {{"target", "com1", "med"}, {"Connecting COM1"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(shown(c.args));
        hproc *p = hstart("quillomat", c.args, &m);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(hwaitline(p, "Connecting ", WAIT_MS), 0) << hout(p);
        lines got = hlines(p);
        ASSERT_GE(got.size(), c.first.size()) << hout(p);
        EXPECT_EQ(lines(got.begin(), got.begin() + c.first.size()), c.first);
        // A refusal prints the usage text before this line ever comes; what follows
        // (the job, the port of this host) is not the command line's business.
        EXPECT_EQ(hcount(p, "To use as the Source system"), 0) << hout(p);
        hkill(p);
    }
}

TEST(cli, target_whose_port_cannot_open_ends_with_port_status)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "a", TIMESCALE), 0);
    nocom1(&m);
    hproc *p = hstart("quillomat", {"T", "COM1", "HI"}, &m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(hwaitexit(p, WAIT_MS), EXIT_PORT) << hout(p);
    lines got = hlines(p);
    ASSERT_GE(got.size(), 2u) << hout(p);
    EXPECT_EQ(got.front(), "Connecting COM1");
    ASSERT_GE(got.size(), 3u) << hout(p);
    EXPECT_EQ(got[got.size() - 2], "COM1 Open Error");
    EXPECT_EQ(got.back(), "COM1 is " + m.prefix + "/no-such-tty: No such file or directory");

    // No cable directory behind LPT1 on this machine: no restart would change that.
    hproc *q = hstart("quillomat", {"T", "LPT1"}, &m);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(hwaitexit(q, WAIT_MS), EXIT_NOTMAPPED) << hout(q);
    EXPECT_EQ(hlines(q).at(0), "Connecting LPT1");
    EXPECT_EQ(hlines(q).back(), "LPT1 is not mapped on machine " + m.prefix + ": link " + m.prefix +
                                    "/dosdevices/lpt1 to a cable directory");
}

TEST(cli, current_directory_on_no_drive_is_refused)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "a", TIMESCALE), 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(m.prefix.c_str(), real), nullptr);
    std::string pre = real;
    hproc *p = hstart("quillomat", {"T", "COM1", "HI"}, &m, m.prefix);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(hwaitexit(p, WAIT_MS), EXIT_NODRIVE);
    EXPECT_EQ(hout(p), "The current directory is on no drive of machine " + pre +
                           "; map one with: ln -s /host/dir " + pre + "/dosdevices/d:\n"
                           "or start in drive C: with: cd " + pre + "/drive_c\n");
}

TEST(cli, one_copy_per_machine_and_machines_side_by_side)
{
    hmach a, b;
    ASSERT_EQ(hmachine(&a, "a", TIMESCALE), 0);
    ASSERT_EQ(hmachine(&b, "b", TIMESCALE), 0);
    int pa = ptycom1(&a), pb = ptycom1(&b);
    ASSERT_GE(pa, 0);
    ASSERT_GE(pb, 0);
    // The base directory is where the program was started: a subdirectory of C:.
    std::string work = a.drivec + "/Work";
    ASSERT_EQ(mkdir(work.c_str(), 0777), 0);

    hproc *ta = hstart("quillomat", {"T", "COM1", "HI"}, &a, work);
    hproc *tb = hstart("quillomat", {"T", "COM1", "HI"}, &b);
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    // The logs are opened past the guard.
    ASSERT_TRUE(waitfile(work + "/EVENT.LOG", WAIT_MS)) << hout(ta);
    ASSERT_TRUE(waitfile(b.drivec + "/EVENT.LOG", WAIT_MS)) << hout(tb);
    struct stat st;
    ASSERT_EQ(stat((work + "/QUILLMAT.CFG").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, CFG_BYTES);
    EXPECT_EQ(stat((a.drivec + "/QUILLMAT.CFG").c_str(), &st), -1);
    EXPECT_EQ(hwaitexit(ta, 0), -1) << hout(ta);
    EXPECT_EQ(hwaitexit(tb, 0), -1) << hout(tb);

    // Another copy on machine a, started elsewhere on it, is refused.
    hproc *second = hstart("quillomat", {"S", "C:", "COM2", "HI"}, &a);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(hwaitexit(second, WAIT_MS), EXIT_RUNNING);
    EXPECT_EQ(hout(second), "Connecting COM2\n"
                            "Quillomat is already running; only one instance is allowed\n\n");
    EXPECT_EQ(hcount(ta, "already running") + hcount(tb, "already running"), 0);
    hkill(ta);
    hkill(tb);
    close(pa);
    close(pb);
}

// Help and version need no machine: from / with a prefix that does not exist, in any
// place of the command line, they answer on standard output and create nothing.
TEST(cli, help_and_version_work_anywhere_and_create_nothing)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "a", TIMESCALE), 0);
    std::string none = htestdir() + "/no-prefix";
    struct {
        lines args;
        std::string first;
    } cases[] = {
        {{"--help"}, "Quillomat file transfer for two machines on one cable"},
        {{"S", "C:", "-h"}, "Quillomat file transfer for two machines on one cable"},
        {{"-help"}, "Quillomat file transfer for two machines on one cable"},
        {{"help"}, "Quillomat file transfer for two machines on one cable"},
        {{"S", "-?"}, "Quillomat file transfer for two machines on one cable"},
        {{"--version"}, "quillomat " QM_PROJECT_VERSION},
        {{"T", "-V", "COM1"}, "quillomat " QM_PROJECT_VERSION},
        {{"-v"}, "quillomat " QM_PROJECT_VERSION},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(shown(c.args));
        hproc *p = hstart("quillomat", c.args, nullptr, "/", {"QUILLOMAT_PREFIX=" + none});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hwaitexit(p, WAIT_MS), 0) << hout(p) << herr(p);
        lines got = hlines(p);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0].substr(0, c.first.size()), c.first);
        EXPECT_EQ(herr(p), "");
        struct stat st;
        EXPECT_NE(stat(none.c_str(), &st), 0) << "a prefix was made";
    }
    // The version leads the start-up's standard error.
    hproc *p = hstart("quillomat", {"T", "COM1", "HI"}, &m);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(hwaiterr(p, "quillomat " QM_PROJECT_VERSION, WAIT_MS), 0) << herr(p);
    hkill(p);
}

// A batch file named as a shell user names it: a Linux path, relative or absolute,
// is the file's path through the drive map; a file on no drive is refused by name.
// The port behind COM1 is missing, so a run that got past the batch file ends there,
// naming the device and the reason.
TEST(cli, batch_files_given_as_linux_paths)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "a", TIMESCALE), 0);
    nocom1(&m);
    const std::string job = "#NewGroup\n#Local_BaseDir C:\\\n#Remote_BaseDir C:\\\n";
    ASSERT_EQ(mkdir((m.drivec + "/JOBS").c_str(), 0777), 0);
    FILE *f = fopen((m.drivec + "/JOBS/nightly.qmb").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(job.c_str(), f);
    fclose(f);
    std::string outside = htestdir() + "/outside.qmb";
    f = fopen(outside.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(job.c_str(), f);
    fclose(f);
    char real[PATH_MAX];
    ASSERT_NE(realpath(m.prefix.c_str(), real), nullptr);
    std::string pre = real;

    struct {
        std::string batch, cwd;
        int status;
        std::string line;
    } cases[] = {
        {"JOBS/nightly.qmb", m.drivec, EXIT_PORT, "COM1 is " + m.prefix + "/no-such-tty: No such file or directory"},
        {"nightly.qmb", m.drivec + "/JOBS", EXIT_PORT, "COM1 is " + m.prefix + "/no-such-tty: No such file or directory"},
        {m.drivec + "/JOBS/nightly.qmb", m.drivec, EXIT_PORT, "COM1 is " + m.prefix + "/no-such-tty: No such file or directory"},
        {outside, m.drivec, EXIT_USAGE, outside + " is on no drive of machine " + pre +
                                            "; start from a mapped drive or map the folder that holds it "
                                            "as one (ln -s FOLDER " + pre + "/dosdevices/d:)"},
        {"JOBS/none.qmb", m.drivec, EXIT_USAGE, "Batch file was not found: JOBS/none.qmb"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.batch + " from " + c.cwd);
        unlink((m.drivec + "/ZQLIST0.DAT").c_str());
        unlink((m.drivec + "/JOBS/ZQLIST0.DAT").c_str());
        hproc *p = hstart("quillomat", {"S", c.batch, "COM1", "HI"}, &m, c.cwd);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hwaitexit(p, WAIT_MS), c.status) << hout(p);
        EXPECT_EQ(hlines(p).back(), c.line) << hout(p);
        if (c.status == EXIT_PORT) {
            EXPECT_EQ(hread(c.cwd + "/ZQLIST0.DAT"), job) << "the batch file became the group";
        }
    }
}

// qmcable makes a fresh machine as the program would, its drive C: included.
TEST(cli, qmcable_makes_whole_prefixes)
{
    std::string a = htestdir() + "/fresh-a", b = htestdir() + "/fresh-b";
    hproc *p = hstart("qmcable", {"parallel", htestdir() + "/cable", a + ":lpt1", b + ":lpt1"}, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(hwaitexit(p, WAIT_MS), 0) << hout(p) << herr(p);
    struct stat st;
    for (auto &pre : {a, b}) {
        EXPECT_EQ(stat((pre + "/drive_c").c_str(), &st), 0) << pre;
        EXPECT_EQ(stat((pre + "/dosdevices/c:").c_str(), &st), 0) << pre;
    }
}
