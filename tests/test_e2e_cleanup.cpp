// What a job leaves tidy: unfinished copies of earlier runs in the directories it
// transfers into, and a directory line whose directory is missing, which is a failure
// and not a job done.
#include "test_e2e.h"

#include <sys/file.h>

#include "common/common.h"

using namespace e2e;

namespace {

void age(const hmach &m, const std::string &rel, std::chrono::hours h)
{
    fs::last_write_time(hostpath(m, rel), fs::file_time_type::clock::now() - h);
}

TEST(Cleanup, UnfinishedCopiesNobodyHoldsGoWhereFilesArrive)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\TREE\\a.txt", text(800, 1));
    putfile(p.tgt, "DEST\\RTREE\\r.txt", text(600, 2));
    // An unfinished copy goes when no transfer holds it (HELD: this test holds it, as
    // a transfer still going would), and after a day whatever. Kept copies (with a
    // record beside them) wait a week for their file, unless their destination
    // changed; a record whose copy has gone goes too.
    enum { PLAIN, HELD, KEPT, KEPTDESTCHANGED, RECORDONLY };
    struct part {
        const hmach *m;
        std::string rel;
        int hours;
        bool stays;
        int kind = PLAIN;
    } parts[] = {
        {&p.tgt, "DEST\\TREE\\.old.txt.0123456789abcdef.qmpart", 48, false},
        {&p.tgt, "DEST\\TREE\\.older.txt.qmpart", 48, false},   // a kept name without a record
        {&p.tgt, "DEST\\TREE\\.fresh.txt.0123456789abcdef.qmpart", 1, false},
        {&p.tgt, "DEST\\TREE\\.going.txt.0123456789abcdef.qmpart", 1, true, HELD},
        {&p.tgt, "DEST\\TREE\\.stuck.txt.0123456789abcdef.qmpart", 48, false, HELD},
        {&p.tgt, "DEST\\TREE\\.notapart", 48, true},
        {&p.tgt, "DEST\\ELSEWHERE\\.old.txt.0123456789abcdef.qmpart", 48, true},   // nothing arrives there
        {&p.src, "DATA\\RTREE\\.stale.bin.fedcba9876543210.qmpart", 30, false},
        {&p.src, "DATA\\RTREE\\.young.bin.fedcba9876543210.qmpart", 20, true, HELD},
        {&p.tgt, "DEST\\TREE\\.kept.txt.qmpart", 6 * 24, true, KEPT},
        {&p.tgt, "DEST\\TREE\\.unused.txt.qmpart", 8 * 24, false, KEPT},
        {&p.tgt, "DEST\\TREE\\.moved.txt.qmpart", 1, false, KEPTDESTCHANGED},
        {&p.src, "DATA\\RTREE\\.kept.bin.qmpart", 6 * 24, true, KEPT},
        {&p.src, "DATA\\RTREE\\.gone.bin.qmpart", 1, false, RECORDONLY},
    };
    std::vector<int> locks;
    for (auto &x : parts) {
        // a kept copy's destination: its name without the full stop and the suffix
        size_t cut = x.rel.rfind('\\') + 1;
        std::string dest = std::string(x.m == &p.tgt ? TGT : SRC) + "\\" + x.rel.substr(0, cut) +
                           x.rel.substr(cut + 1, x.rel.size() - cut - 1 - 7);
        if (x.kind != PLAIN && x.kind != HELD) {
            keeprec r{};
            r.size = 1000;
            r.kept = KEEP_ALL;
            ASSERT_EQ(keepwrite(dest.c_str(), &r), 0) << x.rel;
        }
        if (x.kind == KEPTDESTCHANGED)
            putfile(*x.m, "DEST\\TREE\\moved.txt", "arrived since");
        if (x.kind != RECORDONLY) {
            putfile(*x.m, x.rel, "an unfinished copy");
            age(*x.m, x.rel, std::chrono::hours(x.hours));
        }
        if (x.kind == HELD) {
            int fd = open(hostpath(*x.m, x.rel).c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
    }
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\TREE", "C:\\DEST\\TREE"), dirfrom("C:\\DATA\\RTREE", "C:\\DEST\\RTREE")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\TREE\\a.txt"), text(800, 1));
    EXPECT_EQ(getfile(p.src, "DATA\\RTREE\\r.txt"), text(600, 2));
    for (auto &x : parts) {
        EXPECT_EQ(exists(*x.m, x.rel), x.stays && x.kind != RECORDONLY) << x.rel;
        std::string rec = x.rel.substr(0, x.rel.size() - 7) + ".qmkeep";
        if (x.kind != PLAIN && x.kind != HELD) {
            EXPECT_EQ(exists(*x.m, rec), x.stays) << rec;
        }
    }
    for (int fd : locks)
        close(fd);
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
