// The jobs: the group queue, batch files, the retry of an aborted group and the
// partition copy, each turned into a queued group file.
#include "test_lists_env.h"

#include <sys/wait.h>

#include <cstring>

#include "common/common.h"
#include "jobs/jobs.h"
#include "link/link.h"
#include "lists/lists.h"
#include "target/target.h"

namespace {

// The group file the last closed group was written to.
std::string lastgroup()
{
    // inlbuf is the slot the next group will take, so the last one lies just before it. Adding
    // QSLOTS first keeps the index from going negative: with 100 slots and inlbuf at 0, the result
    // is 99.
    return lbufarr[(inlbuf + QSLOTS - 1) % QSLOTS];
}

// Makes dir (an OS/2 path on C:) the current directory, as a user starting there.
void startin(const std::string &dir)
{
    // Drives count from 1 for A, so "C:\\..." gives 3. The letter must be a capital.
    ASSERT_EQ(dossetdefaultdisk(dir[0] - 'A' + 1), 0);
    ASSERT_EQ(dossetcurrentdir(dir.c_str()), 0);
}

struct ending {
    // A child killed by a signal also counts as -1.
    int status;        // exit status, or -1 when the job returned
    std::string out;   // what it printed
};

// Runs a job that may end the program in a child, capturing its standard output.
template <class F> ending runjob(F fn)
{
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    // Text still buffered here would be copied into the child by fork and turn up in the captured
    // output.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        fn();
        // _exit doesn't flush stdio, so the job's last output would be lost without this.
        std::fflush(stdout);
        // 99 marks a job that came back by itself, so no job run here may use it as its own exit
        // status. _exit also keeps the child from running the test program's exit handlers.
        _exit(99);
    }
    // The parent has to give up its own writing end, or the read below would never see the end of
    // the pipe.
    close(p[1]);
    ending e;
    char buf[256];
    ssize_t n;
    // The pipe is drained before the wait: a child that filled it would block in its write and
    // never end.
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        e.out.append(buf, n);
    close(p[0]);
    int st;
    waitpid(pid, &st, 0);
    e.status = WIFEXITED(st) && WEXITSTATUS(st) != 99 ? WEXITSTATUS(st) : -1;
    return e;
}

TEST(queue, groupcarriestheconfiguredoptions)
{
    freshbase("QUEUE");
    config saved = myconfig;
    // Each option gets a value of its own, so two that were swapped on the way into the slot would
    // be noticed.
    myconfig.copytype = 2;
    myconfig.copyeas = 3;
    myconfig.copysubdirs = 4;
    myconfig.idletime = 5;
    myconfig.docompress = 6;
    myconfig.pktsize = 7;
    myconfig.autoretry = 8;
    myconfig.doaverify = 9;
    myconfig.turbomode = 10;
    // The last two columns are what the slot should hold. Machine 1 turns the attributes from 3 to
    // 0, while machine 51 or flag 20 turns compression from 6 to 0; the other options pass
    // unchanged in each row.
    struct { int machine, compressflag, eas, compress; } cases[] = {
        {0, 0, 3, 6},    // before the connection: the configuration passes unchanged
        {1, 10, 0, 6},
        {51, 10, 3, 0},
        {0, 20, 3, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.machine * 100 + c.compressflag);
        remmachinetype = c.machine;
        remcompressflag = c.compressflag;
        // The slot is noted before the group is opened, because inlbuf has moved on by the time it
        // is closed.
        int slot = inlbuf;
        ASSERT_EQ(openliststrm(), 0);
        std::fputs("x\n", liststrm);
        closeliststrm();
        EXPECT_EQ(inlbuf, (slot + 1) % QSLOTS);
        EXPECT_EQ(std::string(lbufarr[slot]), inbase("ZQLIST" + std::to_string(slot) + ".DAT"));
        EXPECT_EQ(get(lbufarr[slot]), "x\n");
        int got[] = {lbcopytype[slot], lbcopyeas[slot], lbcopysubdirs[slot], lbidletime[slot],
                     lbdocompress[slot], lbpktsize[slot], lbautoretry[slot], lbdoaverify[slot],
                     lbturbomode[slot]};
        int want[] = {2, c.eas, 4, 5, c.compress, 7, 8, 9, 10};
        EXPECT_EQ(std::vector<int>(got, got + 9), std::vector<int>(want, want + 9));
    }
    // Back to the state before a connection, which the first row also uses, so compression stays
    // at the configured 0 for the reason of the configuration alone.
    remmachinetype = 0;
    remcompressflag = 0;
    myconfig.docompress = 0;
    // The last slot is used next to show the wrap: its file is number 99, and inlbuf goes from 99
    // to 0.
    inlbuf = QSLOTS - 1;
    ASSERT_EQ(openliststrm(), 0);
    EXPECT_EQ(lbdocompress[QSLOTS - 1], 0);
    EXPECT_EQ(std::string(lbufarr[QSLOTS - 1]), inbase("ZQLIST99.DAT"));
    closeliststrm();
    EXPECT_EQ(inlbuf, 0);
    myconfig = saved;
}

TEST(batch, groupfileisthebatchfilebyteforbyte)
{
    std::string dir = freshbase("BATCH");
    startin(dir);
    std::string line = "Local C:\\A.TXT TO Remote C:\\A.TXT\n";
    std::string crlf = "#NewGroup\r\n#Local_BaseDir C:\\\r\n#Remote_BaseDir D:\\\r\n";
    std::string head = "#NewGroup\n#Local_BaseDir C:\\\n#Remote_BaseDir D:\\\n";
    // Files of one block and a little more: the header, then a comment that fills up.
    auto sized = [&](size_t n, char c) { return head + "#" + std::string(n - head.size() - 2, c) + "\n"; };
    // 79 and 158 are one and two times 79, and 80 is one byte over. The fourth text mixes CR LF
    // with LF, and both must come through as they are.
    for (std::string data : {sized(79, 'a'), sized(80, 'b'), sized(158, 'c'), crlf + line}) {
        SCOPED_TRACE(data.size());
        put(dir + "\\IN.QMB", data);
        std::snprintf(batchfilename, sizeof batchfilename, "%s\\IN.QMB", dir.c_str());
        // Emptied so that a directory left by an earlier round can't satisfy the check below.
        basedir[0] = 0;
        doabatchfile();
        EXPECT_STREQ(basedir, dir.c_str());
        EXPECT_STREQ(xpartition, "C:\\");
        EXPECT_STREQ(recwpath, dir.c_str());
        // rfind from position 0 only matches at the start, so this asks that the group file lies
        // in the directory the job was started from.
        EXPECT_EQ(lastgroup().rfind(dir + "\\ZQLIST", 0), 0u);
        EXPECT_EQ(get(lastgroup()), data);
    }
}

TEST(batch, missingbatchfileendstheprogram)
{
    std::string dir = freshbase("BATCHX");
    startin(dir);
    std::strcpy(batchfilename, "C:\\BATCHX\\NONE.QMB");
    // The job ends its process on this error, so it runs in a child and the test program lives on.
    ending e = runjob([] { doabatchfile(); });
    EXPECT_EQ(e.status, EXIT_USAGE);
    EXPECT_EQ(e.out, "getxredo: batch file open error\n\n");
}

// The base directories here differ from the one the retry starts in, so a header copied from the
// old list would be noticed. One name contains a space, which must not split the entry.
const char *const abortedlist =
    "#NewGroup\n#Local_BaseDir C:\\OLD\n#Remote_BaseDir D:\\OLD\n"
    "Local Dir C:\\OLD\\S TO Remote D:\\OLD\\S\n"
    "Local Dir C:\\OLD\\T FROM Remote D:\\OLD\\T\n"
    "Local C:\\OLD\\1.TXT TO Remote D:\\OLD\\1.TXT\n"
    "Local C:\\OLD\\S\\2 2.TXT TO Remote D:\\OLD\\S\\2 2.TXT\n"
    "Local C:\\OLD\\3.TXT TO Remote D:\\OLD\\3.TXT\n"
    "Local C:\\OLD\\4.TXT FROM Remote D:\\OLD\\4.TXT\n";
const char *const last2 =
    "Local C:\\OLD\\3.TXT TO Remote D:\\OLD\\3.TXT\n"
    "Local C:\\OLD\\4.TXT FROM Remote D:\\OLD\\4.TXT\n";

TEST(retry, groupholdstheentriesnotyetdealtwith)
{
    // xretry lists the entries already dealt with and entries is what should remain. With nothing
    // sent, all four file lines remain but neither Local Dir line. The CR LF row must give the
    // same result as the LF one.
    struct { const char *name, *xretry, *entries; } cases[] = {
        {"first two sent",
         "Local C:\\OLD\\1.TXT TO Remote D:\\OLD\\1.TXT\n"
         "Local C:\\OLD\\S\\2 2.TXT TO Remote D:\\OLD\\S\\2 2.TXT\n",
         last2},
        {"recorded with CR LF",
         "Local C:\\OLD\\1.TXT TO Remote D:\\OLD\\1.TXT\r\n"
         "Local C:\\OLD\\S\\2 2.TXT TO Remote D:\\OLD\\S\\2 2.TXT\r\n",
         last2},
        {"nothing sent", "",
         "Local C:\\OLD\\1.TXT TO Remote D:\\OLD\\1.TXT\n"
         "Local C:\\OLD\\S\\2 2.TXT TO Remote D:\\OLD\\S\\2 2.TXT\n"
         "Local C:\\OLD\\3.TXT TO Remote D:\\OLD\\3.TXT\n"
         "Local C:\\OLD\\4.TXT FROM Remote D:\\OLD\\4.TXT\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = freshbase("RETRY");
        startin(dir);
        put(dir + "\\LOCREM.LST", abortedlist);
        put(dir + "\\XRETRY.LST", c.xretry);
        getxredo();
        EXPECT_STREQ(basedir, dir.c_str());
        // Both base directories in the new header are the starting directory, the Remote one
        // included, while the entries keep their old full paths.
        EXPECT_EQ(get(lastgroup()), "#NewGroup\n#Local_BaseDir " + dir + "\n#Remote_BaseDir " +
                                        dir + "\n" + c.entries);
    }
}

TEST(retry, missinglistsendtheprogram)
{
    std::string dir = freshbase("RETRYX");
    startin(dir);
    ending e = runjob([] { getxredo(); });
    EXPECT_EQ(e.status, EXIT_USAGE);
    // Where the lists were looked for, and which one is missing.
    EXPECT_EQ(e.out, "S r takes up the lists an aborted run "
                     "left in the directory it was started from; " + dir + " has no LOCREM.LST\n");
    put(dir + "\\LOCREM.LST", abortedlist);
    e = runjob([] { getxredo(); });
    EXPECT_EQ(e.status, EXIT_USAGE);
    EXPECT_EQ(e.out, "S r takes up the lists an aborted run "
                     "left in the directory it was started from; " + dir + " has no XRETRY.LST\n");
}

TEST(partition, rootnamesthatarenevercopied)
{
    struct { const char *name; int rc; } cases[] = {
        {"WP ROOT. SF", 0},
        {"wpxroot", 0},
        {"EA DATA. SF", 0},
        {"TEMP", 0},
        {"tempfile.dat", 0},
        {"TE MPSWAP.DAT", 0},
        {"Readme.Txt", 1},
        {"TEM", 1},
        {"WP ROO", 1},
        {"OS2", 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(testspecfile(c.name), c.rc) << c.name;
}

TEST(partition, rootscanlistsdirectoriesthenfilesasnamed)
{
    freshbase("PART");
    cleardrive('D');
    for (const char *d : {"OS2", "DOS", "TEMP", "Hide"})
        mkdirs(std::string("D:\\") + d);
    sethidden("D:\\Hide");
    for (const char *f : {"CONFIG.SYS", "WP ROOT. SF", "EA DATA. SF", "TEMPFILE.DAT", "Readme.Txt"})
        put(std::string("D:\\") + f, "x");
    std::memset(lochpfs, 0, sizeof lochpfs);
    std::strcpy(xpartition, "D");
    std::strcpy(xtpartition, "D");
    getxpartition();
    EXPECT_STREQ(xpartition, "D:\\");
    EXPECT_EQ(get(lastgroup()),
              "#NewGroup\n#Local_BaseDir D:\\\n#Remote_BaseDir D:\\\n"
              "Local Dir D:\\DOS TO Remote D:\\DOS\n"
              "Local Dir D:\\OS2 TO Remote D:\\OS2\n"
              "Local D:\\CONFIG.SYS TO Remote D:\\CONFIG.SYS\n"
              "Local D:\\Readme.Txt TO Remote D:\\Readme.Txt\n");
    // C: D: E: surveyed (long names), F: absent ends the survey, so G: is not known.
    int32_t want[HPFSDRIVES] = {2, 2, 2};
    EXPECT_EQ(std::vector<int32_t>(lochpfs, lochpfs + HPFSDRIVES),
              std::vector<int32_t>(want, want + HPFSDRIVES));
    EXPECT_FALSE(exists("D:\\xxxxxxxxxx.xxxx.xxx"));
}

// What the root holds that the original protocol can't carry is named and counted,
// never listed; the rest is listed as it is named.
TEST(partition, rootscannameswhatitcantcopy)
{
    freshbase("PART4");
    cleardrive('E');
    mkdirs("E:\\DATA");
    mkdirs("E:\\Data");
    put("E:\\keep.txt", "k");
    put("E:\\what?.txt", "x");
    put("E:\\TEMP?.DAT", "never copied, never named");
    ASSERT_EQ(symlink("keep.txt", host("E:\\link.txt").c_str()), 0);
    std::strcpy(xpartition, "E");
    std::strcpy(xtpartition, "E");
    walkrefused = 0;
    ending e = runjob([] {
        getxpartition();
        std::printf("refused %d\n", walkrefused);
    });
    EXPECT_EQ(e.out, "Directory not copied (differs only in case from E:\\DATA): E:\\Data\n"
                     "Not copied (a symbolic link): E:\\link.txt\n"
                     "Not copied (a name OS/2 can't hold): E:\\what?.txt\n"
                     "refused 3\n");
    getxpartition();
    EXPECT_EQ(get(lastgroup()),
              "#NewGroup\n#Local_BaseDir E:\\\n#Remote_BaseDir E:\\\n"
              "Local Dir E:\\DATA TO Remote E:\\DATA\n"
              "Local E:\\keep.txt TO Remote E:\\keep.txt\n");
}

TEST(partition, rootwithoutdirectoriesstilllistsitsfiles)
{
    freshbase("PART2");
    cleardrive('E');
    put("E:\\one.txt", "1");
    std::strcpy(xpartition, "E");
    std::strcpy(xtpartition, "E");
    getxpartition();
    EXPECT_EQ(get(lastgroup()),
              "#NewGroup\n#Local_BaseDir E:\\\n#Remote_BaseDir E:\\\n"
              "Local E:\\one.txt TO Remote E:\\one.txt\n");
}

TEST(partition, absentdriveendstheprogram)
{
    freshbase("PART3");
    std::strcpy(xpartition, "F");
    std::strcpy(xtpartition, "F");
    // Without the drive the job ends its process before any group is made, so this too needs a
    // child. The exact output shows that nothing else was printed first.
    ending e = runjob([] { getxpartition(); });
    EXPECT_EQ(e.status, EXIT_USAGE);
    EXPECT_EQ(e.out, "Drive F: is not available\n");
}

}  // namespace
