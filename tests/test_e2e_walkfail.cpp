// A tree fetched from a Target that can't write its work lists (no room left in its
// base directory, its file list made read-only) is a failure the Source names and
// counts, never a job that ends with status 0 and nothing fetched. The walks and their
// lists are the way of a group that does not go as a tree stream: the stream is left
// out here.
#include "test_e2e.h"

#include "link/xcaps.h"

using namespace e2e;

namespace {

enum { NFILES = 300 };   // a list far larger than the room the Target has

struct walkcase {
    const char *name;
    bool full;   // the Target runs under a file size limit (a full disk), else its
                 // ALLFILES.LST is empty and read-only
};

class TargetWalk : public ::testing::TestWithParam<walkcase> {};

TEST_P(TargetWalk, ThatCantWriteItsListsFailsTheDirectory)
{
    const walkcase &c = GetParam();
    pair2 p;
    mkpair(&p);
    for (int i = 0; i < NFILES; i++)
        putfile(p.tgt, "DEST\\RTREE\\file" + std::to_string(i) + ".txt", "a file of the tree");
    putfile(p.src, "DATA\\one.txt", text(300, 1));
    const std::string line = dirfrom("C:\\DATA\\RTREE", "C:\\DEST\\RTREE");
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", {line, to("C:\\DATA\\one.txt", "C:\\DEST\\one.txt")});
    setcfg(p.src, {{HCFG_XOFF, XF_TREE}});
    if (!c.full)
        plantlist(&p, "ALLFILES.LST", {});
    p.pardir = hparallel(&p.src, &p.tgt);
    ASSERT_FALSE(p.pardir.empty());
    // 8 blocks: 4 KiB for the shell's 512-byte blocks, 8 KiB for 1 KiB ones
    hproc *t = c.full ? hstart("/bin/sh", {"-c", "ulimit -f 8 && exec \"$0\" T LPT1", QM_BINDIR "/quillomat"},
                               &p.tgt, p.tgt.drivec)
                      : target(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 5) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "Remote directory not listed C:\\DEST\\RTREE")) << hout(s);
    EXPECT_TRUE(hasline(t, "Directory walk failed: a work list could not be read or written")) << hout(t);
    EXPECT_NE(getfile(p.src, "ERROR.LOG").find("Remote directory not listed C:\\DEST\\RTREE"), std::string::npos);
    EXPECT_NE(getfile(p.src, "RETRY.QMB").find(line), std::string::npos);
    // the rest of the job went on
    EXPECT_EQ(getfile(p.tgt, "DEST\\one.txt"), text(300, 1));
}

INSTANTIATE_TEST_SUITE_P(Lists, TargetWalk,
                         ::testing::Values(walkcase{"FullBaseDirectory", true},
                                           walkcase{"ReadOnlyFileList", false}),
                         [](const ::testing::TestParamInfo<walkcase> &i) { return std::string(i.param.name); });

}  // namespace
