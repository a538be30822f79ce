// The copy rules of a group, both ways, between a real Source and a real Target:
// "newer" (only a strictly newer copy moves) and "archive" (only a file whose archive
// bit is set moves, and the bit is cleared before its data does).
#include "test_e2e.h"

#include "startup/startup.h"

using namespace e2e;

namespace {

const uint16_t D1 = fatdate(2020, 5, 6), T1 = fattime(10, 20, 30);
const uint16_t T1NEXT = fattime(10, 20, 32);   // one two-second unit later

void startpair(pair2 *p, int copytype)
{
    setcfg(p->src, {{HCFG_COPYTYPE, copytype}});
    p->cable = hserial(&p->src, &p->tgt, BAUD_HI);
    ASSERT_TRUE(p->cable);
}

TEST(CopyRules, NewerMovesOnlyAStrictlyNewerCopy)
{
    pair2 p;
    mkpair(&p);
    struct {
        const char *name;
        const hmach *newer;   // the side whose copy is one unit newer; null: equal dates
        bool onsrc, ontgt;
    } files[] = {
        {"eq.txt", nullptr, true, true},     {"newer.txt", &p.src, true, true},
        {"missing.txt", &p.src, true, false}, {"req.txt", nullptr, true, true},
        {"rnewer.txt", &p.tgt, true, true},   {"rnew.txt", &p.tgt, false, true},
    };
    for (auto &f : files) {
        std::string n = f.name;
        if (f.onsrc) {
            putfile(p.src, "DATA\\" + n, "source " + n);
            setdate(SRC "\\DATA\\" + n, D1, f.newer == &p.src ? T1NEXT : T1);
        }
        if (f.ontgt) {
            putfile(p.tgt, "DEST\\" + n, "target " + n);
            setdate(TGT "\\DEST\\" + n, D1, f.newer == &p.tgt ? T1NEXT : T1);
        }
    }
    // An empty Target file older than the local copy, and a Target file that is gone:
    // neither may empty the local copy.
    putfile(p.src, "DATA\\keep.txt", "keep me");
    setdate(SRC "\\DATA\\keep.txt", D1, T1NEXT);
    putfile(p.tgt, "DEST\\keep.txt", "");
    setdate(TGT "\\DEST\\keep.txt", D1, T1);
    putfile(p.src, "DATA\\gone.txt", "still here");
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\eq.txt", "C:\\DEST\\eq.txt"), to("C:\\DATA\\newer.txt", "C:\\DEST\\newer.txt"),
           to("C:\\DATA\\missing.txt", "C:\\DEST\\missing.txt"),
           from("C:\\DATA\\req.txt", "C:\\DEST\\req.txt"), from("C:\\DATA\\rnewer.txt", "C:\\DEST\\rnewer.txt"),
           from("C:\\DATA\\rnew.txt", "C:\\DEST\\rnew.txt"), from("C:\\DATA\\keep.txt", "C:\\DEST\\keep.txt"),
           from("C:\\DATA\\gone.txt", "C:\\DEST\\gone.txt")});
    startpair(&p, 2);
    hproc *t = target(&p);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);

    EXPECT_TRUE(hasline(s, "C:\\DATA\\eq.txt was older; not sent")) << hout(s);
    EXPECT_EQ(getfile(p.tgt, "DEST\\eq.txt"), "target eq.txt");
    EXPECT_EQ(getfile(p.tgt, "DEST\\newer.txt"), "source newer.txt");
    EXPECT_EQ(info(TGT "\\DEST\\newer.txt").wtime, T1NEXT);
    EXPECT_EQ(getfile(p.tgt, "DEST\\missing.txt"), "source missing.txt");

    EXPECT_TRUE(hasline(s, "Local C:\\DATA\\req.txt newer; file not received")) << hout(s);
    EXPECT_EQ(getfile(p.src, "DATA\\req.txt"), "source req.txt");
    EXPECT_EQ(getfile(p.src, "DATA\\rnewer.txt"), "target rnewer.txt");
    EXPECT_EQ(info(SRC "\\DATA\\rnewer.txt").wtime, T1NEXT);
    EXPECT_EQ(getfile(p.src, "DATA\\rnew.txt"), "target rnew.txt");

    EXPECT_TRUE(hasline(s, "Local C:\\DATA\\keep.txt newer; file not received")) << hout(s);
    EXPECT_EQ(getfile(p.src, "DATA\\keep.txt"), "keep me");
    EXPECT_TRUE(hasline(s, "Local receive failed for file C:\\DATA\\gone.txt: C:\\DEST\\gone.txt does not exist on the Target")) << hout(s);
    EXPECT_EQ(getfile(p.src, "DATA\\gone.txt"), "still here");
    EXPECT_GE(hwaiterr(s, "quillomat: sent 2 received 2 skipped 3 failed 1 files", 0), 0) << herr(s);
}

TEST(CopyRules, ArchiveMovesMarkedFilesAndClearsTheirMark)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\arch.txt", "source arch");
    putfile(p.src, "DATA\\noarch.txt", "source noarch");
    putfile(p.src, "DATA\\rofail.txt", "source rofail");
    putfile(p.src, "DATA\\rro.txt", "local read-only");
    putfile(p.tgt, "DEST\\rarch.txt", "target rarch");
    putfile(p.tgt, "DEST\\rnoarch.txt", "target rnoarch");
    putfile(p.tgt, "DEST\\rofail.txt", "target read-only");
    putfile(p.tgt, "DEST\\rro.txt", "target rro");
    putfile(p.tgt, "DEST\\rnodir.txt", "target rnodir");
    putfile(p.tgt, "DEST\\rflat.txt", "target rflat");
    putfile(p.src, "DATA\\FLAT", "a file where a folder would go");
    setattr(SRC "\\DATA\\arch.txt", FILE_ARCHIVED | FILE_HIDDEN);
    setattr(SRC "\\DATA\\noarch.txt", 0);
    setattr(SRC "\\DATA\\rofail.txt", FILE_ARCHIVED);
    setattr(SRC "\\DATA\\rro.txt", FILE_READONLY);
    setattr(TGT "\\DEST\\rarch.txt", FILE_ARCHIVED);
    setattr(TGT "\\DEST\\rnoarch.txt", 0);
    setattr(TGT "\\DEST\\rofail.txt", FILE_READONLY | FILE_ARCHIVED);
    setattr(TGT "\\DEST\\rro.txt", FILE_ARCHIVED);
    setattr(TGT "\\DEST\\rnodir.txt", FILE_ARCHIVED);
    setattr(TGT "\\DEST\\rflat.txt", FILE_ARCHIVED);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\arch.txt", "C:\\DEST\\arch.txt"), to("C:\\DATA\\noarch.txt", "C:\\DEST\\noarch.txt"),
           to("C:\\DATA\\rofail.txt", "C:\\DEST\\rofail.txt"),
           from("C:\\DATA\\rarch.txt", "C:\\DEST\\rarch.txt"),
           from("C:\\DATA\\rnoarch.txt", "C:\\DEST\\rnoarch.txt"),
           from("C:\\DATA\\rro.txt", "C:\\DEST\\rro.txt"),
           from("C:\\DATA\\NODIR\\rnodir.txt", "C:\\DEST\\rnodir.txt"),
           from("C:\\DATA\\FLAT\\rflat.txt", "C:\\DEST\\rflat.txt")});
    startpair(&p, 3);
    hproc *t = target(&p);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);

    // Sent: the copy carries the attribute word as it was once the bit was cleared.
    EXPECT_EQ(getfile(p.tgt, "DEST\\arch.txt"), "source arch");
    EXPECT_EQ(info(SRC "\\DATA\\arch.txt").attr, (uint32_t)FILE_HIDDEN);
    EXPECT_EQ(info(TGT "\\DEST\\arch.txt").attr, (uint32_t)FILE_HIDDEN);
    EXPECT_TRUE(hasline(s, "C:\\DATA\\noarch.txt archive bit not set; file not sent")) << hout(s);
    EXPECT_FALSE(exists(p.tgt, "DEST\\noarch.txt"));
    // A file the Target refused keeps its mark, so that the next run copies it.
    EXPECT_TRUE(hasline(s, "Local send failed for file C:\\DATA\\rofail.txt: the Target could not "
                           "create C:\\DEST\\rofail.txt (a folder that is missing or read-only there, "
                           "a read-only file, or a full disk; its console says which)")) << hout(s);
    EXPECT_EQ(info(SRC "\\DATA\\rofail.txt").attr & FILE_ARCHIVED, (uint32_t)FILE_ARCHIVED);
    EXPECT_EQ(getfile(p.tgt, "DEST\\rofail.txt"), "target read-only");
    EXPECT_EQ(info(TGT "\\DEST\\rofail.txt").attr, (uint32_t)(FILE_READONLY | FILE_ARCHIVED));

    // Fetched: the Target's bit is cleared, and the local copy takes the Target's word.
    EXPECT_EQ(getfile(p.src, "DATA\\rarch.txt"), "target rarch");
    EXPECT_EQ(info(TGT "\\DEST\\rarch.txt").attr & FILE_ARCHIVED, 0u);
    EXPECT_EQ(info(SRC "\\DATA\\rarch.txt").attr & FILE_ARCHIVED, 0u);
    EXPECT_TRUE(hasline(s, "Local C:\\DATA\\rnoarch.txt archive bit not set; file not received")) << hout(s);
    EXPECT_FALSE(exists(p.src, "DATA\\rnoarch.txt"));
    // A read-only local copy is not replaced, and the Target's mark stays for later.
    EXPECT_TRUE(hasline(s, "Local open failed for file C:\\DATA\\rro.txt: it is read-only here")) << hout(s);
    EXPECT_EQ(getfile(p.src, "DATA\\rro.txt"), "local read-only");
    EXPECT_EQ(info(TGT "\\DEST\\rro.txt").attr & FILE_ARCHIVED, (uint32_t)FILE_ARCHIVED);
    // The missing folder of a fetch is made.
    EXPECT_EQ(getfile(p.src, "DATA\\NODIR\\rnodir.txt"), "target rnodir");
    // A fetch that fails after the Target agreed to it (and cleared its mark) gives the
    // mark back, so the next run still fetches the file.
    EXPECT_TRUE(hasline(s, "Local open failed for file C:\\DATA\\FLAT\\rflat.txt: a file here has the "
                           "name of its folder")) << hout(s);
    EXPECT_EQ(info(TGT "\\DEST\\rflat.txt").attr & FILE_ARCHIVED, (uint32_t)FILE_ARCHIVED);
    EXPECT_GE(hwaiterr(s, "quillomat: sent 1 received 2 skipped 2 failed 3 files", 0), 0) << herr(s);
}

}  // namespace
