// Both links at real time (no time factor anywhere), and a Source whose Target
// disappears in the middle of a job: it gives up after its retry limits (about
// 100 s at HI), names the retry command and leaves the work lists behind.
#include "test_connect_env.h"

#include <chrono>

namespace {

using namespace rig;

enum {
    FEW = 100,
    FILES = 300,          // small files: the job is mostly command exchanges
    GIVEUP_MS = 400000,   // the Source's retry limits at HI, with room to spare
};

TEST(realtime, serialconnectsandexchanges)
{
    pair p;
    machines(&p, 0);
    ASSERT_TRUE(p.cable = hserial(&p.src, &p.tgt, BAUD_HI));
    ASSERT_TRUE(target(&p, {"T", "COM1", "HI"}));
    becomesource(&p, 0, 1, 2);
    ASSERT_EQ(connect(PORT_COM1), 0) << hout(p.target);
    ASSERT_STREQ(recwpath, "C:\\");
    std::string why;
    EXPECT_EQ(cdloop(FEW, &why), -1) << why;
    EXPECT_EQ(waitcount(p.target, "New current directory is C:\\D", FEW), FEW);
    EXPECT_EQ(rtxcount, 0u);
    closesource();
}

// The original protocol's start-up, its five-second probe phases as they run for a
// user (between two programs of ours they are bursts).
TEST(realtime, parallelnegotiatesandexchanges)
{
    pair p;
    machines(&p, 0);
    int32_t f[HCFG_FIELDS];
    hcfgdefaults(f);
    f[HCFG_NOEXT] = 1;
    ASSERT_EQ(hcfgwrite(p.tgt.drivec, f), 0);
    p.pardir = hparallel(&p.src, &p.tgt);
    ASSERT_FALSE(p.pardir.empty());
    ASSERT_TRUE(target(&p, {"T", "LPT1"}));
    ASSERT_GE(hwaitline(p.target, "open parport OK", LINE_MS), 0) << hout(p.target);
    becomesource(&p, 1, 0, 0);
    ASSERT_EQ(connect(PORT_LPT1), 0) << hout(p.target);
    EXPECT_GE(hwaitline(p.target, "Negotiating Speed...", LINE_MS), 0);
    EXPECT_GE(hisdel, 1);
    EXPECT_EQ(locseq, 3);   // LO_NEGORES, LO_GOBLAST, LO_CWD
    ASSERT_STREQ(recwpath, "C:\\");
    std::string why;
    EXPECT_EQ(cdloop(FEW, &why), -1) << why;
    EXPECT_EQ(waitcount(p.target, "New current directory is C:\\D", FEW), FEW);
    closesource();
}

TEST(realtime, asourcewhosetargetvanishesgivesupandnamestheretry)
{
    pair p;
    machines(&p, 0);
    std::string dir = p.src.drivec + "/DATA";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < FILES; i++) {
        FILE *f = fopen((dir + "/F" + std::to_string(i) + ".TXT").c_str(), "w");
        ASSERT_TRUE(f);
        fprintf(f, "file %d\n", i);
        fclose(f);
    }
    ASSERT_TRUE(p.cable = hserial(&p.src, &p.tgt, BAUD_HI));
    ASSERT_TRUE(target(&p, {"T", "COM1", "HI"}));
    hproc *s = hstart("quillomat", {"S", "C:", "COM1", "HI"}, &p.src);
    ASSERT_TRUE(s);
    // Well inside the job, the Target goes away for good.
    for (int i = 0; i < 5; i++)
        ASSERT_GE(hwaitline(s, "Sending C:\\DATA\\", LINE_MS), 0) << hout(s) << herr(s);
    hkill(p.target);
    auto t0 = std::chrono::steady_clock::now();
    int st = hwaitexit(s, GIVEUP_MS);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(st, EXIT_LINKLOST) << hout(s) << herr(s);
    std::vector<std::string> lines = hlines(s);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Link to the Target lost; resume the transfer with: quillomat S r COM1 HI");
    EXPECT_EQ(hcount(s, "Link to the Target lost"), 1);
    // The group file and the merged list are what a retry job works from.
    EXPECT_TRUE(std::filesystem::exists(p.src.drivec + "/LOCREM.LST"));
    EXPECT_TRUE(std::filesystem::exists(p.src.drivec + "/ZQLIST0.DAT"));
    fprintf(stderr, "gave up %.1f s after the Target vanished\n", secs);
}

}  // namespace
