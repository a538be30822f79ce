// A Target whose lists name more than the group asked of it: the Source takes the
// group's own fetch lines and the files below the directories it fetches, and
// refuses the rest, line by line, without sending or writing anything for them.
#include "test_e2e.h"

using namespace e2e;

namespace {

TEST(HostileTarget, ListLinesTheGroupDidNotAskForAreRefusedAndCounted)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "PRIVATE\\SECRET.TXT", "the Source's secret");
    putfile(p.src, "AUTOEXEC.BAT", "the Source's own start file");
    putfile(p.tgt, "DEST\\rsingle.txt", text(900, 1));
    putfile(p.tgt, "DEST\\RTREE\\r1.txt", text(1500, 2));
    putfile(p.tgt, "DEST\\RTREE\\SUB\\r2.txt", text(700, 3));
    putfile(p.tgt, "DEST\\evil.txt", "the Target's bytes");
    const std::vector<std::string> job = {
        from("C:\\DATA\\rsingle.txt", "C:\\DEST\\rsingle.txt"),
        dirfrom("C:\\DATA\\RTREE", "C:\\DEST\\RTREE"),
    };
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", job);
    std::string jobfile = getfile(p.src, "JOB.QMB");

    const std::vector<std::string> hostile = {
        to("C:\\PRIVATE\\SECRET.TXT", "C:\\DEST\\SECRET.TXT"),
        from("C:\\AUTOEXEC.BAT", "C:\\DEST\\evil.txt"),
        from("C:\\DATA\\RTREE\\..\\..\\AUTOEXEC.BAT", "C:\\DEST\\RTREE\\..\\..\\DEST\\evil.txt"),
        from("C:\\JOB.QMB", "C:\\DEST\\evil.txt"),
        dirfrom("C:\\PRIVATE", "C:\\DEST"),
    };
    std::vector<std::string> files = job;
    files.push_back(from("C:\\DATA\\RTREE\\r1.txt", "C:\\DEST\\RTREE\\r1.txt"));
    files.insert(files.end(), hostile.begin(), hostile.end());
    files.push_back(from("C:\\DATA\\RTREE\\SUB\\r2.txt", "C:\\DEST\\RTREE\\SUB\\r2.txt"));
    plantlist(&p, "ALLFILES.LST", files);
    const std::vector<std::string> baddirs = {"..\\OUTSIDE", "RTREE\\..\\..\\CLIMBED", "C:\\ROOTED",
                                              "OTHER"};
    std::vector<std::string> dirs = {"RTREE", "RTREE\\SUB"};
    dirs.insert(dirs.end(), baddirs.begin(), baddirs.end());
    plantlist(&p, "ALLDIRS.LST", dirs);
    oldway(&p);   // the lists are the original protocol's way; a tree stream has none

    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 5) << consoles(s, t);

    // What was asked for arrived.
    EXPECT_EQ(getfile(p.src, "DATA\\rsingle.txt"), text(900, 1));
    EXPECT_EQ(getfile(p.src, "DATA\\RTREE\\r1.txt"), text(1500, 2));
    EXPECT_EQ(getfile(p.src, "DATA\\RTREE\\SUB\\r2.txt"), text(700, 3));
    // Nothing else was sent or written.
    EXPECT_FALSE(exists(p.tgt, "DEST\\SECRET.TXT"));
    EXPECT_EQ(hcount(s, "Sending "), 0) << hout(s);
    EXPECT_EQ(getfile(p.src, "AUTOEXEC.BAT"), "the Source's own start file");
    EXPECT_EQ(getfile(p.src, "JOB.QMB"), jobfile);
    for (auto &d : {"OUTSIDE", "CLIMBED", "ROOTED", "DATA\\OTHER", "DATA\\ROOTED"})
        EXPECT_FALSE(exists(p.src, d)) << d;
    // Each refused by a line of its own and counted as a failed entry.
    for (auto &l : hostile)
        EXPECT_TRUE(hasline(s, "Refused from the Target's list: " + l)) << l << "\n" << hout(s);
    for (auto &d : baddirs)
        EXPECT_TRUE(hasline(s, "Refused from the Target's list: " + d)) << d << "\n" << hout(s);
    EXPECT_EQ(hcount(s, "Refused from the Target's list: "), 9) << hout(s);
    EXPECT_GE(hwaiterr(s, "quillomat: sent 0 received 3 skipped 0 failed 9 files", 0), 0) << herr(s);
}

}  // namespace
