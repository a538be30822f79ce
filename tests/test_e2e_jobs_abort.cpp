// A job cut off in the middle and resumed with the retry job: either machine is
// killed while files are on their way, older copies of some of the files wait at
// their destinations, and at no moment is an older copy lost or a file left half
// written.
#include "test_e2e.h"

#include "startup/startup.h"

using namespace e2e;

namespace {

enum {
    NTO = 12,           // files sent
    NFROM = 6,          // files fetched
    FILEBYTES = 3000,   // more than one chunk
    OLDBYTES = 4500,    // longer than the new copy, so a copy written in place shows
    WATCH_MS = 50,      // how often the watcher looks at the files meanwhile
};

// The sent tree DATA\BIG -> DEST\BIG and the fetched tree DEST\BACK -> DATA\BACK;
// every other file already has an older copy at its destination.
struct tree {
    const char *from, *to;   // directories below C:\ at the two ends
    const char *prefix;
    int n, seed;
    bool sent;               // from the Source to the Target
};
const tree trees[] = {{"DATA\\BIG", "DEST\\BIG", "f", NTO, 100, true},
                      {"DEST\\BACK", "DATA\\BACK", "b", NFROM, 200, false}};

std::string name(const tree &t, int i)
{
    char b[32];
    snprintf(b, sizeof b, "%s%02d.bin", t.prefix, i);
    return b;
}

std::string fresh(const tree &t, int i) { return binary(FILEBYTES, t.seed + i); }
std::string older(const tree &t, int i) { return text(OLDBYTES, t.seed + i); }
bool hasold(int i) { return i % 2 == 0; }

void maketrees(pair2 *p)
{
    for (auto &t : trees) {
        const hmach &a = t.sent ? p->src : p->tgt, &b = t.sent ? p->tgt : p->src;
        std::string bdrive = t.sent ? TGT : SRC;
        for (int i = 0; i < t.n; i++) {
            putfile(a, std::string(t.from) + "\\" + name(t, i), fresh(t, i));
            if (hasold(i)) {
                putfile(b, std::string(t.to) + "\\" + name(t, i), older(t, i));
                setdate(bdrive + "\\" + t.to + "\\" + name(t, i), fatdate(1990, 1, 1), fattime(12, 0, 0));
            }
        }
    }
}

// Every destination file is its older copy, the new one, or (without an older copy)
// absent: never anything between.
void oldornew(pair2 *p, const char *when)
{
    SCOPED_TRACE(when);
    for (auto &t : trees) {
        const hmach &b = t.sent ? p->tgt : p->src;
        for (int i = 0; i < t.n; i++) {
            std::string got = getfile(b, std::string(t.to) + "\\" + name(t, i));
            bool ok = got == fresh(t, i) || (hasold(i) ? got == older(t, i) : got == "<missing>");
            EXPECT_TRUE(ok) << t.to << "\\" << name(t, i) << " holds " << got.size()
                            << " bytes of neither copy";
        }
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

bool sendline(const std::string &entry) { return entry.find(" TO Remote ") != std::string::npos; }

std::string localpath(const std::string &entry)
{
    return entry.substr(6, entry.find(sendline(entry) ? " TO Remote " : " FROM Remote ") - 6);
}

// The paths of a console's lines that begin with word.
std::vector<std::string> named(hproc *p, const std::string &word)
{
    std::vector<std::string> v;
    for (auto &l : hlines(p))
        if (l.compare(0, word.size(), word) == 0)
            v.push_back(l.substr(word.size()));
    return v;
}

struct abortcase {
    const char *name;
    bool parallel;
    bool killtarget;      // else the Source is killed
    bool sourceside;      // the kill waits for the Source's lines, else the Target's
    const char *trigger;  // ... this many lines holding this
    int count;
};

class AbortedJob : public ::testing::TestWithParam<abortcase> {};

TEST_P(AbortedJob, ResumesWithWhatWasNotYetDone)
{
    const abortcase &c = GetParam();
    pair2 p;
    mkpair(&p);
    maketrees(&p);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\BIG", "C:\\DEST\\BIG"), dirfrom("C:\\DATA\\BACK", "C:\\DEST\\BACK")});
    // The work lists of the original protocol's way; a tree stream's retry is in
    // tests/test_e2e_tree.cpp.
    oldway(&p);
    hproc *t = jointarget(&p, c.parallel);
    hproc *s = source(&p);
    ASSERT_TRUE(t && s);
    for (int seen = 0; seen < c.count;) {
        if (hwaitline(c.sourceside ? s : t, c.trigger, WATCH_MS) >= 0)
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
        // The summary of what was done comes on this ending too.
        EXPECT_GE(hwaiterr(s, "quillomat: sent ", 0), 0) << herr(s);
    } else {
        hkill(s);
        oldornew(&p, "after the Source was killed");
    }
    oldornew(&p, "after the first run");

    // What the first run left: the recorded entries lead the work list, and each
    // recorded file arrived whole.
    std::vector<std::string> all = entries(getfile(p.src, "LOCREM.LST"));
    std::vector<std::string> done = entries(getfile(p.src, "XRETRY.LST"));
    ASSERT_EQ(all.size(), (size_t)(NTO + NFROM)) << getfile(p.src, "LOCREM.LST");
    ASSERT_GE(done.size(), 1u);
    ASSERT_LT(done.size(), all.size()) << "nothing was left to resume";
    for (size_t i = 0; i < done.size(); i++) {
        ASSERT_EQ(done[i], all[i]);
        std::string file = localpath(done[i]);
        EXPECT_EQ(getfile(p.tgt, "DEST\\BIG\\" + file.substr(file.rfind('\\') + 1)),
                  getfile(p.src, file.substr(3)))
            << file << " is recorded as sent but did not arrive";
    }

    // The retry sends what was not recorded and fetches every file again: only sends
    // are recorded. A Target that lost its Source in the middle serves the new one.
    if (c.killtarget)
        t = target(&p);
    std::vector<std::string> a = {"S", "r", "LPT1"};
    if (!c.parallel)
        a = {"S", "r", "COM1", "HI"};
    hproc *r = hstart("quillomat", a, &p.src);
    ASSERT_TRUE(r);
    EXPECT_EQ(hwaitexit(r, RUN_MS), 0) << consoles(r, t);
    std::vector<std::string> sends, fetches;
    for (size_t i = done.size(); i < all.size(); i++)
        if (sendline(all[i]))
            sends.push_back(localpath(all[i]));
    for (auto &e : all)
        if (!sendline(e))
            fetches.push_back(localpath(e));
    EXPECT_EQ(named(r, "Sending "), sends) << hout(r);
    EXPECT_EQ(named(r, "Receiving "), fetches) << hout(r);
    if (!c.killtarget) {
        EXPECT_EQ(hcount(t, "New connection request"), 1) << hout(t);
    }
    oldornew(&p, "after the retry");
    sametree(p.src, SRC, "DATA\\BIG", p.tgt, TGT, "DEST\\BIG", NTO);
    sametree(p.tgt, TGT, "DEST\\BACK", p.src, SRC, "DATA\\BACK", NFROM);
    // A copy cut off in the first run was replaced, not left beside its file.
    for (auto &t : trees) {
        const hmach &b = t.sent ? p.tgt : p.src;
        for (auto &e : fs::directory_iterator(hostpath(b, t.to)))
            EXPECT_EQ(e.path().filename().string().find(".qmpart"), std::string::npos) << e.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, AbortedJob,
    // The Source gives up on a silent serial line only after its read timeouts, which
    // the time factor does not shorten: the Target's end is cut on the parallel cable.
    ::testing::Values(abortcase{"TargetKilledWhileSending", true, true, false, "Receiving file", 4},
                      abortcase{"SourceKilledWhileSending", false, false, false, "Receiving file", 4},
                      abortcase{"SourceKilledWhileFetching", true, false, true, "Receiving ", 2}),
    [](const ::testing::TestParamInfo<abortcase> &i) { return std::string(i.param.name); });

// A Source stopped while the group is being prepared (the directories on their way to
// the Target, the Target's files not yet listed) leaves no work list: a retry can't
// pass off part of the group as all of it, and the job itself, run again, does it all.
TEST(CutOffPreparation, LeavesNothingToRetryAndTheJobRunsAgain)
{
    enum { NDIRS = 40 };
    pair2 p;
    mkpair(&p);
    for (int i = 0; i < NDIRS; i++)
        putfile(p.src, "DATA\\MANY\\D" + std::to_string(i) + "\\x.txt", text(50, i));
    putfile(p.tgt, "DEST\\BACK\\r.txt", text(700, 99));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\MANY", "C:\\DEST\\MANY"), dirfrom("C:\\DATA\\BACK", "C:\\DEST\\BACK")});
    oldway(&p);   // its preparation is the walks' and the work lists'
    hproc *t = jointarget(&p);
    hproc *s = source(&p);
    ASSERT_TRUE(t && s);
    ASSERT_GE(hwaitline(s, "Making Remote Directory", LINE_MS), 0) << consoles(s, t);
    hkill(s);
    hkill(t);
    ASSERT_EQ(hcount(s, "Sending "), 0) << "the group was prepared before the kill\n" << hout(s);
    EXPECT_FALSE(exists(p.src, "LOCREM.LST"));

    hproc *r = hstart("quillomat", {"S", "r", "COM1", "HI"}, &p.src);
    ASSERT_TRUE(r);
    EXPECT_EQ(hwaitexit(r, LINE_MS), EXIT_USAGE) << hout(r);
    EXPECT_EQ(hcount(r, "has no LOCREM.LST"), 1) << hout(r);

    t = target(&p);
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    sametree(p.src, SRC, "DATA\\MANY", p.tgt, TGT, "DEST\\MANY", NDIRS);
    sametree(p.tgt, TGT, "DEST\\BACK", p.src, SRC, "DATA\\BACK", 1);
}

}  // namespace
