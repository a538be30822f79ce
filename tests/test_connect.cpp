// Connection to a real Target program: over the null-modem cable at each speed,
// over the parallel cable with the speed probes (in bursts between two programs of
// ours, five seconds a side with the original protocol), the delay exchange and the
// blast decision, and the remembered connection across runs.
#include "test_connect_env.h"

#include "link/xcaps.h"

namespace {

using namespace rig;

// FEW is twice the ten directories cdloop cycles through, so each of D0 to D9 is entered twice.
enum { SCALE = 20, FEW = 20 };

// One speed in three forms that must agree: the word on the Target's command line, the Source's
// speedflag and the baud rate of the cable.
struct speedcase {
    const char *name;
    int flag, baud;
};

void PrintTo(const speedcase &c, std::ostream *os)
{
    *os << c.name;
}

struct serialconnect : ::testing::TestWithParam<speedcase> {};

TEST_P(serialconnect, connectslearnsthedirectoryandexchangescommands)
{
    const speedcase &c = GetParam();
    pair p;
    machines(&p, SCALE);
    // The cable comes first, then the Target on its end; this process takes the Source's place
    // last and starts the connect thread.
    ASSERT_TRUE(p.cable = hserial(&p.src, &p.tgt, c.baud));
    ASSERT_TRUE(target(&p, {"T", "COM1", c.name}));
    becomesource(&p, 0, 1, c.flag);
    ASSERT_EQ(connect(PORT_COM1), 0) << hout(p.target);
    EXPECT_STREQ(recwpath, "C:\\");
    // connect() sets this to 1 before it starts the thread, so 0 shows that the link came up.
    EXPECT_EQ(connected, 0);
    // Serial ports are numbered from 5 by speed: LOW gives 5, HI 6 and MED 7.
    EXPECT_EQ(curconnport, c.flag + 4);
    EXPECT_EQ(winsize, 100);
    EXPECT_GE(hwaitline(p.target, "Connected", LINE_MS), 0) << hout(p.target);
    EXPECT_GE(hwaitline(p.target, "Current directory is C:\\", LINE_MS), 0) << hout(p.target);
    std::string why;
    EXPECT_EQ(cdloop(FEW, &why), -1) << why;
    // waitcount returns the total number of lines, so a command served twice would show as more
    // than FEW.
    EXPECT_EQ(waitcount(p.target, "New current directory is C:\\D", FEW), FEW);
    // Neither side remembers a connection it was not asked to.
    int32_t f[HCFG_FIELDS];
    // The file is read from the Target's drive, while myconfig below is the Source's copy in
    // memory.
    ASSERT_EQ(hcfgread(p.tgt.drivec, f), CFG_BYTES);
    EXPECT_EQ(f[HCFG_AUTOCONNECT], 0);
    EXPECT_EQ(f[HCFG_CONNPORT], 0);
    EXPECT_EQ(myconfig.connport, 0);
    closesource();
}

INSTANTIATE_TEST_SUITE_P(speeds, serialconnect,
                         ::testing::Values(speedcase{"LOW", 1, BAUD_LOW}, speedcase{"MED", 3, BAUD_MED},
                                           speedcase{"HI", 2, BAUD_HI}),
                         [](const auto &i) { return std::string(i.param.name); });

struct parcase {
    const char *name;
    int turbo;   // the Source's turbomode
    int noext;   // the Target's: 1 the original protocol, its probes five seconds a side
};

void PrintTo(const parcase &c, std::ostream *os)
{
    *os << c.name;
}

struct parallelconnect : ::testing::TestWithParam<parcase> {};

TEST_P(parallelconnect, probesagreeadelayandblasttimingwhenallowed)
{
    const parcase &c = GetParam();
    pair p;
    machines(&p, SCALE);
    p.pardir = hparallel(&p.src, &p.tgt);
    ASSERT_FALSE(p.pardir.empty());
    int32_t f[HCFG_FIELDS];
    hcfgdefaults(f);
    f[HCFG_TURBOMODE] = c.turbo;
    ASSERT_EQ(hcfgwrite(p.src.drivec, f), 0);
    hcfgdefaults(f);
    f[HCFG_NOEXT] = c.noext;
    ASSERT_EQ(hcfgwrite(p.tgt.drivec, f), 0);
    ASSERT_TRUE(target(&p, {"T", "LPT1"}));
    ASSERT_GE(hwaitline(p.target, "open parport OK", LINE_MS), 0) << hout(p.target);
    becomesource(&p, 1, 0, 0);
    ASSERT_EQ(connect(PORT_LPT1), 0) << hout(p.target);
    EXPECT_EQ(xpeer, c.noext ? 0 : 1);
    EXPECT_GE(hwaitline(p.target, "Negotiating Speed...", LINE_MS), 0) << hout(p.target);
    EXPECT_GE(hwaitline(p.target, "Connected", LINE_MS), 0) << hout(p.target);
    EXPECT_GE(hwaitline(p.target, "Current directory is C:\\", LINE_MS), 0) << hout(p.target);
    EXPECT_EQ(doanautoflag, 0);
    // A clean cable carries the probes down to the smallest delay.
    EXPECT_GE(hisdel, 1);
    EXPECT_LE(hisdel, 9);
    EXPECT_EQ((unsigned)mydel, stats.lowdel);
    EXPECT_EQ(stats.highdel, 2 * stats.lowdel + 3);
    // LO_NEGORES, LO_GOBLAST when agreed, LO_CWD: each one numbered Packet.
    EXPECT_EQ(locseq, c.turbo ? 3 : 2);
    EXPECT_STREQ(recwpath, "C:\\");
    EXPECT_EQ(curconnport, 1);
    std::string why;
    EXPECT_EQ(cdloop(FEW, &why), -1) << why;
    EXPECT_EQ(waitcount(p.target, "New current directory is C:\\D", FEW), FEW);
    closesource();
}

INSTANTIATE_TEST_SUITE_P(peers, parallelconnect,
                         ::testing::Values(parcase{"ours_blast", 1, 0}, parcase{"ours_noblast", 0, 0},
                                           parcase{"original_blast", 1, 1},
                                           parcase{"original_noblast", 0, 1}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(rememberedconnection, probesstopfromthethirdrunandtheconfigurationsfollow)
{
    // The pair lives through all three runs: the configuration files on its two drives carry what
    // one run remembers into the next.
    pair p;
    machines(&p, SCALE);
    p.pardir = hparallel(&p.src, &p.tgt);
    ASSERT_FALSE(p.pardir.empty());
    int32_t f[HCFG_FIELDS];
    hcfgdefaults(f);
    f[HCFG_AUTOCONNECT] = 1;
    ASSERT_EQ(hcfgwrite(p.src.drivec, f), 0);
    ASSERT_EQ(hcfgwrite(p.tgt.drivec, f), 0);

    // One row for each run, in order. The Target's fields are read after the run has ended, so
    // they show what it leaves for the next one.
    struct run {
        int negotiated;                   // the Target printed "Negotiating Speed..."
        int tauto, tdelset, tport;        // the Target's autoconnect, remdel != 0, connport
    } want[] = {
        // The Source's request carries no remembered connection yet: the Target
        // forgets its own; the Source records its side.
        {1, 0, 0, 0},
        // The Source asks to remember, the Target still negotiates and records.
        {1, 1, 1, 1},
        // Both remember: no probes, both use their saved delays.
        {0, 1, 1, 1},
    };
    int lastlocdel = -1, lastremdel = -1;
    for (int r = 0; r < 3; r++) {
        SCOPED_TRACE(r + 1);
        // Each run gets a new Target process, and becomesource reloads the Source's configuration,
        // so only the files link the runs.
        hproc *t = target(&p, {"T", "LPT1"});
        ASSERT_TRUE(t);
        ASSERT_GE(hwaitline(t, "open parport OK", LINE_MS), 0) << hout(t);
        becomesource(&p, 1, 0, 0);
        ASSERT_EQ(connect(PORT_LPT1), 0) << hout(t);
        // The Target prints this line late in the connection. Waiting for it first makes the count
        // of "Negotiating Speed..." below final, including a count of 0.
        ASSERT_GE(hwaitline(t, "Current directory is C:\\", LINE_MS), 0) << hout(t);
        EXPECT_EQ(hcount(t, "Negotiating Speed..."), want[r].negotiated) << hout(t);
        EXPECT_EQ(doanautoflag, want[r].negotiated ? 0 : 1);
        // With probes the numbered Packets are LO_NEGORES, LO_GOBLAST and LO_CWD; without them
        // only LO_CWD is left.
        EXPECT_EQ(locseq, want[r].negotiated ? 3 : 1);
        closesource();
        // The Target is stopped before its configuration is read and before the next run opens the
        // same cable.
        hstop(t, LINE_MS);

        EXPECT_EQ(cfgfield(p.src, HCFG_AUTOCONNECT), 1);
        EXPECT_EQ(cfgfield(p.src, HCFG_CONNPORT), 1);
        int locdel = cfgfield(p.src, HCFG_LOCDEL);
        EXPECT_GT(locdel, 0);
        EXPECT_EQ(cfgfield(p.tgt, HCFG_AUTOCONNECT), want[r].tauto);
        // Only zero or not is compared, since the measured delay can differ from one run to
        // another.
        EXPECT_EQ(cfgfield(p.tgt, HCFG_REMDEL) != 0, want[r].tdelset != 0);
        EXPECT_EQ(cfgfield(p.tgt, HCFG_CONNPORT), want[r].tport);
        // Run 2 still negotiates and may store new delays, so the third run is the first whose
        // values must equal the previous ones.
        if (r == 2) {
            // Nothing new was measured, so both keep what they had.
            EXPECT_EQ(locdel, lastlocdel);
            EXPECT_EQ(cfgfield(p.tgt, HCFG_REMDEL), lastremdel);
        }
        lastlocdel = locdel;
        lastremdel = cfgfield(p.tgt, HCFG_REMDEL);
    }
}

TEST(targetstart, withoutacompressoritsaysitandtellsthesource)
{
    pair p;
    machines(&p, SCALE);
    // An empty file is enough, as its presence is what counts, and it must exist before the Target
    // starts.
    FILE *f = fopen((p.tgt.prefix + "/nocompress").c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    ASSERT_TRUE(p.cable = hserial(&p.src, &p.tgt, BAUD_HI));
    ASSERT_TRUE(target(&p, {"T", "COM1", "HI"}));
    becomesource(&p, 0, 1, 2);
    ASSERT_EQ(connect(PORT_COM1), 0) << hout(p.target);
    // The status the Target sent about its compressor. It is not 0, so the Source's docompress
    // below stays on.
    EXPECT_EQ(remcompressflag, 20);
    EXPECT_EQ(remmachinetype, 1);
    EXPECT_EQ(myconfig.docompress, 1);   // only a status of 0 switches it off
    EXPECT_GE(hwaitline(p.target, "Open of QM Compression Driver failed.", LINE_MS), 0);
    EXPECT_GE(hwaitline(p.target, "No compression will be used.", LINE_MS), 0);
    EXPECT_GE(hwaitline(p.target, "Connected", LINE_MS), 0);
    closesource();
}

// The Source program itself: a port it can't open ends it at once, with the
// open's own messages and one line that says what happened.
TEST(sourceprogram, aportthatcannotbeopenedendsthesource)
{
    struct { const char *port, *speed; int status; std::vector<std::string> lines; } cases[] = {
        {"COM2", "HI", EXIT_PORT,
         {"Open of COM2 failed",
          "The transfer can't start: COM2 could not be opened (no such port on this machine, "
          "or another program holds it)",
          "COM2 is /nonexistent/ttyQ9: No such file or directory"}},
        // Nothing behind LPT2 at all: no second try would find more.
        {"LPT2", nullptr, EXIT_NOTMAPPED,
         {"Opening Parallel Port Device Driver",
          "The transfer can't start: LPT2 could not be opened (no such port on this machine, "
          "or another program holds it)", "LPT2 is not mapped on machine "}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.port);
        hmach m;
        ASSERT_EQ(hmachine(&m, c.port, 50), 0);
        ASSERT_EQ(symlink("/nonexistent/ttyQ9", (m.prefix + "/dosdevices/com2").c_str()), 0);
        std::vector<std::string> args = {"S", "C:", c.port};
        if (c.speed)
            args.push_back(c.speed);
        hproc *s = hstart("quillomat", args, &m);
        ASSERT_TRUE(s);
        EXPECT_EQ(hwaitexit(s, LINE_MS), c.status) << hout(s) << herr(s);
        std::vector<std::string> out = hlines(s);
        ASSERT_GE(out.size(), c.lines.size()) << hout(s);
        std::vector<std::string> tail(out.end() - c.lines.size(), out.end());
        if (c.status == EXIT_NOTMAPPED)
            tail.back() = tail.back().substr(0, c.lines.back().size());
        EXPECT_EQ(tail, c.lines) << hout(s);
    }
}

TEST(sourceprogram, losingthetargetonparallelendswiththeretrycommand)
{
    pair p;
    machines(&p, 50);
    // Fifty small files leave plenty still to send when the Target is killed after the first few.
    for (int i = 0; i < 50; i++) {
        FILE *f = fopen((p.src.drivec + "/F" + std::to_string(i) + ".TXT").c_str(), "w");
        ASSERT_TRUE(f);
        fprintf(f, "%d\n", i);
        fclose(f);
    }
    p.pardir = hparallel(&p.src, &p.tgt);
    ASSERT_FALSE(p.pardir.empty());
    ASSERT_TRUE(target(&p, {"T", "LPT1"}));
    ASSERT_GE(hwaitline(p.target, "open parport OK", LINE_MS), 0);
    hproc *s = hstart("quillomat", {"S", "C:", "LPT1"}, &p.src);
    ASSERT_TRUE(s);
    // The Source must already be sending when the Target dies; killed earlier, this would test a
    // failed connection instead.
    for (int i = 0; i < 3; i++)
        ASSERT_GE(hwaitline(s, "Sending C:\\F", LINE_MS), 0) << hout(s) << herr(s);
    hkill(p.target);
    // Allows 120 seconds rather than 30, because the Source has to give up on the silent Target
    // before it can exit.
    EXPECT_EQ(hwaitexit(s, CONNECT_MS), EXIT_LINKLOST) << hout(s) << herr(s);
    std::vector<std::string> out = hlines(s);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "Link to the Target lost; resume the transfer with: quillomat S r LPT1");
    // Both files must remain on the Source's drive after the loss.
    EXPECT_TRUE(std::filesystem::exists(p.src.drivec + "/LOCREM.LST"));
    EXPECT_TRUE(std::filesystem::exists(p.src.drivec + "/ZQLIST0.DAT"));
}

}  // namespace
