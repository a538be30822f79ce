// The wire records of a transfer: fixed offsets, round trips, short and hostile input.
#include <gtest/gtest.h>

#include <cstring>

#include "link/link.h"
#include "common/records.h"

// Checks the two transfer records byte by byte and then through their decoders. The offset tests
// encode into a buffer filled with 0xEE and decode into a struct filled with 0x11, so a field that
// either side skips shows up as junk. Later tests shorten the input or leave out the terminating
// NUL, and the last one works on the global progress record.
static sendparms sampleparms()
{
    sendparms t{};
    strcpy(t.listname, "C:\\QM\\ZQLIST0.DAT");
    t.copytype = 2;
    t.copyeas = 1;
    t.copysubdirs = 0;
    t.idletime = 7;
    t.docompress = 1;
    t.pktsize = 8;
    t.autoretry = 3;
    t.doaverify = 2;
    t.turbomode = -1;
    return t;
}

TEST(records, parameter_record_fields_sit_at_their_offsets)
{
    sendparms t = sampleparms();
    uint8_t b[TSP_BYTES];
    memset(b, 0xEE, sizeof b);
    tspencode(&t, b);
    EXPECT_EQ(get32(b), 0u);   // reserved
    EXPECT_STREQ((const char *)b + 4, "C:\\QM\\ZQLIST0.DAT");
    // The name is 17 characters long, so its NUL and the unused rest run from offset 21 to 727.
    // All of it must be zero, or old buffer contents would go out on the wire.
    for (int i = 4 + 17; i < 728; i++)
        ASSERT_EQ(b[i], 0) << "listname tail at " << i;
    // Nine 32-bit fields follow the name without gaps, from 728 to 728 + 8 * 4 = 760. The -1 shows
    // that the sign survives.
    struct {
        int off;
        int32_t v;
    } want[] = {{728, 2}, {732, 1}, {736, 0}, {740, 7}, {744, 1},
                {748, 8}, {752, 3}, {756, 2}, {760, -1}};
    for (auto &w : want)
        EXPECT_EQ((int32_t)get32(b + w.off), w.v) << "offset " << w.off;

    sendparms back;
    memset(&back, 0x11, sizeof back);
    tspdecode(b, TSP_BYTES, &back);
    EXPECT_STREQ(back.listname, t.listname);
    EXPECT_EQ(back.copytype, 2);
    EXPECT_EQ(back.pktsize, 8);
    EXPECT_EQ(back.doaverify, 2);
    EXPECT_EQ(back.turbomode, -1);
}

TEST(records, progress_record_fields_sit_at_their_offsets)
{
    xferrec x{};
    x.filesdone = 1;
    x.filesleft = 2;
    x.totfiles = 3;
    x.bytesdone = 40000;
    x.bytesleft = 5;
    x.totbytes = 0x7FFFFFFF;
    strcpy(x.curfile, "REPORT.TXT");
    x.errcnt = 9;
    x.rcvflag = 1;
    x.curdone = 10;
    x.curleft = 11;
    x.cursize = 21;
    uint8_t b[XFER_BYTES];
    memset(b, 0xEE, sizeof b);
    xferencode(&x, b);
    // The jump from 20 to 280 is the file name, which starts at 24. The last three words were
    // never given a value, yet must be written as zero over the fill.
    struct {
        int off;
        int32_t v;
    } want[] = {{0, 1},   {4, 2},   {8, 3},    {12, 40000}, {16, 5},   {20, 0x7FFFFFFF},
                {280, 9}, {284, 1}, {288, 10}, {292, 11},   {296, 21}, {300, 0},
                {304, 0}, {308, 0}};
    for (auto &w : want)
        EXPECT_EQ((int32_t)get32(b + w.off), w.v) << "offset " << w.off;
    EXPECT_STREQ((const char *)b + 24, "REPORT.TXT");

    xferrec back;
    memset(&back, 0x11, sizeof back);
    xferdecode(b, XFER_BYTES, &back);
    EXPECT_EQ(back.totbytes, 0x7FFFFFFF);
    EXPECT_STREQ(back.curfile, "REPORT.TXT");
    EXPECT_EQ(back.errcnt, 9);
    EXPECT_EQ(back.cursize, 21);
}

TEST(records, short_input_reads_missing_fields_as_zero)
{
    sendparms t = sampleparms();
    uint8_t b[TSP_BYTES];
    tspencode(&t, b);
    sendparms back;
    memset(&back, 0x11, sizeof back);
    // The buffer still holds idletime 7 at offset 740, so reading 0 proves that the decoder goes
    // by the length it is given.
    tspdecode(b, 740, &back);   // up to copysubdirs
    EXPECT_EQ(back.copytype, 2);
    EXPECT_EQ(back.copysubdirs, 0);
    EXPECT_EQ(back.idletime, 0);
    EXPECT_EQ(back.turbomode, 0);

    xferrec x{};
    x.errcnt = 5;
    x.cursize = 6;
    uint8_t xb[XFER_BYTES];
    xferencode(&x, xb);
    xferrec xback;
    memset(&xback, 0x11, sizeof xback);
    // 284 bytes end just behind errcnt at 280; cursize, at 296, is cut off.
    xferdecode(xb, 284, &xback);
    EXPECT_EQ(xback.errcnt, 5);
    EXPECT_EQ(xback.cursize, 0);
    // With no input at all, even the errcnt of 5 from the previous decode must be replaced by
    // zero.
    xferdecode(xb, 0, &xback);
    EXPECT_EQ(xback.errcnt, 0);
    EXPECT_STREQ(xback.curfile, "");
}

TEST(records, texts_without_a_nul_stay_inside_their_field)
{
    uint8_t b[TSP_BYTES];
    // No byte is zero, so the decoder has to end the text itself, giving up the field's last byte
    // for the NUL.
    memset(b, 'A', sizeof b);
    sendparms t;
    tspdecode(b, TSP_BYTES, &t);
    EXPECT_EQ(strlen(t.listname), (size_t)LISTNAME_LEN - 1);

    uint8_t xb[XFER_BYTES];
    memset(xb, 'B', sizeof xb);
    xferrec x;
    xferdecode(xb, XFER_BYTES, &x);
    EXPECT_EQ(strlen(x.curfile), (size_t)CURFILE_LEN - 1);

    // An unterminated name in memory is cut, never run past its field.
    xferrec y{};
    memset(y.curfile, 'C', sizeof y.curfile);
    y.errcnt = 3;
    xferencode(&y, xb);
    EXPECT_EQ(xb[24 + CURFILE_LEN - 1], 0);
    // errcnt sits right behind the name and would be damaged if the copy ran on.
    EXPECT_EQ(get32(xb + 280), 3u);
}

TEST(records, initxfer_clears_all_but_the_error_count)
{
    // xfer_pr is global and keeps its values between transfers. The fields checked below start out
    // nonzero, so that clearing them can be seen.
    xfer_pr.filesdone = 4;
    xfer_pr.totbytes = 99;
    strcpy(xfer_pr.curfile, "X");
    xfer_pr.rcvflag = 1;
    xfer_pr.cursize = 8;
    xfer_pr.errcnt = 2;
    initxfer();
    EXPECT_EQ(xfer_pr.filesdone, 0);
    EXPECT_EQ(xfer_pr.totbytes, 0);
    EXPECT_STREQ(xfer_pr.curfile, "");
    EXPECT_EQ(xfer_pr.rcvflag, 0);
    EXPECT_EQ(xfer_pr.cursize, 0);
    // The error count outlives the reset, so callers that need it at zero must clear it
    // themselves.
    EXPECT_EQ(xfer_pr.errcnt, 2);
}
