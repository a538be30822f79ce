// A job cut off in the middle and resumed with the retry job: either machine is
// killed while files are on their way, the Target holds older copies of some of the
// files, and at no moment is an older copy lost or a file left half written.
#include "test_e2e.h"

#include "startup/startup.h"

using namespace e2e;

namespace {

enum {
    NFILES = 16,
    FILEBYTES = 3000,   // more than one chunk
    OLDBYTES = 4500,    // longer than the new copy, so a copy written in place shows
    KILL_AFTER = 4,     // files the Target has begun before the kill
    WATCH_MS = 50,      // how often the watcher looks at the Target's files meanwhile
};

std::string name(int i)
{
    char b[32];
    snprintf(b, sizeof b, "f%02d.bin", i);
    return b;
}

std::string fresh(int i) { return binary(FILEBYTES, 100 + i); }
std::string older(int i) { return text(OLDBYTES, i); }
bool hasold(int i) { return i % 2 == 0; }

// Every file of the Target is its older copy, the new one, or (without an older copy)
// absent: never anything between.
void oldornew(pair2 *p, const char *when)
{
    SCOPED_TRACE(when);
    for (int i = 0; i < NFILES; i++) {
        std::string got = getfile(p->tgt, "DEST\\BIG\\" + name(i));
        bool ok = got == fresh(i) || (hasold(i) ? got == older(i) : got == "<missing>");
        EXPECT_TRUE(ok) << name(i) << " holds " << got.size() << " bytes of neither copy";
    }
}

std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> v;
    size_t at = 0, nl;
    while ((nl = s.find('\n', at)) != std::string::npos) {
        v.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return v;
}

// The file entries of a work list, in order.
std::vector<std::string> entries(const std::string &list)
{
    std::vector<std::string> v;
    for (auto &l : lines(list))
        if (l.size() > 1 && l[0] != '#' && l.compare(6, 3, "Dir") != 0)
            v.push_back(l);
    return v;
}

std::string localpath(const std::string &entry)
{
    return entry.substr(6, entry.find(" TO Remote") - 6);
}

struct abortcase {
    const char *name;
    bool parallel;
    bool killtarget;   // else the Source is killed
};

class AbortedJob : public ::testing::TestWithParam<abortcase> {};

TEST_P(AbortedJob, ResumesWithWhatWasNotYetSent)
{
    const abortcase &c = GetParam();
    pair2 p;
    mkpair(&p);
    for (int i = 0; i < NFILES; i++) {
        putfile(p.src, "DATA\\BIG\\" + name(i), fresh(i));
        if (hasold(i)) {
            putfile(p.tgt, "DEST\\BIG\\" + name(i), older(i));
            setdate(TGT "\\DEST\\BIG\\" + name(i), fatdate(1990, 1, 1), fattime(12, 0, 0));
        }
    }
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {dirto("C:\\DATA\\BIG", "C:\\DEST\\BIG")});
    if (c.parallel)
        p.pardir = hparallel(&p.src, &p.tgt);
    else
        p.cable = hserial(&p.src, &p.tgt, BAUD_HI);
    ASSERT_TRUE(p.cable || !p.pardir.empty());

    hproc *t = target(&p);
    hproc *s = source(&p);
    ASSERT_TRUE(t && s);
    for (int seen = 0; seen < KILL_AFTER;) {
        if (hwaitline(t, "Receiving file", WATCH_MS) >= 0)
            seen++;
        else
            ASSERT_LT(hwaitexit(s, 0), 0) << "the job ended before the kill\n" << consoles(s, t);
        oldornew(&p, "while the first run copies");
    }
    if (c.killtarget) {
        hkill(t);
        oldornew(&p, "after the Target was killed");
        std::string lost = std::string("Link to the Target lost; resume the transfer with: quillomat S r ") +
                           (c.parallel ? "LPT1" : "COM1 HI");
        EXPECT_EQ(hwaitexit(s, RUN_MS), EXIT_LINKLOST) << consoles(s, t);
        EXPECT_TRUE(hasline(s, lost)) << hout(s);
    } else {
        hkill(s);
        oldornew(&p, "after the Source was killed");
        // A Target still connected to the old Source serves no new one.
        hkill(t);
    }
    oldornew(&p, "after the first run");

    // What the first run left: each recorded entry's file arrived whole.
    std::vector<std::string> all = entries(getfile(p.src, "LOCREM.LST"));
    std::vector<std::string> done = entries(getfile(p.src, "XRETRY.LST"));
    ASSERT_EQ(all.size(), (size_t)NFILES) << getfile(p.src, "LOCREM.LST");
    ASSERT_GE(done.size(), 1u);
    ASSERT_LT(done.size(), all.size()) << "nothing was left to resume";
    for (size_t i = 0; i < done.size(); i++) {
        ASSERT_EQ(done[i], all[i]);
        std::string file = localpath(done[i]);
        EXPECT_EQ(getfile(p.tgt, "DEST\\BIG\\" + file.substr(file.rfind('\\') + 1)),
                  getfile(p.src, file.substr(3)))
            << file << " is recorded as sent but did not arrive";
    }

    t = target(&p);
    std::vector<std::string> a = {"S", "r", "LPT1"};
    if (!c.parallel)
        a = {"S", "r", "COM1", "HI"};
    hproc *r = hstart("quillomat", a, &p.src);
    ASSERT_TRUE(r);
    EXPECT_EQ(hwaitexit(r, RUN_MS), 0) << consoles(r, t);
    std::vector<std::string> sent, want;
    for (auto &l : hlines(r))
        if (l.compare(0, 8, "Sending ") == 0)
            sent.push_back(l.substr(8));
    for (size_t i = done.size(); i < all.size(); i++)
        want.push_back(localpath(all[i]));
    EXPECT_EQ(sent, want) << hout(r);
    oldornew(&p, "after the retry");
    sametree(p.src, SRC, "DATA\\BIG", p.tgt, TGT, "DEST\\BIG", NFILES);
    // The copy cut off in the first run was replaced, not left beside its file.
    for (auto &e : fs::directory_iterator(hostpath(p.tgt, "DEST\\BIG")))
        EXPECT_EQ(e.path().filename().string().find(".qmpart"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Kills, AbortedJob,
    // The Source gives up on a silent serial line only after its read timeouts, which
    // the time factor does not shorten: the Target's end is cut on the parallel cable.
    ::testing::Values(abortcase{"TargetKilledParallel", true, true},
                      abortcase{"SourceKilledSerial", false, false}),
    [](const ::testing::TestParamInfo<abortcase> &i) { return std::string(i.param.name); });

}  // namespace
