// Configuration file, log files and message routines, run in this process on a fresh
// machine whose base directory is the root of drive C:.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "harness/harness.h"
#include "link/link.h"
#include "os2/os2.h"
#include "startup/startup.h"

// Compared byte for byte with the file that getconfig() writes on a first run, so a change to a
// default, to the field order or to a field's width fails there.
static const uint8_t defaultcfg[CFG_BYTES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
    1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
    2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

class startup : public ::testing::Test {
protected:
    hmach m;
    void SetUp() override
    {
        ASSERT_EQ(hmachine(&m, "base"), 0);
        ASSERT_EQ(hbecome(&m), 0);
        ASSERT_EQ(osinit(), NO_ERROR);
        strcpy(basedir, "C:\\");
        myconfig = config{};
    }
    void TearDown() override { endrun(); }

    // What the end of a run does to the logs.
    static void endrun()
    {
        for (FILE **f : {&eventstrm1, &errstrm1, &retrystrm1}) {
            if (*f)
                fclose(*f);
            *f = nullptr;
        }
    }
    std::string host(const char *name) const { return m.drivec + "/" + name; }
    bool exists(const char *name) const
    {
        struct stat st;
        return stat(host(name).c_str(), &st) == 0;
    }
    // New files of the program's own left in the base directory.
    int leftovers() const
    {
        int n = 0;
        for (auto &e : std::filesystem::directory_iterator(m.drivec)) {
            std::string f = e.path().filename().string();
            n += f.size() > 7 && f.compare(f.size() - 7, 7, ".qmpart") == 0;
        }
        return n;
    }
    std::string slurp(const char *name) const
    {
        std::ifstream f(host(name), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void put(const char *name, const std::string &bytes) const
    {
        std::ofstream f(host(name), std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    void putconfig(const config &c) const
    {
        uint8_t b[CFG_BYTES];
        cfgencode(&c, b);
        put("QUILLMAT.CFG", std::string((const char *)b, sizeof b));
    }
};

static config defaults()
{
    // Zeroed first because initconfig() keeps the connport it finds. The caller gets a copy:
    // changes to it reach getconfig() only through putconfig().
    myconfig = config{};
    initconfig();
    return myconfig;
}

static int countlines(const std::string &s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

TEST_F(startup, first_run_writes_default_config_and_opens_every_log)
{
    getconfig();
    openretry();
    std::string cfg = slurp("QUILLMAT.CFG");
    ASSERT_EQ(cfg.size(), (size_t)CFG_BYTES);
    EXPECT_EQ(memcmp(cfg.data(), defaultcfg, CFG_BYTES), 0);
    EXPECT_EQ(myconfig.pktsize, 2);
    EXPECT_EQ(myconfig.autoretry, 1);

    std::string ev = slurp("EVENT.LOG");
    std::regex line("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 0-9]\\d "
                    "\\d\\d:\\d\\d:\\d\\d \\d{4}  Starting a new session\n");
    EXPECT_TRUE(std::regex_match(ev, line)) << "[" << ev << "]";
    ASSERT_TRUE(exists("ERROR.LOG"));
    ASSERT_TRUE(exists("RETRY.QMB"));
    EXPECT_EQ(slurp("ERROR.LOG"), "");
    EXPECT_EQ(slurp("RETRY.QMB"), "");
}

TEST_F(startup, short_config_sets_the_fields_it_holds_and_is_written_whole)
{
    // Forty bytes hold the first ten 32-bit fields, numbered 100 to 109, so a value tells its
    // position: logmode reads 104 because it is the fifth field.
    uint8_t b[40];
    for (int i = 0; i < 10; i++)
        put32(b + 4 * i, (uint32_t)(100 + i));
    put("QUILLMAT.CFG", std::string((const char *)b, sizeof b));
    getconfig();
    EXPECT_EQ(myconfig.unused[0], 100);
    EXPECT_EQ(myconfig.logmode, 104);
    EXPECT_EQ(myconfig.copysubdirs, 109);   // the tenth field
    // Fields beyond the short file become zero and do not take their defaults; autoretry, for one,
    // is 1 on a first run.
    EXPECT_EQ(myconfig.idletime, 0);
    EXPECT_EQ(myconfig.docompress, 0);
    EXPECT_EQ(myconfig.autoretry, 0);
    EXPECT_EQ(myconfig.showab, 0);
    std::string cfg = slurp("QUILLMAT.CFG");
    ASSERT_EQ(cfg.size(), (size_t)CFG_BYTES);
    EXPECT_EQ(memcmp(cfg.data(), b, 40), 0);
    // 84 bytes in all less the 40 supplied leaves 44, written as zeros.
    EXPECT_EQ(cfg.substr(40), std::string(44, '\0'));
    // Modes 104 and the like open no log.
    EXPECT_FALSE(exists("EVENT.LOG"));
    EXPECT_FALSE(exists("ERROR.LOG"));
}

TEST_F(startup, a_config_write_that_fails_keeps_the_file_before_it)
{
    config old = defaults();
    old.pktsize = 8;
    putconfig(old);
    std::string before = slurp("QUILLMAT.CFG");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A disk that takes only 40 bytes more.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {40, 40};
        setrlimit(RLIMIT_FSIZE, &rl);
        myconfig.pktsize = 1;
        setconfig();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(slurp("QUILLMAT.CFG"), before);
    EXPECT_EQ(leftovers(), 0) << "the new file that failed stayed";
    myconfig.pktsize = 1;
    setconfig();
    config now{};
    std::string after = slurp("QUILLMAT.CFG");
    ASSERT_EQ(after.size(), (size_t)CFG_BYTES);
    cfgdecode((const uint8_t *)after.data(), CFG_BYTES, &now);
    EXPECT_EQ(now.pktsize, 1);
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(startup, log_modes_choose_new_append_or_none)
{
    // Each log starts out holding one old line; two runs follow.
    struct {
        int32_t config::*field;
        int32_t mode;
        const char *file;
        int lines;      // lines afterwards; -1: the file is left alone
        bool oldfirst;  // the old line is still the first
    } cases[] = {
        {&config::logmode, 2, "EVENT.LOG", 1, false},
        {&config::logmode, 3, "EVENT.LOG", 3, true},
        {&config::logmode, 1, "EVENT.LOG", -1, true},
        {&config::logmode, 0, "EVENT.LOG", -1, true},
        {&config::errmode, 1, "ERROR.LOG", 0, false},
        {&config::errmode, 2, "ERROR.LOG", 1, true},
        {&config::errmode, 3, "ERROR.LOG", -1, true},
        {&config::retrymode, 1, "RETRY.QMB", 0, false},
        {&config::retrymode, 2, "RETRY.QMB", 1, true},
        {&config::retrymode, 0, "RETRY.QMB", -1, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
        config cfg = defaults();
        cfg.*c.field = c.mode;
        putconfig(cfg);
        put(c.file, "old line\n");
        for (int run = 0; run < 2; run++) {
            getconfig();
            openretry();
            endrun();
        }
        std::string s = slurp(c.file);
        if (c.lines < 0)
            EXPECT_EQ(s, "old line\n");
        else
            EXPECT_EQ(countlines(s), c.lines) << s;
        EXPECT_EQ(s.rfind("old line\n", 0) == 0, c.oldfirst) << s;
        remove(host(c.file).c_str());
    }
    // With no event log asked for, none is created.
    remove(host("EVENT.LOG").c_str());
    config cfg = defaults();
    cfg.logmode = 0;
    putconfig(cfg);
    getconfig();
    EXPECT_FALSE(exists("EVENT.LOG"));
}

TEST_F(startup, logit_prints_level_one_and_stores_levels_two_and_three)
{
    getconfig();
    openretry();
    retryhead("C:\\", "D:\\BACK");
    char msg[] = "Local open failed for file C:\\A.TXT\n";
    char line[] = "Local C:\\A.TXT TO Remote C:\\A.TXT\r\n";
    testing::internal::CaptureStdout();
    logit(1, msg);
    logit(2, msg);
    logit(3, line);
    plotnott(line);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Local open failed for file C:\\A.TXT\n"
                   "Local C:\\A.TXT TO Remote C:\\A.TXT\n");
    // The callers go on using their texts.
    EXPECT_STREQ(msg, "Local open failed for file C:\\A.TXT\n");
    EXPECT_STREQ(line, "Local C:\\A.TXT TO Remote C:\\A.TXT\r\n");
    EXPECT_EQ(slurp("ERROR.LOG"), "Local open failed for file C:\\A.TXT\n");
    EXPECT_EQ(slurp("RETRY.QMB"), "#NewGroup\n#Local_BaseDir C:\\\n#Remote_BaseDir D:\\BACK\n"
                                  "Local C:\\A.TXT TO Remote C:\\A.TXT\n");
}

// RETRY.QMB runs as a batch file: the group's header goes in front of its first line.
// Appended to, it keeps the header it has; lines of a group with other bases come
// after a comment that names them.
TEST_F(startup, retry_file_opens_with_the_header_of_its_group)
{
    const std::string head = "#NewGroup\n#Local_BaseDir C:\\\n#Remote_BaseDir D:\\BACK\n";
    const std::string line = "Local C:\\A.TXT TO Remote D:\\BACK\\A.TXT";
    struct {
        const char *name;
        int mode;
        std::string before, lobase, after;
    } cases[] = {
        {"new", 1, "old\n", "C:\\", head + line + "\n"},
        {"appended, same bases", 2, head + "Local C:\\B TO Remote D:\\BACK\\B\n", "C:\\",
         head + "Local C:\\B TO Remote D:\\BACK\\B\n" + line + "\n"},
        {"appended, other bases", 2, head, "C:\\OTHER",
         head + "# The lines below failed in a run with #Local_BaseDir C:\\OTHER and #Remote_BaseDir "
                "D:\\BACK\n" + line + "\n"},
        {"appended to nothing", 2, "", "C:\\", head + line + "\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        config cfg = defaults();
        cfg.retrymode = c.mode;
        putconfig(cfg);
        put("RETRY.QMB", c.before);
        getconfig();
        openretry();
        retryhead(c.lobase.c_str(), "D:\\BACK");
        logit(3, line.c_str());
        endrun();
        EXPECT_EQ(slurp("RETRY.QMB"), c.after);
    }
}

TEST_F(startup, logit_without_logs_only_prints)
{
    config cfg = defaults();
    cfg.errmode = 0;
    cfg.retrymode = 0;
    putconfig(cfg);
    getconfig();
    testing::internal::CaptureStdout();
    logit(2, "lost\n");
    logit(3, "lost\n");
    // The text has no line end of its own; logit() supplies it. The two "lost" messages have no
    // log to go to and do not fall back to the console.
    logit(1, "kept");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kept\n");
}

// The console lines of a file and its chunk marks, printed by a child whose standard
// output is a pty (a terminal) or a pipe: what arrived at the other end.
static std::string consoleof(bool terminal, void (*lines)())
{
    int fds[2];
    int master = -1;
    if (terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return "<no pty>";
        fds[0] = master;
        fds[1] = open(ptsname(master), O_RDWR | O_NOCTTY);
        struct termios t;
        tcgetattr(fds[1], &t);
        cfmakeraw(&t);
        tcsetattr(fds[1], TCSANOW, &t);
    } else if (pipe(fds) != 0) {
        return "<no pipe>";
    }
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        lines();
        fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    waitpid(pid, nullptr, 0);
    std::string out;
    char b[256];
    pollfd pf = {fds[0], POLLIN, 0};
    while (poll(&pf, 1, 200) > 0) {
        ssize_t n = read(fds[0], b, sizeof b);
        if (n <= 0)
            break;
        out.append(b, (size_t)n);
    }
    close(fds[0]);
    return out;
}

// On a terminal the chunk marks continue the line that named the file and its end
// closes it; any other console line first ends a run of marks, only once. A pipe or
// a log gets no marks: the file's lines stand as lines of their own.
TEST(startupmsg, chunk_marks_continue_the_files_line_on_a_terminal_only)
{
    auto lines = [] {
        plothold("Receiving file C:\\A");
        plotdot();
        plotdot();
        plotdone("Done");
        plotdot();
        logit(1, "a");
        plothold("Sending file C:\\B");
        plotnott("b\n");
        plotdot();
        enddots();
        enddots();
        plotf("c %d\n", 3);
    };
    EXPECT_EQ(consoleof(true, lines), "Receiving file C:\\A .. Done\n.\na\nSending file C:\\B\nb\n.\nc 3\n");
    EXPECT_EQ(consoleof(false, lines), "Receiving file C:\\A\nDone\na\nSending file C:\\B\nb\nc 3\n");
}

TEST(startupmsg, stripcr_examines_the_last_two_positions)
{
    // The text is cut at a CR or LF in either of the last two positions, along with what follows:
    // "ab\nc" loses its c. Earlier ones stay, so "abc\n\n\n" keeps one LF. Texts shorter than two
    // characters check that nothing before the buffer is relied on.
    struct {
        const char *in, *out;
    } cases[] = {
        {"abc\r\n", "abc"}, {"abc\n", "abc"}, {"abc\r", "abc"}, {"\n", ""},
        {"\r\n", ""},       {"", ""},         {"a", "a"},       {"ab", "ab"},
        {"ab\nc", "ab"},    {"abc\n\n\n", "abc\n"}, {"\n\rx", "\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        char buf[16];
        strcpy(buf, c.in);
        stripcr(buf);
        EXPECT_STREQ(buf, c.out);
    }
}

TEST(startupmsg, basefile_joins_basedir_and_name)
{
    // The separator is added even when the directory already ends in one, so the root of C: gives
    // a doubled backslash.
    struct {
        const char *dir, *want;
    } cases[] = {{"C:\\", "C:\\\\LOCREM.LST"}, {"D:\\QM\\WORK", "D:\\QM\\WORK\\LOCREM.LST"}};
    for (auto &c : cases) {
        strcpy(basedir, c.dir);
        char out[PATHBUF];
        basefile(out, sizeof out, "LOCREM.LST");
        EXPECT_STREQ(out, c.want);
    }
    // A name that does not fit is no name at all, never a shorter one.
    strcpy(basedir, "C:\\QM");
    // The joined path takes 16 characters and a terminator, 17 bytes against the 12 here.
    char small[12];
    basefile(small, sizeof small, "LOCREM.LST");
    EXPECT_STREQ(small, "");
}

TEST(startupmsg, initconfig_keeps_the_remembered_port)
{
    myconfig = config{};
    myconfig.connport = 6;
    myconfig.remdel = 9;
    myconfig.showab = 1;
    initconfig();
    EXPECT_EQ(myconfig.connport, 6);
    EXPECT_EQ(myconfig.remdel, 0);
    EXPECT_EQ(myconfig.showab, 0);
    EXPECT_EQ(myconfig.turbomode, 1);
}

TEST_F(startup, connected_target_remembers_or_forgets_the_connection)
{
    // A flag of 1 on either side stores the current delay and port with autoconnect on; two zeros
    // clear all three fields and save that. With 0 and 5 neither rule applies: the fields keep
    // their 9s and no file is written.
    struct {
        int rem, loc;
        bool saved;
        int32_t autoconnect, remdel, connport;
    } cases[] = {
        {1, 0, true, 1, 17, 6}, {0, 1, true, 1, 17, 6}, {1, 1, true, 1, 17, 6},
        {0, 0, true, 0, 0, 0},  {0, 5, false, 9, 9, 9},
    };
    for (auto &c : cases) {
        SCOPED_TRACE("remautostart " + std::to_string(c.rem) + " locautostart " +
                     std::to_string(c.loc));
        // Removed so that a config file found afterwards can only come from this case's
        // consetconfig().
        remove(host("QUILLMAT.CFG").c_str());
        myconfig = defaults();
        // 9 differs from every value the call may store (0, 1, 17 and 6), so an untouched field is
        // recognisable.
        myconfig.autoconnect = myconfig.remdel = myconfig.connport = 9;
        remautostart = c.rem;
        locautostart = c.loc;
        mydel = 17;
        curconnport = 6;
        consetconfig();
        EXPECT_EQ(myconfig.autoconnect, c.autoconnect);
        EXPECT_EQ(myconfig.remdel, c.remdel);
        EXPECT_EQ(myconfig.connport, c.connport);
        std::string cfg = slurp("QUILLMAT.CFG");
        EXPECT_EQ(exists("QUILLMAT.CFG"), c.saved);
        if (c.saved) {
            config back;
            cfgdecode((const uint8_t *)cfg.data(), (int)cfg.size(), &back);
            EXPECT_EQ(back.connport, c.connport);
            EXPECT_EQ(back.remdel, c.remdel);
            // A field unrelated to the connection keeps its default, since the whole config is
            // saved.
            EXPECT_EQ(back.pktsize, 2);
        }
    }
}
