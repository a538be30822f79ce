// A drive holds its programs in: nothing they do reaches a file outside it, not
// through a hard link planted inside nor through a directory swapped for a link while
// they work.
#include "test_e2e.h"

using namespace e2e;

TEST(Confinement, AnEmptyFileOverAHardLinkLeavesTheOtherNameAlone)
{
    pair2 p;
    mkpair(&p);
    // each machine holds a hard link to a file outside its drive
    std::string tout = p.tgt.prefix + "/outside.txt", sout = p.src.prefix + "/outside.txt";
    putfile(p.tgt, "../outside.txt", "the Target's own");
    putfile(p.src, "../outside.txt", "the Source's own");
    fs::create_hard_link(tout, hostpath(p.tgt, "DEST\\HL.TXT"));
    fs::create_hard_link(sout, hostpath(p.src, "DATA\\HL.TXT"));
    putfile(p.src, "DATA\\empty.txt", "");
    putfile(p.tgt, "DEST\\empty.txt", "");
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\empty.txt", "C:\\DEST\\HL.TXT"), from("C:\\DATA\\HL.TXT", "C:\\DEST\\empty.txt")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_EQ(getfile(tout), "the Target's own");
    EXPECT_EQ(getfile(sout), "the Source's own");
    EXPECT_EQ(getfile(p.tgt, "DEST\\HL.TXT"), "");
    EXPECT_EQ(getfile(p.src, "DATA\\HL.TXT"), "");
}

// A file size limit on the Target fails the file that would pass it, like a full
// disk: the old copy stays, the Source ends with status 5, and the Target goes on
// serving the next file.
TEST(Limits, AFileSizeLimitOnTheTargetFailsTheFileAndKeepsTheOldCopy)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\big.bin", binary(20000, 3));
    putfile(p.src, "DATA\\small.txt", text(2000, 4));
    putfile(p.tgt, "DEST\\big.bin", "the old copy");
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\big.bin", "C:\\DEST\\big.bin"), to("C:\\DATA\\small.txt", "C:\\DEST\\small.txt")});
    // the parallel cable: the chunk the Target can't write is sent again and again
    // before the Source gives the file up, which takes long at a serial line's rate
    p.pardir = hparallel(&p.src, &p.tgt);
    ASSERT_FALSE(p.pardir.empty());
    // 16 blocks: 8 KiB for the shell's 512-byte blocks, 16 KiB for 1 KiB ones
    hproc *t = hstart("/bin/sh", {"-c", "ulimit -f 16 && exec \"$0\" T LPT1", QM_BINDIR "/quillomat"},
                      &p.tgt, p.tgt.drivec);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 5) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\big.bin"), "the old copy");
    EXPECT_EQ(getfile(p.tgt, "DEST\\small.txt"), text(2000, 4));
    EXPECT_EQ(hcount(s, "Local send failed for file C:\\DATA\\big.bin: "), 1) << hout(s);
    EXPECT_EQ(hwaitexit(t, 0), -1) << "the Target ended\n" << consoles(s, t);
}
