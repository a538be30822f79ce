// The jobs run by the real programs: a whole drive copied to the other machine, and
// the retry job built from the lists an aborted run left behind.
#include "test_e2e.h"

#include "startup/startup.h"

using namespace e2e;

namespace {

// Probe letters of the two machines' D: drives (the Source's and the Target's C: are
// E: and F:).
#define SRCD "G:"
#define TGTD "H:"

// Two machines that both have a drive D: beside C:, and the probe that sees all four.
void mkdrives(pair2 *p)
{
    ASSERT_EQ(hmachine(&p->src, "src", SCALE), 0);
    ASSERT_EQ(hmachine(&p->tgt, "tgt", SCALE), 0);
    ASSERT_EQ(hmachine(&p->probe, "probe", 0), 0);
    ASSERT_EQ(hdrive(&p->src, 'd', p->src.prefix + "/drive_d"), 0);
    ASSERT_EQ(hdrive(&p->tgt, 'd', p->tgt.prefix + "/drive_d"), 0);
    ASSERT_EQ(hdrive(&p->probe, 'e', p->src.drivec), 0);
    ASSERT_EQ(hdrive(&p->probe, 'f', p->tgt.drivec), 0);
    ASSERT_EQ(hdrive(&p->probe, 'g', p->src.prefix + "/drive_d"), 0);
    ASSERT_EQ(hdrive(&p->probe, 'h', p->tgt.prefix + "/drive_d"), 0);
    ASSERT_EQ(hbecome(&p->probe), 0);
    ASSERT_EQ(osinit(), 0);
}

// The machine seen through its D: (for the helpers that take a drive's root).
hmach dview(const hmach &m)
{
    hmach d = m;
    d.drivec = m.prefix + "/drive_d";
    return d;
}

void putd(const hmach &m, const std::string &rel, const std::string &data)
{
    putfile(dview(m), rel, data);
}

// The names in a host directory, directories marked with a trailing slash.
std::vector<std::string> names(const std::string &dir)
{
    std::vector<std::string> v;
    for (auto &e : fs::directory_iterator(dir))
        v.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    std::sort(v.begin(), v.end());
    return v;
}

hproc *drivejob(pair2 *p, hproc *t, int *status)
{
    hproc *s;
    *status = runjob(p, t, &s, "D:");
    return s;
}

// The root's directories go whole, its files by name, as they are named; the desktop's and
// the file system's own files, temporary files and hidden directories stay behind, and
// so does everything of the programs themselves, which run from C:.
TEST(PartitionCopy, WholeDriveWithoutTheNamesNeverCopied)
{
    pair2 p;
    mkdrives(&p);
    putd(p.src, "OS2\\CMD.EXE", binary(7000, 1));
    putd(p.src, "OS2\\DLL\\DOSCALL1.DLL", binary(3000, 2));
    putd(p.src, "OS2\\DLL\\Mixed Case.Ini", text(900, 3));
    putd(p.src, "DOS\\COMMAND.COM", binary(2500, 4));
    putd(p.src, "DOS\\UTIL\\EMPTY.TXT", "");
    putd(p.src, "TEMP\\SCRATCH.TMP", text(500, 5));
    putd(p.src, "TEMP\\SUB\\MORE.TMP", text(400, 6));
    putd(p.src, "Hide\\SECRET.TXT", "hidden directories stay");
    putd(p.src, "CONFIG.SYS", "LIBPATH=.;C:\\OS2\\DLL;\n");
    putd(p.src, "WP ROOT. SF", binary(300, 7));
    putd(p.src, "EA DATA. SF", binary(300, 8));
    putd(p.src, "TEMPFILE.DAT", text(200, 9));
    putd(p.src, "Readme.Txt", text(1200, 10));
    // An older copy of a root file on the Target, under its own case: replaced, not
    // joined by a second file of the same name.
    putd(p.tgt, "Readme.Txt", "an older readme");
    setattr(SRCD "\\Hide", FILE_DIRECTORY | FILE_HIDDEN);
    setdate(SRCD "\\CONFIG.SYS", fatdate(1996, 4, 5), fattime(10, 20, 30));
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    int st;
    hproc *s = drivejob(&p, t, &st);
    EXPECT_EQ(st, 0) << consoles(s, t);

    std::string tgtd = p.tgt.prefix + "/drive_d";
    EXPECT_EQ(names(tgtd), (std::vector<std::string>{"CONFIG.SYS", "DOS/", "OS2/", "Readme.Txt"}));
    sametree(dview(p.src), SRCD, "OS2", dview(p.tgt), TGTD, "OS2", 3);
    sametree(dview(p.src), SRCD, "DOS", dview(p.tgt), TGTD, "DOS", 2);
    EXPECT_EQ(getfile(tgtd + "/CONFIG.SYS"), "LIBPATH=.;C:\\OS2\\DLL;\n");
    EXPECT_EQ(info(TGTD "\\CONFIG.SYS").wdate, fatdate(1996, 4, 5));
    EXPECT_EQ(getfile(tgtd + "/Readme.Txt"), text(1200, 10));
    // The Target's C: has only its own start-up files, nothing of the Source's.
    for (auto &n : names(p.tgt.drivec))
        EXPECT_EQ(n.find("ZQLIST"), std::string::npos) << n;
    EXPECT_TRUE(hasline(s, "Sending D:\\Readme.Txt")) << hout(s);
    EXPECT_EQ(hcount(s, "TEMP"), 0) << hout(s);
    EXPECT_GE(hwaiterr(s, "quillomat: sent 7 received 0 skipped 0 failed 0 files", 0), 0) << herr(s);
}

TEST(PartitionCopy, RootWithoutDirectoriesStillCopiesItsFiles)
{
    pair2 p;
    mkdrives(&p);
    putd(p.src, "one.txt", text(1500, 11));
    putd(p.src, "TWO.BIN", binary(6000, 12));
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    int st;
    hproc *s = drivejob(&p, t, &st);
    EXPECT_EQ(st, 0) << consoles(s, t);
    std::string tgtd = p.tgt.prefix + "/drive_d";
    EXPECT_EQ(names(tgtd), (std::vector<std::string>{"TWO.BIN", "one.txt"}));
    EXPECT_EQ(getfile(tgtd + "/one.txt"), text(1500, 11));
    EXPECT_EQ(getfile(tgtd + "/TWO.BIN"), binary(6000, 12));
}

// A drive copy started on the very drive it copies, from its root and from a directory
// below it: the Source's settings, logs, lists and group file stay home, the Target's
// stay as they were, and everything else arrives.
TEST(PartitionCopy, StartedOnTheCopiedDriveLeavesBothMachinesOwnFilesAlone)
{
    const std::vector<std::string> own = {"QUILLMAT.CFG", "EVENT.LOG", "ERROR.LOG", "RETRY.QMB",
                                          "XRETRY.LST", "LOCREM.LST", "ZQLIST0.DAT"};
    for (std::string home : {"", "WORK"}) {
        SCOPED_TRACE("the Source starts in C:\\" + home);
        pair2 p;
        mkpair(&p);
        putfile(p.src, "PROJ\\MAIN.C", text(3000, 1));
        putfile(p.src, "NOTES.TXT", text(700, 2));
        putfile(p.src, "WORK\\PLAN.TXT", text(500, 3));
        // Own files of an earlier run, there before this one starts.
        std::string base = home.empty() ? "" : home + "\\";
        putfile(p.src, base + "XRETRY.LST", "Local C:\\OLD TO Remote C:\\OLD\n");
        putfile(p.src, base + "ZQLIST7.DAT", "#NewGroup\n");
        int32_t f[HCFG_FIELDS];
        hcfgdefaults(f);
        f[HCFG_PKTSIZE] = 8;
        ASSERT_EQ(hcfgwrite(hostpath(p.src, home), f), 0);
        // The Target appends to its EVENT.LOG: what an earlier run wrote stays.
        setcfg(p.tgt, {{HCFG_LOGMODE, 3}});
        putfile(p.tgt, "EVENT.LOG", "an earlier run of the Target\n");
        hproc *t = jointarget(&p);
        ASSERT_TRUE(t);
        ASSERT_GE(hwaitline(t, "Connecting COM1", LINE_MS), 0);
        std::string cfg = getfile(p.tgt, "QUILLMAT.CFG");
        hproc *s = hstart("quillomat", {"S", "C:", "COM1", "HI"}, &p.src, hostpath(p.src, home));
        ASSERT_TRUE(s);
        EXPECT_EQ(hwaitexit(s, RUN_MS), 0) << consoles(s, t);
        EXPECT_EQ(getfile(p.tgt, "QUILLMAT.CFG"), cfg);
        EXPECT_EQ(getfile(p.tgt, "ERROR.LOG"), "");
        std::string events = getfile(p.tgt, "EVENT.LOG");
        EXPECT_EQ(events.rfind("an earlier run of the Target\n", 0), 0u) << events;
        EXPECT_NE(events.find("Starting a new session"), std::string::npos) << events;
        EXPECT_EQ(getfile(p.tgt, "RETRY.QMB"), "");
        EXPECT_EQ(hcount(t, "Refused"), 0) << "nothing of its own was even offered\n" << hout(t);
        for (auto &n : own) {
            EXPECT_FALSE(exists(p.tgt, "WORK\\" + n)) << n;
            EXPECT_FALSE(n == "XRETRY.LST" || n == "ZQLIST0.DAT" ? exists(p.tgt, n) : false) << n;
        }
        EXPECT_FALSE(exists(p.tgt, "ZQLIST7.DAT"));
        EXPECT_FALSE(exists(p.tgt, "WORK\\ZQLIST7.DAT"));
        EXPECT_EQ(getfile(p.tgt, "PROJ\\MAIN.C"), text(3000, 1));
        EXPECT_EQ(getfile(p.tgt, "NOTES.TXT"), text(700, 2));
        EXPECT_EQ(getfile(p.tgt, "WORK\\PLAN.TXT"), text(500, 3));
    }
}

// ---- the retry job ----

hproc *retry(pair2 *p)
{
    return hstart("quillomat", {"S", "r", "COM1", "HI"}, &p->src);
}

// Without its two lists the retry ends before connecting (no cable, no Target here),
// with the message naming the missing one.
TEST(RetryJob, MissingListsEndBeforeConnecting)
{
    pair2 p;
    mkpair(&p);
    const std::string hint = "S r takes up the lists an aborted run left in the directory it was "
                             "started from; C:\\ has no ";
    struct {
        const char *name;
        std::vector<const char *> present;
        std::string hint;
    } cases[] = {
        {"no lists", {}, hint + "LOCREM.LST"},
        {"only the recorded lines", {"XRETRY.LST"}, hint + "LOCREM.LST"},
        {"only the work list", {"LOCREM.LST"}, hint + "XRETRY.LST"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *f : {"LOCREM.LST", "XRETRY.LST"})
            fs::remove(hostpath(p.src, f));
        for (const char *f : c.present)
            putfile(p.src, f, "");
        hproc *s = retry(&p);
        ASSERT_TRUE(s);
        EXPECT_EQ(hwaitexit(s, LINE_MS), EXIT_USAGE) << hout(s);
        EXPECT_EQ(hlines(s), (std::vector<std::string>{"Retrying previously aborted transfer",
                                                       "Connecting COM1", c.hint}));
    }
}

// XRETRY.LST written with CR LF still matches the LF lines of LOCREM.LST: the
// recorded entries are not sent again, the rest are, and the new XRETRY.LST holds
// just what this run sent.
TEST(RetryJob, RecordedLinesWithCrLfAreNotSentAgain)
{
    pair2 p;
    mkpair(&p);
    std::vector<std::string> files = {"DATA\\1.TXT", "DATA\\S\\2 2.TXT", "DATA\\3.TXT", "DATA\\S\\4.TXT"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < files.size(); i++) {
        putfile(p.src, files[i], text(800 + 100 * i, (int)i));
        lines.push_back(to("C:\\" + files[i], "C:\\DEST\\" + files[i].substr(5)));
    }
    fs::create_directories(hostpath(p.tgt, "DEST\\S"));
    std::string locrem = "#NewGroup\n#Local_BaseDir C:\\DATA\n#Remote_BaseDir C:\\DEST\n" +
                         dirto("C:\\DATA\\S", "C:\\DEST\\S") + "\n";
    for (auto &l : lines)
        locrem += l + "\n";
    putfile(p.src, "LOCREM.LST", locrem);
    putfile(p.src, "XRETRY.LST", lines[0] + "\r\n" + lines[1] + "\r\n");
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s = retry(&p);
    ASSERT_TRUE(s);
    EXPECT_EQ(hwaitexit(s, RUN_MS), 0) << consoles(s, t);
    EXPECT_EQ(hcount(s, "Sending "), 2) << hout(s);
    EXPECT_TRUE(hasline(s, "Sending C:\\DATA\\3.TXT")) << hout(s);
    EXPECT_TRUE(hasline(s, "Sending C:\\DATA\\S\\4.TXT")) << hout(s);
    EXPECT_FALSE(exists(p.tgt, "DEST\\1.TXT"));
    EXPECT_FALSE(exists(p.tgt, "DEST\\S\\2 2.TXT"));
    EXPECT_EQ(getfile(p.tgt, "DEST\\3.TXT"), text(1000, 2));
    EXPECT_EQ(getfile(p.tgt, "DEST\\S\\4.TXT"), text(1100, 3));
    EXPECT_EQ(getfile(p.src, "XRETRY.LST"), lines[2] + "\n" + lines[3] + "\n");
}

}  // namespace
