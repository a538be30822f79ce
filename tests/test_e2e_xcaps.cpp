// Two programs of ours find each other at connection and say which mode the link
// uses; switched off on either end, both speak the original protocol.
#include "test_e2e.h"

#include "link/xcaps.h"
#include "startup/startup.h"

using namespace e2e;

namespace {

const char *const EXTENDED = "Link mode: extended, with a program of ours (compression, fast mode";
const char *const OFFHERE = "Link mode: original protocol (extensions switched off here";
const char *const NOTOURS = "Link mode: original protocol (the other end is not a program of ours";

struct modecase {
    const char *name;
    int srcoff, tgtoff;               // noext of each end
    const char *srcline, *tgtline;    // each end's mode line
    bool parallel = false;
};

void PrintTo(const modecase &c, std::ostream *os) { *os << c.name; }

class LinkMode : public ::testing::TestWithParam<modecase> {};

TEST_P(LinkMode, EachEndSaysItAndTheJobCompletes)
{
    const modecase &c = GetParam();
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\out.txt", text(30000, 3));
    putfile(p.tgt, "DEST\\in.txt", text(20000, 4));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\out.txt", "C:\\DEST\\out.txt"), from("C:\\DATA\\in.txt", "C:\\DEST\\in.txt")});
    setcfg(p.src, {{HCFG_NOEXT, c.srcoff}});
    setcfg(p.tgt, {{HCFG_NOEXT, c.tgtoff}});
    relay r;
    hproc *t;
    if (c.parallel) {
        t = jointarget(&p, true);
    } else {
        ASSERT_EQ(relaystart(&r, p.src, p.tgt, {}), 0);
        t = target(&p);
    }
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\out.txt") == text(30000, 3));
    EXPECT_TRUE(getfile(p.src, "DATA\\in.txt") == text(20000, 4));
    EXPECT_GE(hwaiterr(s, c.srcline, 0), 0) << herr(s);
    EXPECT_GE(hwaiterr(t, c.tgtline, LINE_MS), 0) << herr(t);
    EXPECT_EQ(hcount(s, "failed"), 0) << hout(s);
}

INSTANTIATE_TEST_SUITE_P(
    Switch, LinkMode,
    ::testing::Values(modecase{"BothOn", 0, 0, EXTENDED, EXTENDED},
                      modecase{"OffAtTheSource", 1, 0, OFFHERE, NOTOURS},
                      modecase{"OffAtTheTarget", 0, 1, NOTOURS, OFFHERE},
                      modecase{"ParallelBothOn", 0, 0, EXTENDED, EXTENDED, true},
                      modecase{"ParallelOffAtTheTarget", 0, 1, NOTOURS, OFFHERE, true}),
    [](const ::testing::TestParamInfo<modecase> &i) { return std::string(i.param.name); });

}  // namespace
