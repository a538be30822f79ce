// A directory of the Target's drive swapped, again and again, with a link to a folder
// outside the drive while a Source works below it: every operation acts inside the
// drive or fails, the folder outside stays exactly as it was, and nothing of it is
// read.
#include "test_target_env.h"

#include <atomic>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/xattr.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

enum { OUTSIDESIZE = 4321 };   // the size of the outside folder's r.txt

// Everything of a tree that an operation could change: kind, mode, bytes, last
// write and extended attributes of each entry, by relative path.
std::map<std::string, std::string> snapshot(const std::string &root)
{
    std::map<std::string, std::string> out;
    for (auto &e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        std::string path = e.path().string();
        if (lstat(path.c_str(), &st) != 0)
            continue;
        char head[96];
        snprintf(head, sizeof head, "mode %o mtime %lld.%09ld ", (unsigned)st.st_mode,
                 (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        std::string v = head;
        if (S_ISREG(st.st_mode))
            v += "bytes " + hostget(path);
        char names[4096];
        ssize_t n = llistxattr(path.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < n; at += (ssize_t)strlen(names + at) + 1) {
            char val[4096];
            ssize_t m = lgetxattr(path.c_str(), names + at, val, sizeof val);
            v += std::string(" ") + (names + at) + "=" + std::string(val, m > 0 ? (size_t)m : 0);
        }
        out[fs::relative(e.path(), root).string()] = v;
    }
    return out;
}

// The same names inside the drive and outside it, so that an operation led outside
// would meet a file to truncate, overwrite, delete, re-date or re-mark.
void layout(const std::string &dir, const std::string &what)
{
    fs::create_directories(dir + "/S");
    for (int n = 0; n < 10; n++)
        for (const char *sub : {"", "S/"})
            for (const char *f : {"f", "g", "h", "e"})
                hostput(dir + "/" + sub + f + std::to_string(n) + ".txt", what + " " + f + std::to_string(n));
    // a file read below: its size tells which of the two was read
    for (const char *sub : {"", "S/"})
        hostput(dir + "/" + sub + "r.txt", std::string(what == "inside" ? 10 : OUTSIDESIZE, 'r'));
}

void prep(tpair &p)
{
    layout(tpath(p, "DEST/WORK"), "inside");
    layout(p.tm.prefix + "/outside", "outside");
    fs::create_directory_symlink(p.tm.prefix + "/outside", tpath(p, "DEST/LNK"));
}

class race : public withtarget {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tstart(p, prep)) << tconsole(p);
    }
};

// The operations of one round, on names below C:\DEST\WORK (or its S): 0 when the
// Target acknowledged. *leaked is set when an answer shows the outside folder.
int operate(const tpair &p, int i, int *leaked)
{
    std::string n = std::to_string(i % 10);
    std::string dir = (i / 10) % 2 ? "C:\\DEST\\WORK\\S\\" : "C:\\DEST\\WORK\\";
    switch (i % 9) {
    case 0: {
        std::string path = dir + "f" + n + ".txt";
        if (loacksendfilestart(path.c_str()) != 0)
            return 1;
        std::string bytes = "sent by the Source " + std::to_string(i);
        tcmd(LO_SENDFILEPKT, (int)bytes.size(), bytes.data(), (int)bytes.size());
        uint8_t b[4];
        uint32_t sum = 0;
        for (unsigned char c : bytes)
            sum += c;
        put32(b, sum & 0xFFFF);
        int bad = tcmd(LO_SENDENDBUF, 0, b, 4).cmd != PK_ACK;
        return bad | (tcmd(LO_SENDENDFILE, 0, nullptr, 0).cmd != PK_ACK);
    }
    case 1:
        return tpathcmd(LO_MKZEROFILE, dir + "f" + n + ".txt").cmd != PK_ACK;
    case 2:
        return tpathcmd(LO_DELFILE, dir + "g" + n + ".txt").cmd != PK_ACK;
    case 3:
        return tpathcmd(LO_MKDIR, dir + "D" + n).cmd != PK_ACK;
    case 4: {
        uint8_t s[4 + 64];
        put32(s, (i / 8) % 2 ? FILE_READONLY | FILE_HIDDEN : FILE_ARCHIVED);
        std::string path = dir + "h" + n + ".txt";
        strcpy((char *)s + 4, path.c_str());
        return tcmd(LO_SETATTR, 0, s, 4 + (int)path.size()).cmd != PK_ACK;
    }
    case 5: {
        uint8_t x[16 + 64];
        put32(x, FILE_SYSTEM | FILE_ARCHIVED);
        int16_t date[3] = {19, 12, 31}, time[3] = {23, 59, 29};
        putexpdate(x + 4, date, time);
        std::string path = dir + "h" + n + ".txt";
        strcpy((char *)x + 16, path.c_str());
        return tcmd(LO_SENDXDATE, 1, x, 16 + (int)path.size()).cmd != PK_ACK;
    }
    case 6:
        // joined by eautil, which resolves the name through the same layer
        return tstripsendeas("C:\\EA.TXT", (dir + "e" + n + ".txt").c_str());
    case 7:
        return tpathcmd(LO_RMDIR, dir + "D" + n).cmd != PK_ACK;
    default: {
        Packet a = tpathcmd(LO_GETFILESIZE, dir + "r.txt");
        if (a.datalen >= 4 && get32(a.data) == OUTSIDESIZE)
            *leaked = 1;
        return a.cmd != PK_ACK;
    }
    }
}

}  // namespace

TEST_F(race, a_directory_swapped_for_a_link_outside_never_leads_an_operation_out)
{
    std::string outside = p.tm.prefix + "/outside";
    auto before = snapshot(outside);
    hostput(spath(p, "EA.TXT"), "carries attributes");
    ASSERT_EQ(setxattr(spath(p, "EA.TXT").c_str(), "user.NOTE", "joined", 6, 0), 0);

    std::atomic<int> stop{0};
    std::atomic<long> swaps{0};
    std::string work = tpath(p, "DEST/WORK"), lnk = tpath(p, "DEST/LNK");
    std::thread swapper([&] {
        while (!stop)
            if (renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, lnk.c_str(), RENAME_EXCHANGE) == 0)
                swaps++;
    });
    int done = 0, leaked = 0;
    const int rounds = 360;
    for (int i = 0; i < rounds; i++)
        done += operate(p, i, &leaked) == 0;
    stop = 1;
    swapper.join();

    EXPECT_GT(swaps.load(), 1000);
    // with the directory in place about half the time, a good share got through
    EXPECT_GT(done, rounds / 10) << tconsole(p);
    EXPECT_EQ(snapshot(outside), before);
    EXPECT_EQ(leaked, 0) << "a size of the outside folder was answered";
    EXPECT_EQ(hwaitexit(p.tgt, 0), -1) << "the Target ended\n" << tconsole(p);
}
