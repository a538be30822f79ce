// The parallel link's start-up, read off both programs' trace (QUILLOMAT_TRACE=
// startup): every step in order, and the waits each one made. Between two programs
// of ours only the Source's look for the connection reply still sleeps; with the
// original protocol the five-second phases and the Target's pause before its reply
// stay. How long a start takes is the benchmark's to say, not this test's.
#include "test_e2e.h"

#include <regex>

using namespace e2e;

namespace {

// The trace lines of the channel "startup" in a program's standard error, without
// their time stamps: "calibration: begins (slept 0 ms, 0 empty reads)".
std::vector<std::string> startsteps(hproc *p)
{
    static const std::regex stamp(R"(^quillomat trace startup \+[0-9.]+ s: )");
    std::vector<std::string> out;
    std::istringstream in(herr(p));
    for (std::string l; std::getline(in, l);)
        if (std::regex_search(l, stamp))
            out.push_back(std::regex_replace(l, stamp, ""));
    return out;
}

// Each line matches its pattern, in order, and no line is left over.
void samesteps(const std::vector<std::string> &got, const std::vector<std::string> &want,
               const std::string &who)
{
    std::string all;
    for (auto &l : got)
        all += "  " + l + "\n";
    ASSERT_EQ(got.size(), want.size()) << who << ":\n" << all;
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_TRUE(std::regex_search(got[i], std::regex(want[i])))
            << who << " step " << i << ": \"" << got[i] << "\" against /" << want[i] << "/";
}

const char *const NOSLEEP = R"(\(slept 0 ms, \d+ empty reads\)$)";

std::string step(const std::string &what, const char *waits = NOSLEEP)
{
    return "^" + what + " " + waits;
}

struct startcase {
    const char *name;
    int noext;    // on the Target: 1 the original protocol
    int scale;    // time factor of both machines; 0 real time
    std::vector<std::string> source, target;
};

void PrintTo(const startcase &c, std::ostream *os) { *os << c.name; }

struct parstart : ::testing::TestWithParam<startcase> {};

TEST_P(parstart, thetraceshowseverystepandthewaitsthatremain)
{
    const startcase &c = GetParam();
    pair2 p;
    mkpair(&p, c.scale);
    putfile(p.src, "DATA\\a.txt", text(3000, 7));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\a.txt", "C:\\DEST\\a.txt")});
    if (c.noext)
        setcfg(p.tgt, {{HCFG_NOEXT, 1}});
    p.pardir = hparallel(&p.src, &p.tgt);
    ASSERT_FALSE(p.pardir.empty());
    const std::vector<std::string> trace = {"QUILLOMAT_TRACE=startup"};
    hproc *t = hstart("quillomat", {"T", "LPT1"}, &p.tgt, "", trace);
    ASSERT_TRUE(t);
    // The Source starts once the Target listens, so that its first request is heard.
    ASSERT_GE(hwaiterr(t, "waiting for a connection request", LINE_MS), 0) << herr(t);
    hproc *s = hstart("quillomat", {"S", "C:\\JOB.QMB", "LPT1"}, &p.src, "", trace);
    ASSERT_TRUE(s);
    ASSERT_EQ(hwaitexit(s, RUN_MS), 0) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\a.txt"), text(3000, 7));
    samesteps(startsteps(s), c.source, "Source");
    // The Target's last start-up step is its answer to the blast request.
    ASSERT_GE(hwaiterr(t, "blast timing: agreed", LINE_MS), 0) << herr(t);
    samesteps(startsteps(t), c.target, "Target");
}

// The lines of both ends that are the same in every case.
const std::string CAL1 = step("calibration: begins");
const std::string CAL2 = step(R"(calibration: ends, \d+ rounds to the half second, output delay \d+)");
const std::string WAITREQ = "^waiting for a connection request ";
const std::string EXCHANGE = step(R"(delay exchange: the Target heard down to \d+, working delay \d+)");
const std::string BLAST = step("blast timing: agreed");
const std::string CWD = step(R"(Target directory: C:\\)");
const std::string READY = step("connected: the transfer may begin");
const std::string TEXCHANGE = step(R"(delay exchange: the Source heard down to \d+, working delay \d+)");

INSTANTIATE_TEST_SUITE_P(
    peers, parstart,
    ::testing::Values(
        // Real time: the bursts end by what they hear, not by a timer.
        startcase{"ours", 0, 0,
                  {CAL1, CAL2,
                   // the only sleep left: 10 ms between the request and the look for
                   // its reply
                   step("connection: the reply to request 1, a program of ours, fast mode",
                        R"(\(slept 10 ms, 0 empty reads\)$)"),
                   step("probes: 50 sent in a burst down to the floor"),
                   step("probes: 38 heard, smallest delay 1, at the floor"),
                   EXCHANGE, BLAST, CWD, READY},
                  {CAL1, CAL2, WAITREQ,
                   step("connection: reply sent, a program of ours, fast mode"),
                   step("probes: 38 heard, smallest delay 1, at the floor"),
                   step("probes: 50 sent in a burst down to the floor"),
                   step("connected: serving commands"), TEXCHANGE, BLAST}},
        startcase{"original", 1, SCALE,
                  {CAL1, CAL2,
                   step("connection: the reply to request 1, the original protocol",
                        R"(\(slept 10 ms, \d+ empty reads\)$)"),
                   step(R"(probes: \d+ sent for 5 s)", R"(\(slept [1-9]\d* ms, \d+ empty reads\)$)"),
                   step(R"(probes: \d+ heard, smallest delay 1, after 5 s)", R"(\(slept \d+ ms)"),
                   step(R"(delay exchange: the Target heard down to \d+, working delay \d+)",
                        R"(\(slept \d+ ms)"),
                   BLAST, CWD, READY},
                  {CAL1, CAL2, WAITREQ,
                   // the Target's 50 ms before its reply, and its 10 ms after each probe
                   step("connection: reply sent, the original protocol", R"(\(slept 50 ms)"),
                   step(R"(probes: \d+ heard, smallest delay 1, after 5 s)", R"(\(slept \d+ ms)"),
                   step(R"(probes: \d+ sent for 5 s)", R"(\(slept [1-9]\d* ms, \d+ empty reads\)$)"),
                   step("connected: serving commands"),
                   step(R"(delay exchange: the Source heard down to \d+, working delay \d+)",
                        R"(\(slept \d+ ms)"),
                   step("blast timing: agreed", R"(\(slept \d+ ms)")}}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
