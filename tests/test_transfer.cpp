// The fiddly rules of the transfer engine: splitting entry lines, reading the work
// list, expanded dates, the pacing rule and the group's compression override.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "jobs/jobs.h"
#include "link/link.h"
#include "link/xcaps.h"
#include "transfer/transfer.h"

namespace {

// loc, rem and dir count only when rc is RD_FILE; dir is 1 for TO and 2 for FROM.
struct splitcase {
    const char *line;
    int rc;
    const char *loc;
    const char *rem;
    int dir;
};

TEST(EntryLine, ClassifiesAndSplits)
{
    // Paths may hold the direction words themselves: in C:\TO Remote\x a backslash, not a blank,
    // stands before TO, and in "My TO Do" no Remote follows. A line without a proper separator, or
    // with nothing on one side of it, is RD_BAD.
    const splitcase cases[] = {
        {"Local C:\\A\\B.TXT TO Remote D:\\A\\B.TXT\n", RD_FILE, "C:\\A\\B.TXT", "D:\\A\\B.TXT", 1},
        {"Local C:\\A.TXT FROM Remote D:\\A.TXT\r\n", RD_FILE, "C:\\A.TXT", "D:\\A.TXT", 2},
        // blanks split only in front of a direction word
        {"Local C:\\My TO Do\\a b.txt TO Remote D:\\My TO Do\\a b.txt\n", RD_FILE,
         "C:\\My TO Do\\a b.txt", "D:\\My TO Do\\a b.txt", 1},
        {"Local C:\\TO Remote\\x TO Remote D:\\y\n", RD_FILE, "C:\\TO Remote\\x", "D:\\y", 1},
        {"Local C:\\x FROM Remote D:\\TO Remote y\n", RD_FILE, "C:\\x", "D:\\TO Remote y", 2},
        // no line end at the end of the file
        {"Local C:\\x TO Remote D:\\x", RD_FILE, "C:\\x", "D:\\x", 1},
        {"Local Dir C:\\D TO Remote D:\\D\n", RD_DIR, nullptr, nullptr, 0},
        {"Local Drive C:\\ TO Remote C:\\\n", RD_DRIVE, nullptr, nullptr, 0},
        // a local path that itself begins with "Dir" at column 6 reads as a directory line
        {"Local Dirk.txt TO Remote D:\\Dirk.txt\n", RD_DIR, nullptr, nullptr, 0},
        {"ab\n", RD_SHORT, nullptr, nullptr, 0},
        {"\r\n", RD_SHORT, nullptr, nullptr, 0},
        {"#Remote_BaseDir D:\\\n", RD_SHORT, nullptr, nullptr, 0},
        {"        \n", RD_SHORT, nullptr, nullptr, 0},
        {"Local C:\\x.txt Remote D:\\x.txt\n", RD_BAD, nullptr, nullptr, 0},
        {"Local C:\\x.txtTO Remote D:\\x.txt\n", RD_BAD, nullptr, nullptr, 0},
        {"Local C:\\x TO Remote \n", RD_BAD, nullptr, nullptr, 0},
        {"Local  TO Remote D:\\x\n", RD_BAD, nullptr, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Cleared for each row, so that names split from an earlier line can't satisfy the checks.
        memset(&doitcom, 0, sizeof doitcom);
        strcpy(doitcom.line, c.line);
        EXPECT_EQ(bklist(0), c.rc);
        if (c.rc == RD_FILE) {
            EXPECT_STREQ(doitcom.locname, c.loc);
            EXPECT_STREQ(doitcom.remname, c.rem);
            EXPECT_EQ(doitcom.direction, c.dir);
        }
        EXPECT_STREQ(doitcom.line, c.line);   // the line itself is never altered
    }
}

TEST(EntryLine, PathsBeyondTheRecordAreRefused)
{
    // one character more than each field holds
    std::string loc = "C:\\" + std::string(DLOCNAME - 3, 'a');
    std::string rem = "D:\\" + std::string(DREMNAME - 3, 'b');
    // loc is DLOCNAME characters long and leaves no room for its null; cut to DLOCNAME - 1 it just
    // fits, and rem likewise. Each row stretches one side only, so that each limit is tried by
    // itself.
    struct {
        std::string l, r;
        int rc;
    } cases[] = {
        {loc.substr(0, DLOCNAME - 1), "D:\\x", RD_FILE},
        {"C:\\x", rem.substr(0, DREMNAME - 1), RD_FILE},
        {loc, "D:\\x", RD_LONG},
        {"C:\\x", rem, RD_LONG},
    };
    for (auto &c : cases) {
        std::string line = "Local " + c.l + " TO Remote " + c.r + "\n";
        // The whole line must fit its buffer, both for the strcpy and so that RD_LONG can only
        // come from the field limits.
        ASSERT_LT(line.size(), (size_t)DLINE);
        strcpy(doitcom.line, line.c_str());
        EXPECT_EQ(bklist(0), c.rc) << c.l.size() << " " << c.r.size();
        if (c.rc == RD_FILE) {
            EXPECT_EQ(doitcom.locname, c.l);
            EXPECT_EQ(doitcom.remname, c.r);
        }
    }
}

// A work list in a host file, read back through getrd.
static void openlist(const std::string &text)
{
    // The process id keeps test processes running side by side from writing the same list.
    std::string path = std::string(QM_BINDIR) + "/test_transfer_list." + std::to_string(getpid()) + ".txt";
    // Binary mode carries the line ends to getrd exactly as the test spells them.
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    sendliststrm = fopen(path.c_str(), "rb");
    ASSERT_TRUE(sendliststrm);
}

TEST(WorkList, SkipsLinesThatNameNoFileAndEndsOnce)
{
    openlist("Local Dir C:\\D TO Remote D:\\D\n"
             "\n"
             "Local C:\\D\\a TO Remote D:\\D\\a\n"
             "Local Drive C:\\ TO Remote C:\\\n"
             "Local C:\\b FROM Remote D:\\b\r\n");
    // One call passes over the directory line and the blank line.
    ASSERT_EQ(getrd(), RD_FILE);
    EXPECT_STREQ(doitcom.locname, "C:\\D\\a");
    ASSERT_EQ(getrd(), RD_FILE);
    EXPECT_STREQ(doitcom.remname, "D:\\b");
    EXPECT_EQ(doitcom.direction, 2);
    EXPECT_EQ(getrd(), RD_END);
    // The stream pointer is cleared at the end, and a further call still answers RD_END instead of
    // reading again.
    EXPECT_EQ(sendliststrm, nullptr);
    EXPECT_EQ(getrd(), RD_END);
}

TEST(WorkList, ALongRunOfDirectoryLinesGivesTheTurnBackWithoutAFileLine)
{
    std::string text = "Local C:\\first TO Remote D:\\first\n";
    // Five lines more than RD_MAXSKIP, so a single call can't pass over the whole run.
    for (int i = 0; i < RD_MAXSKIP + 5; i++)
        text += "Local Dir C:\\D TO Remote D:\\D\n";
    text += "Local C:\\next TO Remote D:\\next\n";
    openlist(text);
    ASSERT_EQ(getrd(), RD_FILE);
    EXPECT_EQ(getrd(), RD_DIR);   // the caller must not perform doitcom again
    // The next call goes on where the last one stopped, passes over the remaining directory lines
    // and finds the file.
    ASSERT_EQ(getrd(), RD_FILE);
    EXPECT_STREQ(doitcom.locname, "C:\\next");
    EXPECT_EQ(getrd(), RD_END);
}

TEST(WorkList, AnOverlongLineIsRefusedAndItsTailNotTakenForALine)
{
    std::string tail = " TO Remote D:\\tail\n";
    // The run of x alone is longer than DLINE, so the end of this line is still unread when the
    // buffer is full. That rest must be discarded up to its line end, or the second getrd would
    // return a piece of it instead of the good line.
    std::string longline = "Local C:\\" + std::string(DLINE + 50, 'x') + tail;
    openlist(longline + "Local C:\\ok TO Remote D:\\ok\n");
    EXPECT_EQ(getrd(), RD_LONG);
    ASSERT_EQ(getrd(), RD_FILE);
    EXPECT_STREQ(doitcom.locname, "C:\\ok");
    EXPECT_EQ(getrd(), RD_END);
}

TEST(Dates, UnpackPackAndWireForm)
{
    // Years count from 1980 and seconds in units of two, so 19 is 1999 and 29 is 58 seconds. The
    // expanded form keeps both in these units, which lets a date go through packing and back
    // without loss.
    filestatus fs{};
    // 1999-12-31 23:59:58
    fs.wdate = (uint16_t)((19 << 9) | (12 << 5) | 31);
    fs.wtime = (uint16_t)((23 << 11) | (59 << 5) | 29);
    int16_t d[3], t[3];
    cvtexpdate(&fs, d, t);
    EXPECT_EQ(std::vector<int>(d, d + 3), (std::vector<int>{19, 12, 31}));
    EXPECT_EQ(std::vector<int>(t, t + 3), (std::vector<int>{23, 59, 29}));

    // A directory search delivers the same packed fields in another structure, and must expand to
    // the same values.
    findbuf fb{};
    fb.wdate = fs.wdate;
    fb.wtime = fs.wtime;
    int16_t d2[3], t2[3];
    cvtexpfind(&fb, d2, t2);
    EXPECT_EQ(memcmp(d, d2, sizeof d), 0);
    EXPECT_EQ(memcmp(t, t2, sizeof t), 0);

    filestatus back{};
    back.adate = 0x1234;
    cvtcmpdate(&back, d, t);
    EXPECT_EQ(back.wdate, fs.wdate);
    EXPECT_EQ(back.wtime, fs.wtime);
    EXPECT_EQ(back.adate, 0x1234);   // only the last write is carried

    uint8_t b[12];
    putexpdate(b, d, t);
    // Six 16-bit values, the date before the time, each with its low byte first.
    const uint8_t want[12] = {19, 0, 12, 0, 31, 0, 23, 0, 59, 0, 29, 0};
    EXPECT_EQ(memcmp(b, want, 12), 0);
    int16_t d3[3], t3[3];
    getexpdate(b, d3, t3);
    EXPECT_EQ(memcmp(d, d3, sizeof d), 0);
    EXPECT_EQ(memcmp(t, t3, sizeof t), 0);
}

TEST(Dates, ComparesDateFirstThenTime)
{
    // The year sits above 4 bits of month and 5 of day, the hour above 6 bits of minute and 5 of
    // half seconds.
    auto pack = [](int y, int mo, int da) { return (uint16_t)((y << 9) | (mo << 5) | da); };
    auto packt = [](int h, int mi, int s2) { return (uint16_t)((h << 11) | (mi << 5) | s2); };
    // want is the sign of the packed moment against the expanded one: 1 when the packed one is
    // later. In the fourth row midnight of the 7th beats the last moment of the 6th.
    struct {
        uint16_t wd, wt;
        int16_t d[3], t[3];
        int want;
    } cases[] = {
        {pack(20, 5, 6), packt(10, 20, 15), {20, 5, 6}, {10, 20, 15}, 0},
        {pack(20, 5, 6), packt(10, 20, 16), {20, 5, 6}, {10, 20, 15}, 1},    // one unit later
        {pack(20, 5, 6), packt(10, 20, 14), {20, 5, 6}, {10, 20, 15}, -1},
        {pack(20, 5, 7), packt(0, 0, 0), {20, 5, 6}, {23, 59, 29}, 1},       // the date decides
        {pack(19, 12, 31), packt(23, 59, 29), {20, 1, 1}, {0, 0, 0}, -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(cmpexpdate(c.wd, c.wt, c.d, c.t), c.want);
}

TEST(Pacing, LineRuleRestsBeforeEvery51stLine)
{
    // These counters are globals that other tests in the process also change, so they start from
    // zero here.
    pausecnt = 0;
    xfer_pr.bytesdone = 0;
    totbytesdone = 0;
    std::vector<int> due;
    for (int line = 1; line <= 120; line++)
        if (pacelinedue())
            due.push_back(line);
    // The line that falls due starts a new count without being part of it, so 50 more pass freely
    // and the second pause comes at 102, not 101.
    EXPECT_EQ(due, (std::vector<int>{51, 102}));
}

TEST(Pacing, ByteRuleCountsFromTheLastPause)
{
    totbytesdone = 0;
    // Exactly 2000000 bytes is not yet due; it takes one more. The pause at 2100000 becomes the
    // new starting point, so 4100000 is again just at the limit and 4100001 past it.
    struct {
        int32_t bytesdone;
        int due;
    } steps[] = {
        {1999999, 0}, {2000000, 0}, {2100000, 1}, {4100000, 0}, {4100001, 1},
    };
    for (auto &s : steps) {
        xfer_pr.bytesdone = s.bytesdone;
        EXPECT_EQ(pacebytesdue(), s.due) << s.bytesdone;
    }
    // a pause of the line rule takes the byte count along
    pausecnt = PACE_LINES;
    xfer_pr.bytesdone = 5000000;
    // This pause moves the starting point to 5000000, which puts 7000000 exactly at the limit.
    // Measured from the last byte pause at 4100001 it would be due.
    EXPECT_EQ(pacelinedue(), 1);
    xfer_pr.bytesdone = 7000000;
    EXPECT_EQ(pacebytesdue(), 0);
    // unsigned: a count that went past 2^31 still measures the distance
    totbytesdone = 0x7FFFFFF0u;
    // As a signed number this count is negative; the unsigned difference is still 2000001, one
    // past the limit.
    xfer_pr.bytesdone = (int32_t)(0x7FFFFFF0u + 2000001u);
    EXPECT_EQ(pacebytesdue(), 1);
}

TEST(Queue, GroupLoadAgreesWithTheTargetOnCompression)
{
    // The first row has all that compression needs. Each later row changes one input, and that
    // alone turns it off.
    struct {
        int machine, cmpflag, lbcomp, ours, want;
    } cases[] = {
        {1, 10, 1, 1, 1}, {1, 20, 1, 1, 0}, {51, 10, 1, 1, 0}, {1, 10, 0, 1, 0},
        // zstd chunks only for a Target of ours
        {1, 10, 1, 0, 0},
    };
    // outlbuf picks the slot of the lb arrays that loadgroup copies into tsendparms. A slot other
    // than 0 shows that the index is really used.
    outlbuf = 7;
    strcpy(lbufarr[7], "C:\\QM\\ZQLIST7.DAT");
    lbcopytype[7] = 2;
    lbpktsize[7] = 8;
    lbturbomode[7] = 1;
    lbdoaverify[7] = 1;
    for (auto &c : cases) {
        remmachinetype = c.machine;
        remcompressflag = c.cmpflag;
        lbdocompress[7] = c.lbcomp;
        xpeer = c.ours;
        // The feature is granted and withdrawn together with xpeer, as it would be for a Target
        // that is not ours.
        xfeat = c.ours ? XF_ZSTD : 0;
        loadgroup();
        EXPECT_EQ(tsendparms.docompress, c.want) << c.machine << " " << c.cmpflag << " " << c.ours;
        EXPECT_STREQ(tsendparms.listname, "C:\\QM\\ZQLIST7.DAT");
        EXPECT_EQ(tsendparms.copytype, 2);
        EXPECT_EQ(tsendparms.pktsize, 8);
        EXPECT_EQ(tsendparms.turbomode, 1);
        EXPECT_EQ(tsendparms.doaverify, 1);
    }
    // The link state is global, so it is put back for the tests that follow in this process.
    remmachinetype = 0;
    remcompressflag = 0;
    xforget();
}

// The estimate of the time left, fed the chunk times of a file whose halves move at
// the two rates seen on the line (text that compresses well, then random data), in
// either order, with some jitter in every chunk's time. At three quarters of the file
// the estimate is within a fifth of the time that really remained; a whole-run
// average is not.
TEST(Progress, EstimateFollowsTheRecentRate)
{
    // 400 chunks of 5120 bytes make 2048000 bytes; the last quarter, 512000 bytes, takes about 90
    // s at 5700 bytes/s and about 25 s at 20611.
    const double chunk = 5120, chunks = 400;
    struct {
        const char *what;
        double first, second;   // bytes/s of each half
    } cases[] = {
        {"compressible, then random", 20611, 5700},
        {"random, then compressible", 5700, 20611},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ratewin w;
        rateclear(&w);
        double t = 0, moved = 0, left = -1, truth = 0;
        for (int i = 0; i < chunks; i++) {
            double rate = i < chunks / 2 ? c.first : c.second;
            // The remainder runs from 0 to 20, so the factor runs from 0.9 to 1.1. 7919 shares no
            // divisor with 21, so any 21 chunks in a row take each value once and average 1. The
            // jitter is the same on every run.
            double jitter = 1 + 0.1 * ((i * 7919) % 21 - 10) / 10.0;
            t += chunk / rate * jitter;
            moved += chunk;
            // Both values are running totals, not the time and size of this chunk.
            rateadd(&w, t, moved);
            if (i + 1 == chunks * 3 / 4)
                left = rateleft(&w, chunk * chunks - moved);
            // Only the chunks after the estimate count, jitter included: this is the time that the
            // estimate had to foretell.
            if (i + 1 > chunks * 3 / 4)
                truth += chunk / rate * jitter;
        }
        // left is still -1 if no estimate was made.
        ASSERT_GT(left, 0);
        EXPECT_NEAR(left, truth, truth * 0.2);
        // t covers the whole file by now; less truth it is the time of the first three quarters.
        double average = (chunk * chunks * 3 / 4) / (t - truth);
        // In the first case the average is about 11000 bytes/s and foretells some 47 s where 90
        // remained.
        EXPECT_GT(std::abs((chunk * chunks / 4) / average - truth), truth * 0.2)
            << "the case does not tell a whole-run average from a recent rate";
    }
}

TEST(Progress, NoEstimateBeforeASecondOfData)
{
    ratewin w;
    rateclear(&w);
    EXPECT_EQ(rateleft(&w, 1000), -1);
    rateadd(&w, 0, 0);
    // Two samples, but only half a second between them.
    rateadd(&w, 0.5, 5000);
    EXPECT_EQ(rateleft(&w, 1000), -1);
    rateadd(&w, 1.0, 10000);
    // Exactly one second is enough: 10000 bytes/s leaves 0.1 s for 1000 bytes.
    EXPECT_NEAR(rateleft(&w, 1000), 0.1, 1e-9);
}

}  // namespace

namespace {

// The progress line fits the width it is given: whole fields go from the right, then
// the file's name is cut in its middle; a note takes the place of the rate.
TEST(ProgressLine, FitsItsWidthDroppingWholeFields)
{
    xferrec r{};
    snprintf(r.curfile, sizeof r.curfile, "%s", "quarterly_report_of_the_north_office.txt");
    r.cursize = 1000;
    r.curdone = 500;
    r.filesdone = 3;
    r.totfiles = 7;
    r.bytesdone = 1500;
    r.totbytes = 9000;
    const std::string name = r.curfile;
    r.bytesleft = 7500;
    const std::string fields = " 50% | files 3/7 | 1500/9000 bytes";
    const std::string rate = " | -- B/s | --:-- left";
    struct {
        size_t width;
        std::string want;
    } cases[] = {
        {200, name + fields + rate},
        {79, "quarterly_...office.txt" + fields + rate},
        {59, "quarterly_r..._office.txt" + fields},
        {40, "quarterly_..._office.txt 50% | files 3/7"},
        {24, "quarterl...ffice.txt 50%"},
        {8, "quar 50%"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.width);
        std::string line = progressline(&r, c.width);
        EXPECT_LE(line.size(), c.width);
        EXPECT_EQ(line, c.want.substr(0, c.width));
    }
    snprintf(progressnote, sizeof progressnote, "%s", "no answer from the Target for 7 s; retrying");
    EXPECT_EQ(progressline(&r, 120), name + fields + " | no answer from the Target for 7 s; retrying");
    EXPECT_EQ(progressline(&r, 79), "quarter...ice.txt 50% | files 3/7 | no answer from the Target for 7 s; retrying");
    progressnote[0] = 0;
    EXPECT_EQ(progressline(&r, 120), name + fields + rate);
    r.bytesleft = 0;
    EXPECT_EQ(progressline(&r, 120), name + fields + " | -- B/s");
}

}  // namespace
