// Rules of the Target's handlers that are easiest to get wrong: the name a kept copy
// waits under, the hidden work-list names, drive letters, directory names, the
// date comparison of the newer rule and the shortening of long console lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/common.h"
#include "os2/os2.h"
#include "os2fresh.h"
#include "startup/startup.h"
#include "target/target.h"

namespace {

TEST(keptname, sits_beside_the_file_behind_a_full_stop)
{
    struct {
        const char *path;
        int rc;
        const char *want;
    } cases[] = {
        {"C:\\A\\B.TXT", 0, "C:\\A\\.B.TXT.qmpart"},
        {"C:\\B", 0, "C:\\.B.qmpart"},
        {"B.TXT", 0, ".B.TXT.qmpart"},
        {"D:X.Y", 0, "D:.X.Y.qmpart"},
        {"C:/A/B", 0, "C:/A/.B.qmpart"},
        {"C:\\A\\", 1, nullptr},
        {"", 1, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        char out[NAMEBUF] = "unchanged";
        EXPECT_EQ(keptname(c.path, out, sizeof out), c.rc);
        if (c.want) {
            EXPECT_STREQ(out, c.want);
        }
    }
}

TEST(keptname, a_long_name_is_shortened_to_the_path_limit)
{
    char out[NAMEBUF];
    std::string dir = "C:\\" + std::string(200, 'D') + "\\";
    std::string path = dir + std::string(55, 'N');
    ASSERT_EQ(keptname(path.c_str(), out, sizeof out), 0);
    EXPECT_EQ(strlen(out), (size_t)OSPATHMAX);
    EXPECT_EQ(std::string(out).substr(0, dir.size() + 1), dir + ".");
    EXPECT_EQ(std::string(out).substr(strlen(out) - 7), ".qmpart");

    // A name alone too long for the host's 255-byte limit.
    std::string one = std::string(250, 'N');
    ASSERT_EQ(keptname(one.c_str(), out, sizeof out), 0);
    EXPECT_LE(strlen(out), 255u);

    // No room left even for a one-character name.
    std::string deep = "C:\\" + std::string(250, 'D') + "\\X";
    EXPECT_EQ(keptname(deep.c_str(), out, sizeof out), 1);
    char small[8];
    EXPECT_EQ(keptname("C:\\ABC", small, sizeof small), 1);
}

TEST(worklists, only_the_exact_list_names_in_basedir_are_hidden)
{
    // chknodisp measures against the global basedir, set here without a trailing backslash and
    // further down to a root with one. Case does not matter, as the temprem.lst row shows.
    strcpy(basedir, "C:\\QM");
    struct {
        const char *path;
        int hidden;
    } cases[] = {
        {"C:\\QM\\ALLFILES.LST", 1},
        {"C:\\QM\\TREMDIRS.LST", 1},
        {"c:\\qm\\templist.lst", 0},
        {"c:\\qm\\temprem.lst", 1},
        {"C:\\QM\\ALLFILES.LST.BAK", 0},
        {"C:\\OTHER\\ALLFILES.LST", 0},
        {"C:\\QM\\ZQLIST0.DAT", 0},
        {"ALLFILES.LST", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(chknodisp(c.path), c.hidden);
    }
    // At a root the lists are named with one backslash or, as basefile makes them, two.
    strcpy(basedir, "C:\\");
    EXPECT_EQ(chknodisp("C:\\ALLFILES.LST"), 1);
    EXPECT_EQ(chknodisp("C:\\\\ALLFILES.LST"), 1);
    // The path begins with basedir, but the list is not directly in it; a plain prefix test would
    // hide it wrongly.
    EXPECT_EQ(chknodisp("C:\\SUB\\ALLFILES.LST"), 0);
}

TEST(drives, a_drive_number_comes_from_the_first_letter_only)
{
    // The number is the letter's place in the alphabet in either case, and the colon may be
    // absent. A digit, an empty text or a bracket in front gives -1, since later characters are
    // not searched for a letter.
    struct {
        const char *text;
        int want;
    } cases[] = {{"A:", 1}, {"c", 3}, {"e:\\x", 5}, {"Z", 26}, {"5:", -1}, {"", -1}, {"[C:]", -1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(getdrnum(c.text), c.want);
    }
}

TEST(directories, keep_their_case_behind_a_full_stop_and_blank)
{
    char out[NAMEBUF];
    tweakdir("c:\\Projects\\src", out, sizeof out);
    EXPECT_STREQ(out, "c:\\Projects\\src. ");
    char small[6];
    tweakdir("abcdefgh", small, sizeof small);
    EXPECT_STREQ(small, "abc. ");
}

TEST(newer, only_a_strictly_later_write_is_newer)
{
    filestatus fs{};
    // 1999-12-31 23:59:58
    fs.wdate = (uint16_t)((19 << 9) | (12 << 5) | 31);
    // Seconds are stored halved, so 29 means 58.
    fs.wtime = (uint16_t)((23 << 11) | (59 << 5) | 29);
    // The result is 0 when the write in fs is strictly later than the given moment, otherwise 1,
    // the same moment included. The fourth row gives 1 on its date alone, though its time is zero.
    struct {
        int16_t date[3], time[3];
        int want;
    } cases[] = {
        {{19, 12, 31}, {23, 59, 29}, 1},   // the same moment
        {{19, 12, 31}, {23, 59, 28}, 0},   // two seconds earlier
        {{19, 12, 30}, {23, 59, 29}, 0},
        {{20, 1, 1}, {0, 0, 0}, 1},
        {{19, 12, 31}, {23, 59, 30}, 1},
        {{0, 0, 0}, {0, 0, 0}, 0},
    };
    for (auto &c : cases) {
        // The label is the date as one number, 191231 for the first row. The time is not in it, so
        // rows that differ only in time share a label.
        SCOPED_TRACE(c.date[0] * 10000 + c.date[1] * 100 + c.date[2]);
        EXPECT_EQ(rechkfiledate(&fs, c.date, c.time), c.want);
    }
}

TEST(console, a_line_too_long_for_the_buffer_keeps_both_ends_of_the_path)
{
    std::string path = "C:\\HEAD" + std::string(600, 'x') + "\\TAIL.TXT";
    testing::internal::CaptureStdout();
    saypath("Receiving file ", path.c_str());
    saypath("Receiving file ", "C:\\SHORT.TXT");
    std::string out = testing::internal::GetCapturedStdout();
    size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string first = out.substr(0, nl);
    EXPECT_LT(first.size(), (size_t)MSGBUF);
    EXPECT_EQ(first.rfind("Receiving file C:\\HEAD", 0), 0u);
    EXPECT_NE(first.find("..."), std::string::npos);
    // The last 9 characters are exactly \TAIL.TXT.
    EXPECT_EQ(first.substr(first.size() - 9), "\\TAIL.TXT");
    // A path that fits is printed unchanged, and the long line before it left no stray text or
    // second line end.
    EXPECT_EQ(out.substr(nl + 1), "Receiving file C:\\SHORT.TXT\n");
}

TEST(curdir, locwpath_has_no_trailing_backslash_below_the_root)
{
    freshmachine();
    ASSERT_EQ(domkdir("C:\\Work"), 0);
    ASSERT_EQ(docd("C:\\WORK"), 0);
    EXPECT_STREQ(locwpath, "C:\\Work") << "the case on disk";
    EXPECT_STREQ(locwdrivenam, "C:\\");
    EXPECT_EQ(docd("C:\\NOSUCH"), 1);
    EXPECT_STREQ(locwpath, "C:\\Work");
    ASSERT_EQ(docd("\\"), 0);
    EXPECT_STREQ(locwpath, "C:\\");
    EXPECT_EQ(dodrive("5:"), 1);
    EXPECT_EQ(dodrive("q:"), 1) << "an unmapped drive";
    EXPECT_EQ(locwdrivenum, 3);
}

}   // namespace
