// One fault at a chosen place, and the recovery the exchange rules give for it: a
// garbled or shortened command, a garbled or shortened answer, a lost connection
// reply, a lost or doubled Packet on the parallel cable. Every command must still
// be answered with its own answer and served exactly once.
#include "test_connect_env.h"

#include "link/xcaps.h"

namespace {

using namespace rig;

enum {
    SCALE = 20,
    COUNT = 10,          // exchanges per run
    HIT = 5,             // the exchange the fault is aimed at
    // Bytes each way before the numbered exchanges: the request (14) and LO_CWD
    // (12) from the Source; the reply (15) and the directory "C:\" (15) back.
    AB_BEFORE = 26,
    BA_BEFORE = 30,
    CD_BYTES = 17,       // LO_CD "C:\Dn" and its answer, each
    DATA_AT = 14,        // a byte inside the path
};

const int abhit = AB_BEFORE + HIT * CD_BYTES + DATA_AT;
const int bahit = BA_BEFORE + HIT * CD_BYTES + DATA_AT;

struct faultcase {
    const char *name;
    std::vector<std::string> faults;
    int rtx;   // retransmissions the recovery takes
};

void PrintTo(const faultcase &c, std::ostream *os)
{
    *os << c.name;
}

struct serialfault : ::testing::TestWithParam<faultcase> {};

TEST_P(serialfault, recoversandservesonce)
{
    const faultcase &c = GetParam();
    pair p;
    machines(&p, SCALE);
    ASSERT_TRUE(p.cable = hserial(&p.src, &p.tgt, BAUD_HI, c.faults));
    ASSERT_TRUE(target(&p, {"T", "COM1", "HI"}));
    // The offsets count from the Source's first request, so the Target must be
    // listening before it goes out.
    ASSERT_EQ(waitheld(p.tgt), 0);
    becomesource(&p, 0, 1, 2);
    myconfig.xoff = XF_LINKX;   // the faults are placed on the original protocol's frames
    ASSERT_EQ(connect(PORT_COM1), 0) << hout(p.target);
    ASSERT_STREQ(recwpath, "C:\\");
    std::string why;
    EXPECT_EQ(cdloop(COUNT, &why), -1) << why;
    EXPECT_EQ(waitcount(p.target, "New current directory is C:\\D", COUNT), COUNT);
    EXPECT_EQ(hcount(p.target, "Connected"), 1);
    EXPECT_EQ(rtxcount, (unsigned long)c.rtx) << hout(p.target);
    closesource();
}

std::vector<std::string> lostreply()
{
    std::vector<std::string> f = {"--dir", "ba"};
    for (int i = 0; i < 15; i++) {
        f.push_back("--drop-at");
        f.push_back(std::to_string(i));
    }
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    places, serialfault,
    ::testing::Values(
        // The Target drops the garbled command; the Source asks again after four
        // empty reads.
        faultcase{"commandgarbled", {"--dir", "ab", "--flip-at", std::to_string(abhit) + ":3"}, 1},
        // The Source resends at once; the Target sees the repeat and answers again.
        faultcase{"answergarbled", {"--dir", "ba", "--flip-at", std::to_string(bahit) + ":6"}, 1},
        // A short command times out at the Target; the Source's resend is whole.
        faultcase{"commandshort", {"--dir", "ab", "--drop-at", std::to_string(abhit)}, 1},
        // A short answer times out at the Source, which resends; the Target answers
        // the repeat.
        faultcase{"answershort", {"--dir", "ba", "--drop-at", std::to_string(bahit)}, 1},
        // The connection reply never arrives: the Source asks again and the Target,
        // already serving, sends the same reply once more.
        faultcase{"replylost", lostreply(), 0}),
    [](const auto &i) { return std::string(i.param.name); });

struct parallelfault : ::testing::TestWithParam<faultcase> {};

TEST_P(parallelfault, recoversandservesonce)
{
    const faultcase &c = GetParam();
    pair p;
    machines(&p, SCALE);
    // Both sides remember the connection, so no probes come before the commands
    // and the Packet counts of the faults fall among the numbered exchanges.
    int32_t f[HCFG_FIELDS];
    hcfgdefaults(f);
    f[HCFG_AUTOCONNECT] = 1;
    f[HCFG_CONNPORT] = 1;
    f[HCFG_LOCDEL] = 5;
    f[HCFG_REMDEL] = 5;
    ASSERT_EQ(hcfgwrite(p.src.drivec, f), 0);
    ASSERT_EQ(hcfgwrite(p.tgt.drivec, f), 0);
    p.pardir = hparallel(&p.src, &p.tgt, c.faults);
    ASSERT_FALSE(p.pardir.empty());
    ASSERT_TRUE(target(&p, {"T", "LPT1"}));
    ASSERT_GE(hwaitline(p.target, "open parport OK", LINE_MS), 0);
    becomesource(&p, 1, 0, 0);
    myconfig.xoff = XF_LINKX;
    ASSERT_EQ(connect(PORT_LPT1), 0) << hout(p.target);
    EXPECT_EQ(doanautoflag, 1);
    std::string why;
    EXPECT_EQ(cdloop(COUNT, &why), -1) << why;
    EXPECT_EQ(waitcount(p.target, "New current directory is C:\\D", COUNT), COUNT);
    EXPECT_GE(rtxcount, (unsigned long)c.rtx);
    // A stray copy must not set both ends answering each other's copies for the
    // rest of the run (one late resend of a busy machine is allowed for).
    EXPECT_LE(rtxcount, (unsigned long)c.rtx + 1);
    closesource();
}

INSTANTIATE_TEST_SUITE_P(
    packets, parallelfault,
    ::testing::Values(
        // Each end loses its eighth Packet: a command, and an answer.
        faultcase{"lost", {"--drop-nth", "8"}, 2},
        // Each end sends its eighth Packet twice: the Target answers the repeated
        // command again and the Source passes over the stale answer.
        faultcase{"doubled", {"--dup-nth", "8"}, 0}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
