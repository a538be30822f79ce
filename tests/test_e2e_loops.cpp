// Trees whose links lead back up into themselves. A tree stream carries every link as
// a link, never entering it, so both trees arrive as they are. A link can't travel over
// the original protocol, so there both walks name each one as not copied and never
// enter it; a directory the group names twice, once through a link, is walked once;
// and the job ends with each real file copied once and the links counted as failed.
#include "test_e2e.h"

using namespace e2e;

namespace {

void loops(const hmach &m, const std::string &root)
{
    putfile(m, root + "\\a.txt", text(900, 1));
    putfile(m, root + "\\SUB\\b.txt", text(1300, 2));
    fs::create_directory_symlink(".", hostpath(m, root + "\\SELF"));
    fs::create_directory_symlink("..", hostpath(m, root + "\\SUB\\UP"));
}

}  // namespace

void loopjob(pair2 *p)
{
    mkpair(p);
    loops(p->src, "DATA\\TREE");
    loops(p->tgt, "DEST\\RTREE");
    fs::create_directory_symlink("TREE", hostpath(p->src, "DATA\\ALIAS"));
    batch(p->src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\TREE", "C:\\DEST\\TREE"), dirto("C:\\DATA\\ALIAS", "C:\\DEST\\ALIAS"),
           dirfrom("C:\\DATA\\RTREE", "C:\\DEST\\RTREE")});
}

std::string linkof(const hmach &m, const std::string &rel)
{
    std::error_code ec;
    return fs::read_symlink(hostpath(m, rel), ec).string();
}

TEST(WalkLoops, ATreeStreamCarriesTheLinksAsLinks)
{
    pair2 p;
    loopjob(&p);
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_EQ(listtree(hostpath(p.tgt, "DEST\\TREE")), (std::vector<std::string>{"SUB/b.txt", "a.txt"}));
    EXPECT_EQ(getfile(p.tgt, "DEST\\TREE\\SUB\\b.txt"), text(1300, 2));
    EXPECT_EQ(linkof(p.tgt, "DEST\\TREE\\SELF"), ".");
    EXPECT_EQ(linkof(p.tgt, "DEST\\TREE\\SUB\\UP"), "..");
    EXPECT_EQ(linkof(p.tgt, "DEST\\ALIAS"), "TREE");
    EXPECT_EQ(listtree(hostpath(p.src, "DATA\\RTREE")), (std::vector<std::string>{"SUB/b.txt", "a.txt"}));
    EXPECT_EQ(linkof(p.src, "DATA\\RTREE\\SELF"), ".");
    EXPECT_EQ(linkof(p.src, "DATA\\RTREE\\SUB\\UP"), "..");
    for (const char *f : {"C:\\DATA\\TREE\\a.txt", "C:\\DATA\\TREE\\SUB\\b.txt"})
        EXPECT_EQ(hcount(s, (std::string("Sending ") + f).c_str()), 1) << f << "\n" << hout(s);
}

TEST(WalkLoops, OverTheOriginalWayLinksAreNamedNotWalkedAndEveryFileArrivesOnce)
{
    pair2 p;
    loopjob(&p);
    oldway(&p);
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 5) << consoles(s, t);

    EXPECT_EQ(listtree(hostpath(p.tgt, "DEST\\TREE")), (std::vector<std::string>{"SUB/b.txt", "a.txt"}));
    EXPECT_EQ(getfile(p.tgt, "DEST\\TREE\\SUB\\b.txt"), text(1300, 2));
    EXPECT_FALSE(exists(p.tgt, "DEST\\ALIAS"));
    EXPECT_EQ(listtree(hostpath(p.src, "DATA\\RTREE")), (std::vector<std::string>{"SUB/b.txt", "a.txt"}));
    EXPECT_EQ(getfile(p.src, "DATA\\RTREE\\a.txt"), text(900, 1));
    for (const char *f : {"C:\\DATA\\TREE\\a.txt", "C:\\DATA\\TREE\\SUB\\b.txt"})
        EXPECT_EQ(hcount(s, (std::string("Sending ") + f).c_str()), 1) << f << "\n" << hout(s);
    for (const char *f : {"C:\\DATA\\RTREE\\a.txt", "C:\\DATA\\RTREE\\SUB\\b.txt"})
        EXPECT_EQ(hcount(s, (std::string("Receiving ") + f).c_str()), 1) << f << "\n" << hout(s);

    // each side names each of its links once; the Source counts its own
    for (auto &l : {"C:\\DATA\\TREE\\SELF", "C:\\DATA\\TREE\\SUB\\UP"})
        EXPECT_EQ(hcount(s, (std::string("Directory not copied (a symbolic link): ") + l).c_str()), 1)
            << hout(s);
    for (auto &l : {"C:\\DEST\\RTREE\\SELF", "C:\\DEST\\RTREE\\SUB\\UP"})
        EXPECT_EQ(hcount(t, (std::string("Directory not copied (a symbolic link): ") + l).c_str()), 1)
            << hout(t);
    EXPECT_EQ(hcount(s, "Directory C:\\DATA\\ALIAS skipped: it was walked under another name"), 1)
        << hout(s);
    EXPECT_GE(hwaiterr(s, "failed 2 files", 0), 0) << herr(s);
}
