// What a job leaves tidy: unfinished copies of earlier runs in the directories it
// transfers into, and a directory line whose directory is missing, which is a failure
// and not a job done.
#include "test_e2e.h"

using namespace e2e;

namespace {

void age(const hmach &m, const std::string &rel, std::chrono::hours h)
{
    fs::last_write_time(hostpath(m, rel), fs::file_time_type::clock::now() - h);
}

TEST(Cleanup, UnfinishedCopiesOlderThanADayGoWhereFilesArrive)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\TREE\\a.txt", text(800, 1));
    putfile(p.tgt, "DEST\\RTREE\\r.txt", text(600, 2));
    struct part {
        const hmach *m;
        std::string rel;
        int hours;
        bool stays;
    } parts[] = {
        {&p.tgt, "DEST\\TREE\\.old.txt.qmpart", 48, false},
        {&p.tgt, "DEST\\TREE\\.fresh.txt.qmpart", 1, true},
        {&p.tgt, "DEST\\TREE\\.notapart", 48, true},
        {&p.tgt, "DEST\\ELSEWHERE\\.old.txt.qmpart", 48, true},   // nothing arrives there
        {&p.src, "DATA\\RTREE\\.stale.bin.qmpart", 30, false},
        {&p.src, "DATA\\RTREE\\.young.bin.qmpart", 20, true},
    };
    for (auto &x : parts) {
        putfile(*x.m, x.rel, "an unfinished copy");
        age(*x.m, x.rel, std::chrono::hours(x.hours));
    }
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\TREE", "C:\\DEST\\TREE"), dirfrom("C:\\DATA\\RTREE", "C:\\DEST\\RTREE")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\TREE\\a.txt"), text(800, 1));
    EXPECT_EQ(getfile(p.src, "DATA\\RTREE\\r.txt"), text(600, 2));
    for (auto &x : parts)
        EXPECT_EQ(exists(*x.m, x.rel), x.stays) << x.rel;
}

TEST(Cleanup, AMissingLocalDirectoryIsAFailedEntry)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\HERE\\a.txt", text(400, 3));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\GONE", "C:\\DEST\\GONE"), dirto("C:\\DATA\\HERE", "C:\\DEST\\HERE")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 5) << consoles(s, t);
    EXPECT_TRUE(hasline(s, "Local directory not found C:\\DATA\\GONE")) << hout(s);
    EXPECT_EQ(getfile(p.tgt, "DEST\\HERE\\a.txt"), text(400, 3));
    EXPECT_GE(hwaiterr(s, "quillomat: sent 1 received 0 skipped 0 failed 1 files", 0), 0) << herr(s);
    // the line is kept for a retry, as a failed file's line is
    EXPECT_NE(getfile(p.src, "RETRY.QMB").find(dirto("C:\\DATA\\GONE", "C:\\DEST\\GONE")), std::string::npos);
}

}  // namespace
