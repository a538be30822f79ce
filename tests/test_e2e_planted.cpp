// What a local user who can write where the programs write may put at a name they
// would choose: a link to the settings or to another user's file, a hard link to a
// file outside the drive, a FIFO, a directory, a dangling link. Whatever stands at the
// name a copy waits under or a work file of the base directory is known by, no job
// writes through it, none is stopped or hangs, and every file arrives. The jobs go
// file by file, as with an original peer (the tree stream between two programs of
// ours is left out): these are the receives and work files of that way.
#include "test_e2e.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include "common/common.h"
#include "link/xcaps.h"

using namespace e2e;

namespace {

enum { SYMSETTINGS, SYMOTHER, HARDOUTSIDE, FIFO, DIRECTORY, DANGLING, NPLANTS };
const char *const plantnames[NPLANTS] = {"a link to the settings", "a link to another file",
                                         "a hard link to a file outside the drive", "a FIFO",
                                         "a directory", "a dangling link"};

// The files a plant may lead to and their bytes before the job.
struct victims {
    std::map<std::string, std::string> before;
    void add(const std::string &host) { before[host] = hread(host); }
    void check() const
    {
        for (auto &kv : before)
            EXPECT_TRUE(hread(kv.first) == kv.second) << kv.first << " was changed";
    }
};

std::string outside(const hmach &m, const std::string &tag) { return m.prefix + "/outside-" + tag; }

// kind at the host path at on machine m, leading (where it leads anywhere) to other
// or to a file outside the drive that holds held; what it leads to joins v.
void plant(const hmach &m, const std::string &at, int kind, const std::string &other,
           const std::string &held, victims *v)
{
    fs::create_directories(fs::path(at).parent_path());
    std::string cfg = m.drivec + "/QUILLMAT.CFG", out = outside(m, fs::path(at).filename().string());
    switch (kind) {
    case SYMSETTINGS:
        fs::create_symlink(cfg, at);
        v->add(cfg);
        break;
    case SYMOTHER:
        fs::create_symlink(other, at);
        v->add(other);
        break;
    case HARDOUTSIDE: {
        FILE *f = fopen(out.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(held.data(), 1, held.size(), f);
        fclose(f);
        fs::create_hard_link(out, at);
        v->add(out);
        break;
    }
    case FIFO:
        ASSERT_EQ(mkfifo(at.c_str(), 0666), 0) << at;
        break;
    case DIRECTORY:
        fs::create_directories(at);
        break;
    default:
        fs::create_symlink(m.drivec + "/NOWHERE/none", at);
        break;
    }
}

// A record beside the kept name of the probe's dest that fits what stands there: the
// file's size and date at the end that has it (hasfile), its first bytes (their
// length and CRC), the destination as it is, and the device and inode the kept name
// leads to. What a copy of ours would have, had its name not been taken over.
void fitrecord(const std::string &dest, const std::string &hasfile, const std::string &at,
               const std::string &first, uint32_t size)
{
    keeprec r{};
    filestatus fs = info(hasfile);
    r.size = size;
    cvtexpdate(&fs, r.date, r.time);
    r.kept = (uint32_t)first.size();
    r.crc = crc32add(0, (const uint8_t *)first.data(), first.size());
    keepdest(dest.c_str(), &r);
    struct stat st;
    if (stat(at.c_str(), &st) != 0)
        lstat(at.c_str(), &st);
    r.dev = (uint64_t)st.st_dev;
    r.ino = (uint64_t)st.st_ino;
    ASSERT_EQ(keepwrite(dest.c_str(), &r), 0) << dest;
}

// ---- at the names of the copies, for every kind of receive ----

struct receivecase {
    const char *name;
    bool fetch;                   // the Source fetches (the plants are on its side)
    size_t bytes;                 // of each file
    std::map<int, int32_t> cfg;   // the Source's settings besides no compression
    bool records;                 // records fit the plants: a resume is asked for
};

class PlantedNames : public ::testing::TestWithParam<receivecase> {};

TEST_P(PlantedNames, NeitherReachNorStopAReceive)
{
    const receivecase &c = GetParam();
    pair2 p;
    mkpair(&p);
    const hmach &gets = c.fetch ? p.src : p.tgt, &has = c.fetch ? p.tgt : p.src;
    const std::string getsdir = c.fetch ? "DATA" : "DEST", hasdir = c.fetch ? "DEST" : "DATA";
    const std::string getsdrive = c.fetch ? SRC : TGT, hasdrive = c.fetch ? TGT : SRC;
    std::map<int, int32_t> cfg = c.cfg;
    cfg[HCFG_DOCOMPRESS] = 0;
    cfg[HCFG_XOFF] = XF_TREE;
    setcfg(p.src, cfg);
    setcfg(p.tgt, {});
    // The other file: another user's on the Target; on the Source its running job.
    putfile(gets, "HOME\\OTHER\\PRIVATE.TXT", "another user's own");
    const std::string other = c.fetch ? hostpath(p.src, "JOB.QMB") : hostpath(gets, "HOME/OTHER/PRIVATE.TXT");
    std::vector<std::string> lines, datas;
    for (int k = 0; k < NPLANTS; k++) {
        std::string name = "F" + std::to_string(k) + ".BIN";
        lines.push_back(c.fetch ? from("C:\\DATA\\" + name, "C:\\DEST\\" + name)
                                : to("C:\\DATA\\" + name, "C:\\DEST\\" + name));
    }
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", lines);
    victims v;
    for (int k = 0; k < NPLANTS; k++) {
        SCOPED_TRACE(plantnames[k]);
        std::string name = "F" + std::to_string(k) + ".BIN";
        datas.push_back(binary(c.bytes, 50 + k));
        putfile(has, hasdir + "\\" + name, datas[k]);
        putfile(gets, getsdir + "\\" + name, "the old copy");
        std::string at = hostpath(gets, getsdir + "/." + name + ".qmpart");
        std::string first = datas[k].substr(0, c.bytes / 2);
        plant(gets, at, k, other, first, &v);
        if (c.records)
            fitrecord(getsdrive + "\\" + getsdir + "\\" + name, hasdrive + "\\" + hasdir + "\\" + name, at,
                      first, (uint32_t)c.bytes);
    }
    hproc *t = jointarget(&p, true);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    for (int k = 0; k < NPLANTS; k++)
        EXPECT_TRUE(getfile(gets, getsdir + "\\F" + std::to_string(k) + ".BIN") == datas[k])
            << "the file beside " << plantnames[k] << " did not arrive";
    v.check();
    EXPECT_EQ(hcount(t, "Resuming file "), 0) << hout(t);
    EXPECT_EQ(herr(s).find("quillomat: resuming "), std::string::npos) << herr(s);
}

INSTANTIATE_TEST_SUITE_P(
    Receives, PlantedNames,
    ::testing::Values(receivecase{"Blast", false, 40000, {}, false},
                      receivecase{"Acknowledged", false, 40000, {{HCFG_TURBOMODE, 0}}, false},
                      receivecase{"SmallFile", false, 300, {}, false},
                      receivecase{"EmptyFile", false, 0, {}, false},
                      receivecase{"OriginalProtocol", false, 40000, {{HCFG_NOEXT, 1}}, false},
                      receivecase{"Resume", false, 40000, {}, true},
                      receivecase{"Fetch", true, 40000, {}, false},
                      receivecase{"FetchResume", true, 40000, {}, true}),
    [](const ::testing::TestParamInfo<receivecase> &i) { return std::string(i.param.name); });

// ---- kept copies that fail a condition ----

enum { GOOD, MODE, LINKS, OWNER, INODE, LENGTH, SYMLINK, NKEPT };
const char *const keptnames[NKEPT] = {"a copy of ours", "mode 0644", "a second name",
                                      "another user's", "another inode than recorded",
                                      "longer than recorded", "a link to a copy of ours"};
enum { KEPTBYTES = 40000, KEPTAT = 20000 };

class KeptCopies : public ::testing::TestWithParam<bool> {};

// Only a kept copy that is a regular file of ours with one link, mode 0600, and the
// device, inode and length of its record is gone on from; any other goes, and its file
// arrives whole.
TEST_P(KeptCopies, AreUsedOnlyWhenTheyAreOursAndTheRecordedOnes)
{
    bool fetch = GetParam();
    pair2 p;
    mkpair(&p);
    const hmach &gets = fetch ? p.src : p.tgt, &has = fetch ? p.tgt : p.src;
    const std::string getsdir = fetch ? "DATA" : "DEST", hasdir = fetch ? "DEST" : "DATA";
    const std::string getsdrive = fetch ? SRC : TGT, hasdrive = fetch ? TGT : SRC;
    setcfg(p.src, {{HCFG_DOCOMPRESS, 0}, {HCFG_XOFF, XF_TREE}});
    std::vector<std::string> lines, datas;
    victims v;
    for (int k = 0; k < NKEPT; k++) {
        SCOPED_TRACE(keptnames[k]);
        std::string name = "K" + std::to_string(k) + ".BIN";
        lines.push_back(fetch ? from("C:\\DATA\\" + name, "C:\\DEST\\" + name)
                              : to("C:\\DATA\\" + name, "C:\\DEST\\" + name));
        datas.push_back(binary(KEPTBYTES, 70 + k));
        putfile(has, hasdir + "\\" + name, datas[k]);
        std::string dest = getsdrive + "\\" + getsdir + "\\" + name;
        std::string at = hostpath(gets, getsdir + "/." + name + ".qmpart");
        std::string first = datas[k].substr(0, KEPTAT);
        // the copy itself; a symbolic link leads to it from the kept name
        std::string copy = k == SYMLINK ? hostpath(gets, "HOME/COPY.BIN") : at;
        putfile(gets, k == SYMLINK ? "HOME\\COPY.BIN" : getsdir + "\\." + name + ".qmpart", first);
        fs::permissions(copy, fs::perms(0600));
        fitrecord(dest, hasdrive + "\\" + hasdir + "\\" + name, copy, first, KEPTBYTES);
        switch (k) {
        case MODE:
            fs::permissions(at, fs::perms(0644));
            break;
        case LINKS:
            fs::create_directories(hostpath(gets, "HOME"));
            fs::create_hard_link(at, hostpath(gets, "HOME/SECOND.BIN"));
            v.add(hostpath(gets, "HOME/SECOND.BIN"));
            break;
        case OWNER:
            // (only root can give a file away: otherwise the copy stays ours)
            if (geteuid() == 0) {
                ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
            }
            break;
        case INODE:
            fs::rename(at, at + ".x");
            putfile(gets, getsdir + "\\." + name + ".qmpart", first);
            fs::permissions(at, fs::perms(0600));
            fs::remove(at + ".x");
            break;
        case LENGTH: {
            FILE *f = fopen(at.c_str(), "ab");
            ASSERT_TRUE(f);
            fputs("more", f);
            fclose(f);
            break;
        }
        case SYMLINK:
            fs::create_symlink(copy, at);
            v.add(copy);
            break;
        }
    }
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", lines);
    hproc *t = jointarget(&p, true);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    for (int k = 0; k < NKEPT; k++) {
        SCOPED_TRACE(keptnames[k]);
        std::string name = "K" + std::to_string(k) + ".BIN";
        EXPECT_TRUE(getfile(gets, getsdir + "\\" + name) == datas[k]) << "the file did not arrive whole";
        std::string said = fetch ? "quillomat: resuming C:\\DATA\\" + name + " from byte " + std::to_string(KEPTAT)
                                 : "Resuming file C:\\DEST\\" + name + " from byte " + std::to_string(KEPTAT);
        bool resumed = fetch ? herr(s).find(said) != std::string::npos : hasline(t, said);
        EXPECT_EQ(resumed, k == GOOD || (k == OWNER && geteuid() != 0)) << consoles(s, t);
    }
    v.check();
}

INSTANTIATE_TEST_SUITE_P(Ends, KeptCopies, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "Fetched" : "Sent");
                         });

// ---- at the names of the work files ----

const char *const srcwork[] = {"ALLDIRS.LST", "ALLFILES.LST", "ALLREM.LST", "CDIRS1.LST",
                               "CDIRS2.LST", "LOCREM.LST", "LOCREM.NEW", "TEMPDIRS.LST",
                               "TEMPLOC.LST", "TEMPREM.LST", "TREMDIRS.LST", "XRETRY.LST",
                               "RETRY.QMB", "EVENT.LOG", "ERROR.LOG", "TEMP.EAS",
                               "ZQLIST0.DAT", "ZQLIST1.DAT"};
const char *const tgtwork[] = {"ALLDIRS.LST", "ALLFILES.LST", "ALLRECUR.LST", "CDIRS1.LST",
                               "CDIRS2.LST", "TEMPREM.LST", "RETRY.QMB", "EVENT.LOG",
                               "ERROR.LOG", "TEMP.EAS"};

class PlantedWorkFiles : public ::testing::TestWithParam<int> {};

TEST_P(PlantedWorkFiles, AreReplacedAndNeverWrittenThrough)
{
    int kind = GetParam();
    pair2 p;
    mkpair(&p);
    // The logs of the Source are appended to, the Target's made new.
    setcfg(p.src, {{HCFG_LOGMODE, 3}, {HCFG_ERRMODE, 2}, {HCFG_RETRYMODE, 2}, {HCFG_XOFF, XF_TREE}});
    setcfg(p.tgt, {});
    putfile(p.src, "DATA\\TREE\\a.txt", text(900, 1));
    putfile(p.src, "DATA\\TREE\\SUB\\b.txt", text(700, 2));
    putfile(p.src, "DATA\\one.txt", text(500, 3));
    putfile(p.tgt, "DEST\\RTREE\\r.txt", text(600, 4));
    putfile(p.tgt, "DEST\\back.txt", text(400, 5));
    // attributes both ways, so that both ends write TEMP.EAS
    ASSERT_EQ(setxattr(hostpath(p.src, "DATA/one.txt").c_str(), "user.note", "sent", 4, 0), 0);
    ASSERT_EQ(setxattr(hostpath(p.tgt, "DEST/back.txt").c_str(), "user.note", "fetched", 7, 0), 0);
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\TREE", "C:\\DEST\\TREE"), dirfrom("C:\\DATA\\RTREE", "C:\\DEST\\RTREE"),
           to("C:\\DATA\\one.txt", "C:\\DEST\\one.txt"), from("C:\\DATA\\back.txt", "C:\\DEST\\back.txt")});
    victims v;
    for (const hmach *m : {&p.src, &p.tgt}) {
        putfile(*m, "HOME\\OTHER\\PRIVATE.TXT", "another user's own");
        bool src = m == &p.src;
        int n = src ? (int)(sizeof srcwork / sizeof *srcwork) : (int)(sizeof tgtwork / sizeof *tgtwork);
        for (int i = 0; i < n; i++) {
            const char *name = src ? srcwork[i] : tgtwork[i];
            SCOPED_TRACE(name);
            // the links lead to the settings and to another file by turns
            int k = kind == SYMOTHER && i % 2 ? SYMSETTINGS : kind;
            plant(*m, m->drivec + "/" + name, k, m->drivec + "/HOME/OTHER/PRIVATE.TXT", "outside bytes", &v);
        }
    }
    hproc *t = jointarget(&p, true);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_EQ(getfile(p.tgt, "DEST\\TREE\\SUB\\b.txt"), text(700, 2));
    EXPECT_EQ(getfile(p.src, "DATA\\RTREE\\r.txt"), text(600, 4));
    EXPECT_EQ(hxattrs(hostpath(p.tgt, "DEST/one.txt")), (std::map<std::string, std::string>{{"note", "sent"}}));
    EXPECT_EQ(hxattrs(hostpath(p.src, "DATA/back.txt")),
              (std::map<std::string, std::string>{{"note", "fetched"}}));
    v.check();
    // the logs were written after all, as files of their own
    EXPECT_NE(getfile(p.src, "EVENT.LOG").find("Starting a new session"), std::string::npos);
    EXPECT_NE(getfile(p.tgt, "EVENT.LOG").find("Starting a new session"), std::string::npos);
}

std::string plantcase(const ::testing::TestParamInfo<int> &i)
{
    return i.param == SYMOTHER ? "Links" : i.param == HARDOUTSIDE ? "HardLinks" : i.param == FIFO ? "Fifos" : "DanglingLinks";
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedWorkFiles, ::testing::Values(SYMOTHER, HARDOUTSIDE, FIFO, DANGLING),
                         plantcase);

}  // namespace
