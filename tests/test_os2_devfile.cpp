// Files through dosopen: the OS/2 open actions, read-only, and the handle table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "harness/harness.h"
#include "os2/os2.h"

// Opens, writes, reads and deletes files on a machine's C: drive through the handle calls and
// checks the outcome from the host side. machine() has to run first, because it creates the
// machine and makes it current. hostput and hostfile then prepare and inspect files under drivec
// with plain stdio, so a verdict on a file's content does not rest on the calls being tested.
enum {
    NEWFILE = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
    RW = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE,
};

static void machine(hmach *m)
{
    ASSERT_EQ(hmachine(m, "m"), 0);
    ASSERT_EQ(hbecome(m), 0);
    osinit();
}

static std::string hostfile(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    // A text of its own for an absent file keeps it apart from an empty one, which gives "".
    if (!f)
        return "(missing)";
    char buf[256];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    return std::string(buf, n);
}

static void hostput(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs(text.c_str(), f);
    fclose(f);
}

TEST(DosOpenFile, LongNameProbeCreatesOnlyANewFile)
{
    hmach m;
    machine(&m);
    const char *probe = "C:\\xxxxxxxxxx.xxxx.xxx";
    int h;
    ASSERT_EQ(dosopen(probe, &h, NEWFILE, RW), NO_ERROR);
    ASSERT_EQ(dosclose(h), NO_ERROR);
    EXPECT_EQ(hostfile(m.drivec + "/xxxxxxxxxx.xxxx.xxx"), "");
    // Preset to -1 to show that a refused open hands out no handle.
    int h2 = -1;
    EXPECT_EQ(dosopen(probe, &h2, NEWFILE, RW), ERROR_OPEN_FAILED) << "it exists now";
    EXPECT_EQ(h2, -1);
    EXPECT_EQ(dosdelete(probe), NO_ERROR);
    struct stat st;
    EXPECT_NE(lstat((m.drivec + "/xxxxxxxxxx.xxxx.xxx").c_str(), &st), 0);
}

TEST(DosOpenFile, OpenActionsOnExistingAndMissingFiles)
{
    hmach m;
    machine(&m);
    // The last row asks for read access only and is still denied, since replacing would empty a
    // file marked read-only.
    struct {
        const char *what;
        bool exists, readonly;
        unsigned flags, mode;
        int rc;
        const char *after;    // the file's content afterwards
    } cases[] = {
        {"open existing", true, false, OPEN_ACTION_OPEN_IF_EXISTS, RW, NO_ERROR, "old"},
        {"replace existing", true, false, OPEN_ACTION_REPLACE_IF_EXISTS, RW, NO_ERROR, ""},
        {"fail if exists", true, false, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
         RW, ERROR_OPEN_FAILED, "old"},
        {"missing, fail if new", false, false, OPEN_ACTION_OPEN_IF_EXISTS, RW, ERROR_OPEN_FAILED,
         "(missing)"},
        {"missing, create", false, false, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
         RW, NO_ERROR, ""},
        {"read-only, read", true, true, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY,
         NO_ERROR, "old"},
        {"read-only, write", true, true, OPEN_ACTION_OPEN_IF_EXISTS, RW, ERROR_ACCESS_DENIED,
         "old"},
        {"read-only, replace", true, true, OPEN_ACTION_REPLACE_IF_EXISTS, OPEN_ACCESS_READONLY,
         ERROR_ACCESS_DENIED, "old"},
    };
    std::string host = m.drivec + "/DATA.TXT";
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        chmod(host.c_str(), 0644);
        // Clears what the row before left, so each row starts without the file; on the first pass
        // there may be nothing to remove.
        unlink(host.c_str());
        if (c.exists)
            hostput(host, "old");
        if (c.readonly)
            chmod(host.c_str(), 0444);
        int h = -1;
        EXPECT_EQ(dosopen("C:\\DATA.TXT", &h, c.flags, c.mode), c.rc);
        // A handle is closed only if one was given, before the content is looked at from the host.
        if (h != -1) {
            EXPECT_EQ(dosclose(h), NO_ERROR);
        }
        EXPECT_EQ(hostfile(host), c.after);
    }
    int h;
    EXPECT_EQ(dosopen("C:\\", &h, OPEN_ACTION_OPEN_IF_EXISTS, RW), ERROR_ACCESS_DENIED)
        << "a directory is no file";
}

TEST(DosOpenFile, WrittenBytesReadBackAndClosedHandlesAreRefused)
{
    hmach m;
    machine(&m);
    int h;
    ASSERT_EQ(dosopen("C:\\NOTE", &h, NEWFILE, RW), NO_ERROR);
    size_t n;
    ASSERT_EQ(doswrite(h, "hello", 5, &n), NO_ERROR);
    EXPECT_EQ(n, 5u);
    ASSERT_EQ(dosclose(h), NO_ERROR);
    EXPECT_EQ(dosclose(h), ERROR_INVALID_HANDLE);
    // With no buffer and nothing to read, the closed handle is the reason left for refusing the
    // call.
    EXPECT_EQ(dosread(h, nullptr, 0, &n), ERROR_INVALID_HANDLE);
    // The file was created as NOTE; opening it in lower case shows that names match regardless of
    // case.
    ASSERT_EQ(dosopen("c:\\note", &h, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY),
              NO_ERROR);
    char buf[16] = {};
    // Sixteen bytes are asked for and five exist: reaching the end of the file is a short count,
    // not an error.
    ASSERT_EQ(dosread(h, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_EQ(std::string(buf, n), "hello");
    EXPECT_EQ(dosdevioctl(h, 1, 0x73, nullptr, 0, buf, 11, &n), ERROR_INVALID_PARAMETER)
        << "a file takes no serial controls";
    dosclose(h);
}
