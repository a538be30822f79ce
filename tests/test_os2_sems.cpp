// Semaphores, the single-instance guard across processes, threads, the time factor
// and helper programs.
#include "tests/os2fresh.h"
#include "os2/os2int.h"

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <vector>

TEST(sems, event_semaphores_count_posts_until_reset)
{
    hsem e;
    ASSERT_EQ(doscreateeventsem("\\sem32\\evcount", &e, 0), NO_ERROR);
    unsigned long n = 99;
    EXPECT_EQ(dosqueryeventsem(e, &n), NO_ERROR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(doswaiteventsem(e, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(doswaiteventsem(e, 20), ERROR_TIMEOUT);
    EXPECT_EQ(dosposteventsem(e), NO_ERROR);
    EXPECT_EQ(dosposteventsem(e), NO_ERROR);
    EXPECT_EQ(doswaiteventsem(e, SEM_INDEFINITE_WAIT), NO_ERROR);   // stays posted
    EXPECT_EQ(doswaiteventsem(e, 0), NO_ERROR);
    EXPECT_EQ(dosreseteventsem(e, &n), NO_ERROR);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(doswaiteventsem(e, 0), ERROR_TIMEOUT);

    hsem posted;
    ASSERT_EQ(doscreateeventsem(nullptr, &posted, 1), NO_ERROR);
    EXPECT_EQ(doswaiteventsem(posted, 0), NO_ERROR);

    // a waiter on another thread is woken by a post
    std::atomic<int> rc{-1};
    std::thread t([&] { rc = doswaiteventsem(e, SEM_INDEFINITE_WAIT); });
    EXPECT_EQ(dosposteventsem(e), NO_ERROR);
    t.join();
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_EQ(doswaiteventsem(e + 1000, 0), ERROR_INVALID_HANDLE);
}

TEST(sems, mutex_semaphores_nest_for_their_owner_and_exclude_others)
{
    hsem m;
    ASSERT_EQ(doscreatemutexsem("\\SEM32\\nest", &m, 1), NO_ERROR);
    EXPECT_EQ(dosrequestmutexsem(m, SEM_INDEFINITE_WAIT), NO_ERROR);   // nested
    int other = -1;
    std::thread([&] {
        other = dosrequestmutexsem(m, 0);
    }).join();
    EXPECT_EQ(other, ERROR_TIMEOUT);
    std::thread([&] { other = dosreleasemutexsem(m); }).join();
    EXPECT_EQ(other, ERROR_NOT_OWNER);
    EXPECT_EQ(dosreleasemutexsem(m), NO_ERROR);
    std::thread([&] { other = dosrequestmutexsem(m, 0); }).join();
    EXPECT_EQ(other, ERROR_TIMEOUT);                                    // still held once
    EXPECT_EQ(dosreleasemutexsem(m), NO_ERROR);
    EXPECT_EQ(dosreleasemutexsem(m), ERROR_NOT_OWNER);

    // a waiting thread gets it when the owner lets go
    ASSERT_EQ(dosrequestmutexsem(m, 0), NO_ERROR);
    std::atomic<int> got{-1};
    std::thread t([&] {
        got = dosrequestmutexsem(m, SEM_INDEFINITE_WAIT);
        dosreleasemutexsem(m);
    });
    EXPECT_EQ(dosreleasemutexsem(m), NO_ERROR);
    t.join();
    EXPECT_EQ(got, NO_ERROR);
}

TEST(sems, names_are_unique_in_the_process_and_must_be_sem32_names)
{
    hsem a, b;
    ASSERT_EQ(doscreateeventsem("\\sem32\\Twice", &a, 0), NO_ERROR);
    EXPECT_EQ(doscreateeventsem("\\SEM32\\TWICE", &b, 0), ERROR_DUPLICATE_NAME);
    EXPECT_EQ(doscreatemutexsem("\\sem32\\twice", &b, 0), ERROR_DUPLICATE_NAME);
    EXPECT_EQ(doscreateeventsem("nosem32prefix", &b, 0), ERROR_INVALID_NAME);
    EXPECT_EQ(doscreateeventsem(nullptr, &b, 0), NO_ERROR);   // anonymous, many allowed
    EXPECT_EQ(doscreateeventsem(nullptr, &b, 0), NO_ERROR);
    EXPECT_EQ(dosrequestmutexsem(a, 0), ERROR_INVALID_HANDLE);   // an event is no mutex
}

// Forks a child that waits for a byte on a pipe, then tries to create the guard on
// prefix and exits with the result.
static pid_t guardchild(const std::string &prefix, int *go)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        char c;
        if (read(fds[0], &c, 1) != 1)
            _exit(100);
        setenv("QUILLOMAT_PREFIX", prefix.c_str(), 1);
        osinit();
        hsem h;
        _exit(doscreatemutexsem("\\sem32\\duptest2", &h, 0) == NO_ERROR ? 0 : 1);
    }
    close(fds[0]);
    *go = fds[1];
    return pid;
}

static int childresult(pid_t pid, int go)
{
    if (write(go, "g", 1) != 1)
        return -1;
    close(go);
    int st;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st))
        return -1;
    return WEXITSTATUS(st);
}

TEST(sems, single_instance_guard_refuses_a_second_program_on_the_same_prefix)
{
    std::string a = freshmachine("-a");
    std::string b = freshprefix("-b");
    // children forked before this process takes the guard know nothing of it
    int goa, gob, goc;
    pid_t ca = guardchild(a, &goa), cb = guardchild(b, &gob);
    ASSERT_GT(ca, 0);
    ASSERT_GT(cb, 0);
    setenv("QUILLOMAT_PREFIX", a.c_str(), 1);
    ASSERT_EQ(osinit(), NO_ERROR);
    hsem g;
    ASSERT_EQ(doscreatemutexsem("\\sem32\\duptest2", &g, 0), NO_ERROR);
    EXPECT_EQ(childresult(ca, goa), 1) << "a second program on the same prefix";
    EXPECT_EQ(childresult(cb, gob), 0) << "another prefix is another machine";
    hsem again;
    EXPECT_EQ(doscreatemutexsem("\\sem32\\duptest2", &again, 0), ERROR_DUPLICATE_NAME);

    // the lock goes with its holder: once the child on b has ended, b is free again
    pid_t cc = guardchild(b, &goc);
    ASSERT_GT(cc, 0);
    EXPECT_EQ(childresult(cc, goc), 0);
}

static hsem parked;
static void parkforever(unsigned long ready)
{
    dosposteventsem((hsem)ready);
    doswaiteventsem(parked, SEM_INDEFINITE_WAIT);
}

// As the Source does once its group is done: the program ends with exit() while a
// thread still waits on a semaphore.
TEST(sems, exit_is_not_held_up_by_a_thread_that_waits)
{
    pid_t pid = fork();
    if (pid == 0) {
        hsem ready;
        if (doscreateeventsem(nullptr, &ready, 0) || doscreateeventsem(nullptr, &parked, 0))
            _exit(100);
        unsigned long tid;
        if (doscreatethread(&tid, parkforever, ready, 65536))
            _exit(101);
        doswaiteventsem(ready, SEM_INDEFINITE_WAIT);
        exit(7);
    }
    ASSERT_GT(pid, 0);
    int st = 0;
    pid_t got;
    long long until = osnowms() + 10000;
    while ((got = waitpid(pid, &st, WNOHANG)) == 0 && osnowms() < until)
        dossleep(10);
    if (got == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    }
    ASSERT_EQ(got, pid) << "the exit waited for the parked thread";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 7) << st;
}

static std::atomic<int> ran{0};
static void bump(unsigned long arg)
{
    ran += (int)arg;
}

TEST(threads, threads_run_with_their_argument_and_distinct_ids)
{
    ran = 0;
    unsigned long t1 = 0, t2 = 0;
    ASSERT_EQ(doscreatethread(&t1, bump, 5, 163840), NO_ERROR);
    ASSERT_EQ(doscreatethread(&t2, bump, 7, 4096), NO_ERROR);   // raised to the minimum
    EXPECT_NE(t1, 0u);
    EXPECT_NE(t1, t2);
    long long until = osnowms() + 10000;
    while (ran != 12 && osnowms() < until)
        dossleep(1);
    EXPECT_EQ(ran, 12);
    dosentercritsec();
    dosentercritsec();   // OS/2's critical section nests
    dosexitcritsec();
    dosexitcritsec();
}

TEST(time, date_and_time_are_the_local_time_of_day)
{
    if (ostimescale() != 1)
        GTEST_SKIP() << "runs at real time only";
    datetime dt;
    time_t before = time(nullptr);
    ASSERT_EQ(dosgetdatetime(&dt), NO_ERROR);
    time_t after = time(nullptr);
    struct tm tm = {};
    tm.tm_year = dt.year - 1900;
    tm.tm_mon = dt.month - 1;
    tm.tm_mday = dt.day;
    tm.tm_hour = dt.hours;
    tm.tm_min = dt.minutes;
    tm.tm_sec = dt.seconds;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    EXPECT_GE(t, before - 1);
    EXPECT_LE(t, after + 1);
    EXPECT_LT(dt.hundredths, 100);
    struct tm now;
    localtime_r(&t, &now);
    EXPECT_EQ(dt.weekday, now.tm_wday);
}

// Run by the next test in a child with the time factor 50.
TEST(time, scaled_child)
{
    if (!getenv("QM_SCALED_CHILD"))
        GTEST_SKIP() << "part of time.factor_shortens_waits_and_speeds_the_clock";
    EXPECT_EQ(ostimescale(), 50);
    struct {
        long ms, want;
    } cases[] = {{5000, 100}, {1000, 20}, {49, 1}, {1, 1}, {0, 0}, {-1, -1}};
    for (auto &k : cases)
        EXPECT_EQ(osscalems(k.ms), k.want) << k.ms;
    // a 30 s sleep ends, and the scaled clock has moved on by at least that much
    datetime a, b;
    dosgetdatetime(&a);
    dossleep(30000);
    dosgetdatetime(&b);
    auto secs = [](const datetime &d) {
        return ((d.day * 24 + d.hours) * 60 + d.minutes) * 60 + d.seconds;
    };
    EXPECT_GE(secs(b) - secs(a), 29);
    hsem e;
    ASSERT_EQ(doscreateeventsem(nullptr, &e, 0), NO_ERROR);
    EXPECT_EQ(doswaiteventsem(e, 60000), ERROR_TIMEOUT);
}

TEST(time, factor_shortens_waits_and_speeds_the_clock)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QUILLOMAT_TIMESCALE", "50", 1);
        setenv("QM_SCALED_CHILD", "1", 1);
        execl("/proc/self/exe", "child", "--gtest_filter=time.scaled_child", (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int st;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(spawn, helpers_beside_the_executable_get_their_arguments_untouched)
{
    std::string p = freshmachine();
    std::string bin = p + "/bin";
    std::filesystem::create_directories(bin);
    std::string out = p + "/args.txt";
    // a stand-in helper that records each argument on a line and exits with their count
    hostwrite(bin + "/eautil",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out +
                  "'\nexit $#\n");
    chmod((bin + "/eautil").c_str(), 0755);
    std::string saved = osexepath;
    osexepath = bin;
    const char *argv[] = {"EAUTIL", "C:\\a b\\it's $HOME; `id` & \"q\".txt", "C:\\TEMP.EAS",
                          "/r", "/s", "/p", nullptr};
    EXPECT_EQ(osspawn(argv), 5);
    EXPECT_EQ(hostread(out), std::string(argv[1]) + "\nC:\\TEMP.EAS\n/r\n/s\n/p\n");
    const char *none[] = {"nosuchhelper", nullptr};
    EXPECT_EQ(osspawn(none), -1);
    const char *elsewhere[] = {"/bin/sh", "-c", "exit 0", nullptr};
    EXPECT_EQ(osspawn(elsewhere), -1);   // only programs beside the executable
    const char *up[] = {"../bin/eautil", nullptr};
    EXPECT_EQ(osspawn(up), -1);
    osexepath = saved;
}
