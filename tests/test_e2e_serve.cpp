// One Target run serves one Source run after another: jobs that end normally, a
// Source that vanishes in the middle of a file, and a Source stopped with Ctrl-C.
#include <csignal>
#include <sys/xattr.h>

#include "test_e2e.h"

#include "startup/startup.h"

using namespace e2e;

namespace {

enum {
    OLDBYTES = 9000,     // the old copy at the destination: longer than the new one
    BIGBYTES = 60000,    // several chunks: a file that is surely cut in its middle
    CHUNK = 20480,       // a chunk of it in fast mode
    SILENTSCALE = 200,   // the Target's time factor where it must give a Source up
    POLL_MS = 20,
};

const char *TOLINE = "Receiving file C:\\DEST\\BIG.BIN";

// Every file of a host directory whose name says it is an unfinished copy.
std::vector<std::string> parts(const std::string &dir)
{
    std::vector<std::string> v;
    for (auto &e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().find(".qmpart") != std::string::npos)
            v.push_back(e.path().string());
    return v;
}

struct servecase {
    const char *name;
    bool parallel;
};

void PrintTo(const servecase &c, std::ostream *os)
{
    *os << c.name;
}

class ServesInARow : public ::testing::TestWithParam<servecase> {};

// Three jobs, each a batch of its own: a tree sent, a tree fetched, single files
// both ways. The Target is started once and never told anything between them.
TEST_P(ServesInARow, ThreeSourcesOneAfterAnother)
{
    pair2 p;
    mkpair(&p);
    for (int i = 0; i < 4; i++)
        putfile(p.src, "DATA\\ONE\\f" + std::to_string(i) + ".bin", binary(3000 + 700 * i, i));
    for (int i = 0; i < 3; i++)
        putfile(p.tgt, "DEST\\TWO\\g" + std::to_string(i) + ".txt", text(2500 + 300 * i, i));
    putfile(p.src, "DATA\\three.txt", text(1800, 7));
    putfile(p.tgt, "DEST\\four.bin", binary(4100, 8));
    batch(p.src, "ONE.QMB", "C:\\DATA", "C:\\DEST", {dirto("C:\\DATA\\ONE", "C:\\DEST\\ONE")});
    batch(p.src, "TWO.QMB", "C:\\DATA", "C:\\DEST", {dirfrom("C:\\DATA\\TWO", "C:\\DEST\\TWO")});
    batch(p.src, "THREE.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\three.txt", "C:\\DEST\\three.txt"), from("C:\\DATA\\four.bin", "C:\\DEST\\four.bin")});
    hproc *t = jointarget(&p, GetParam().parallel);
    ASSERT_TRUE(t);
    const char *jobs[] = {"C:\\ONE.QMB", "C:\\TWO.QMB", "C:\\THREE.QMB"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(jobs[i]);
        hproc *s;
        ASSERT_EQ(runjob(&p, t, &s, jobs[i]), 0) << consoles(s, t);
        ASSERT_EQ(hwaitexit(t, 0), -1) << "the Target ended\n" << consoles(s, t);
    }
    sametree(p.src, SRC, "DATA\\ONE", p.tgt, TGT, "DEST\\ONE", 4);
    sametree(p.tgt, TGT, "DEST\\TWO", p.src, SRC, "DATA\\TWO", 3);
    EXPECT_EQ(getfile(p.tgt, "DEST\\three.txt"), text(1800, 7));
    EXPECT_EQ(getfile(p.src, "DATA\\four.bin"), binary(4100, 8));
    // Each new Source is announced, then connected as the first one was.
    EXPECT_EQ(hcount(t, "New connection request"), 2) << hout(t);
    EXPECT_EQ(hcount(t, "Connected"), 3) << hout(t);
    EXPECT_EQ(hcount(t, "current operation abandoned"), 0) << hout(t);
    if (GetParam().parallel) {
        EXPECT_EQ(hcount(t, "Negotiating Speed..."), 3) << hout(t);
    }
}

INSTANTIATE_TEST_SUITE_P(Cables, ServesInARow,
                         ::testing::Values(servecase{"Serial", false}, servecase{"Parallel", true}),
                         [](const ::testing::TestParamInfo<servecase> &i) { return std::string(i.param.name); });

// A big file on its way, with an old copy waiting at its destination.
void bigjob(pair2 *p)
{
    putfile(p->src, "DATA\\BIG.BIN", binary(BIGBYTES, 3));
    putfile(p->src, "DATA\\SMALL.TXT", text(900, 4));
    putfile(p->tgt, "DEST\\BIG.BIN", text(OLDBYTES, 5));
    batch(p->src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\BIG.BIN", "C:\\DEST\\BIG.BIN"), to("C:\\DATA\\SMALL.TXT", "C:\\DEST\\SMALL.TXT")});
}

// Waits until the Target has written more than atleast bytes of the big file's new
// copy: the file is then in the middle of its transfer. True when it has.
bool midfile(pair2 *p, int ms, uintmax_t atleast = 0)
{
    for (int waited = 0; waited <= ms; waited += POLL_MS) {
        for (auto &part : parts(hostpath(p->tgt, "DEST"))) {
            std::error_code ec;
            if (part.find("/.BIG.BIN.") != std::string::npos && fs::file_size(part, ec) > atleast && !ec)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    return false;
}

// The Target and the big job's Source, once the big file is in its middle (more than
// atleast bytes of it written there).
void bigmidway(pair2 *p, hproc **t, hproc **s, uintmax_t atleast = 0)
{
    bigjob(p);
    *t = jointarget(p);
    *s = source(p);
    ASSERT_TRUE(*t && *s);
    ASSERT_GE(hwaitline(*t, TOLINE, LINE_MS), 0) << consoles(*s, *t);
    ASSERT_TRUE(midfile(p, LINE_MS, atleast)) << consoles(*s, *t);
}

// The old copy is whole (the Target has written the line that ends the file), and
// the unfinished copy beside it is one kept for the file's next transfer, with its
// record: both ends are ours.
void oldkept(pair2 *p)
{
    EXPECT_TRUE(getfile(p->tgt, "DEST\\BIG.BIN") == text(OLDBYTES, 5));
    EXPECT_EQ(parts(hostpath(p->tgt, "DEST")),
              std::vector<std::string>{hostpath(p->tgt, "DEST/.BIG.BIN.qmpart")});
    EXPECT_TRUE(exists(p->tgt, "DEST\\.BIG.BIN.qmkeep"));
}

// The job once more against the same Target: everything arrives.
void jobagain(pair2 *p, hproc *t, const std::string &job)
{
    hproc *s;
    ASSERT_EQ(runjob(p, t, &s, job), 0) << consoles(s, t);
    EXPECT_TRUE(getfile(p->tgt, "DEST\\BIG.BIN") == binary(BIGBYTES, 3));
    EXPECT_EQ(getfile(p->tgt, "DEST\\SMALL.TXT"), text(900, 4));
    EXPECT_TRUE(parts(hostpath(p->tgt, "DEST")).empty());
}

// Ctrl-C in the middle of a file: the file is given up with the Target, the work
// lists stay for the retry, and the retry against the same Target completes.
TEST(StoppedSource, CtrlCEndsTheFileAndTheRetryCompletes)
{
    pair2 p;
    mkpair(&p);
    hproc *t = nullptr, *s = nullptr;
    ASSERT_NO_FATAL_FAILURE(bigmidway(&p, &t, &s));
    kill(hpid(s), SIGINT);
    EXPECT_EQ(hwaitexit(s, LINE_MS), STOP_STATUS_BASE + SIGINT) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "Stopped; resume the transfer with: quillomat S r COM1 HI")) << hout(s);
    // The Target heard that its Source stopped, and kept the copy for resuming.
    EXPECT_GE(hwaitline(t, "The Source stopped", LINE_MS), 0) << consoles(s, t);
    oldkept(&p);
    EXPECT_TRUE(exists(p.src, "LOCREM.LST"));
    jobagain(&p, t, "r");
    EXPECT_EQ(hcount(t, "Resuming file C:\\DEST\\BIG.BIN from byte "), 1) << hout(t);
    EXPECT_EQ(hcount(t, "The Source stopped; current operation abandoned"), 1) << hout(t);
}

// The number in the summary line of s that stands right before text; -1 when none.
long long said(hproc *s, const std::string &text)
{
    std::string e = herr(s);
    size_t at = e.rfind("quillomat: sent ");
    size_t end = at == std::string::npos ? at : e.find('\n', at);
    std::string line = at == std::string::npos ? "" : e.substr(at, end - at);
    size_t k = line.find(text);
    if (k == std::string::npos || k == 0)
        return -1;
    size_t b = line.find_last_not_of("0123456789", k - 1);
    return std::stoll(line.substr(b + 1, k - b - 1));
}

// The summaries of a stopped Source and of its resume tell the bytes the receiving
// end kept apart from the bytes of the files done and from what crossed the line.
TEST(StoppedSource, TheSummariesTellKeptBytesApart)
{
    pair2 p;
    mkpair(&p);
    hproc *t = nullptr, *s = nullptr;
    // Past its first chunk (in fast mode a chunk is read whole), whose verdict the
    // Source has then had.
    ASSERT_NO_FATAL_FAILURE(bigmidway(&p, &t, &s, CHUNK));
    kill(hpid(s), SIGINT);
    EXPECT_EQ(hwaitexit(s, LINE_MS), STOP_STATUS_BASE + SIGINT) << consoles(s, t);
    // No file was done, yet bytes crossed the line, and the Target keeps some.
    EXPECT_GE(hwaiterr(s, "quillomat: sent 0 received 0 skipped 0 failed 0 files, 0 bytes in ", 0), 0) << herr(s);
    long long kept = said(s, " bytes kept for resuming");
    EXPECT_GE(kept, CHUNK) << herr(s);
    EXPECT_GT(said(s, " bytes crossed the line"), kept) << herr(s);

    hproc *r;
    ASSERT_EQ(runjob(&p, t, &r, "r"), 0) << consoles(r, t);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\BIG.BIN") == binary(BIGBYTES, 3));
    // Both files count whole, the kept bytes said as such (at least what the stop
    // said, at most a chunk more: one on its way at the stop); only the rest crossed.
    EXPECT_GE(hwaiterr(r, ("quillomat: sent 2 received 0 skipped 0 failed 0 files, " +
                           std::to_string(BIGBYTES + 900) + " bytes in ").c_str(), 0), 0) << herr(r);
    long long resumed = said(r, " of them kept from before");
    EXPECT_GE(resumed, kept) << herr(r);
    EXPECT_LE(resumed, kept + CHUNK) << herr(r);
    EXPECT_EQ(hcount(t, ("Resuming file C:\\DEST\\BIG.BIN from byte " + std::to_string(resumed)).c_str()), 1)
        << hout(t);
    EXPECT_LT(said(r, " out, "), BIGBYTES - resumed + 900 + 8000) << herr(r);
}

// A Source killed outright says nothing more: the Target gives the file up once the
// Source would have given up itself, and serves the next Source.
TEST(VanishedSource, TheTargetLetsGoAndServesTheNext)
{
    pair2 p;
    mkpair(&p);
    p.tgt.timescale = SILENTSCALE;
    hproc *t = nullptr, *s = nullptr;
    ASSERT_NO_FATAL_FAILURE(bigmidway(&p, &t, &s));
    hkill(s);
    ASSERT_GE(hwaitline(t, "No word from the Source; current operation abandoned", RUN_MS), 0)
        << consoles(s, t);
    oldkept(&p);
    jobagain(&p, t, "C:\\JOB.QMB");
    EXPECT_EQ(hcount(t, "Resuming file C:\\DEST\\BIG.BIN from byte "), 1) << hout(t);
    EXPECT_EQ(hcount(t, "New connection request"), 1) << hout(t);
}

// A Source killed while an exchange of the Target's is open, held there by a lost
// Packet (the exchange waits for its resend): in an attribute exchange (the first
// block lost) and in the middle of a fetch (a chunk's sum lost, more chunks to come).
// The next Source's retry completes against the same Target.
struct stallcase {
    const char *name;
    int dir, cmd, nth;   // the Packet lost on the way: the nth of its kind
    bool fetch;          // the tree comes from the Target, else it goes there
};

void PrintTo(const stallcase &c, std::ostream *os)
{
    *os << c.name;
}

class KilledInAnExchange : public ::testing::TestWithParam<stallcase> {};

TEST_P(KilledInAnExchange, TheRetryCompletesAgainstTheSameTarget)
{
    enum { NFILES = 3, FETCHBYTES = 50000 };
    const stallcase &c = GetParam();
    pair2 p;
    mkpair(&p);
    const hmach &from = c.fetch ? p.tgt : p.src, &into = c.fetch ? p.src : p.tgt;
    std::string fdir = c.fetch ? "DEST\\T" : "DATA\\T", idir = c.fetch ? "DATA\\T" : "DEST\\T";
    auto fresh = [&](int i) { return c.fetch ? binary(FETCHBYTES, 40 + i) : text(1500 + 100 * i, i); };
    auto name = [](int i) { return "f" + std::to_string(i) + ".bin"; };
    for (int i = 0; i < NFILES; i++) {
        putfile(from, fdir + "\\" + name(i), fresh(i));
        std::string v = "value of " + std::to_string(i);
        ASSERT_EQ(setxattr(hostpath(from, fdir + "\\" + name(i)).c_str(), "user.comment", v.data(), v.size(), 0), 0);
        putfile(into, idir + "\\" + name(i), text(OLDBYTES, 9 + i));
    }
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {c.fetch ? dirfrom("C:\\DATA\\T", "C:\\DEST\\T") : dirto("C:\\DATA\\T", "C:\\DEST\\T")});
    relay r;
    ASSERT_EQ(relaystart(&r, p.src, p.tgt, {{c.dir, c.cmd, c.nth, DROP}}), 0);
    hproc *t = target(&p);
    hproc *s = source(&p);
    ASSERT_TRUE(t && s);
    for (int waited = 0; r.count(c.dir, c.cmd) < c.nth; waited += POLL_MS) {
        ASSERT_LE(waited, LINE_MS) << consoles(s, t);
        for (int i = 0; i < NFILES; i++) {
            std::string got = getfile(into, idir + "\\" + name(i));
            EXPECT_TRUE(got == text(OLDBYTES, 9 + i) || got == fresh(i)) << name(i) << " holds neither copy";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    hkill(s);
    hproc *again = hstart("quillomat", {"S", "r", "COM1", "HI"}, &p.src);
    ASSERT_TRUE(again);
    EXPECT_EQ(hwaitexit(again, RUN_MS), 0) << consoles(again, t);
    EXPECT_EQ(hcount(t, "New connection request; current operation abandoned"), 1) << hout(t);
    if (c.fetch)
        sametree(p.tgt, TGT, "DEST\\T", p.src, SRC, "DATA\\T", NFILES);
    else
        sametree(p.src, SRC, "DATA\\T", p.tgt, TGT, "DEST\\T", NFILES);
    for (int i = 0; i < NFILES; i++)
        EXPECT_EQ(hxattrs(hostpath(into, idir + "\\" + name(i)))["comment"], "value of " + std::to_string(i)) << i;
    EXPECT_EQ(parts(hostpath(into, idir)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Stalls, KilledInAnExchange,
                         // The group's preparation fetches the Target's two lists, a
                         // chunk each: the third sum is the first file's, with more
                         // chunks to come whether or not one list was empty.
                         ::testing::Values(stallcase{"AttributeExchange", AB, LO_SENDEADATA, 1, false},
                                           stallcase{"Fetch", BA, RE_CHUNKCHK, 3, true}),
                         [](const ::testing::TestParamInfo<stallcase> &i) { return std::string(i.param.name); });

// A Source without a Target asks for as long as it takes, and says on which device;
// stopped before its work list was made, it has nothing to resume.
TEST(WaitingSource, SaysWhereItWaitsAndStopsWithNothingToResume)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\one.txt", text(100));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\one.txt", "C:\\DEST\\one.txt")});
    p.cable = hserial(&p.src, &p.tgt, BAUD_HI);
    ASSERT_TRUE(p.cable);
    std::string dev = fs::read_symlink(p.src.prefix + "/dosdevices/com1").string();
    hproc *s = source(&p);
    ASSERT_TRUE(s);
    std::string line = "Waiting for the Target on COM1 (" + dev + ") ...";
    ASSERT_GE(hwaiterr(s, line.c_str(), LINE_MS), 0) << herr(s);
    ASSERT_GE(hwaiterr(s, line.c_str(), LINE_MS), 0) << "no reminder\n" << herr(s);
    kill(hpid(s), SIGTERM);
    EXPECT_EQ(hwaitexit(s, LINE_MS), STOP_STATUS_BASE + SIGTERM) << hout(s);
    EXPECT_TRUE(hasline(s, "Stopped before the transfer began; nothing to resume")) << hout(s);
}

}  // namespace
