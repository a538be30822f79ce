// A file cut off in the middle goes on where it stopped when it moves again between
// two programs of ours: the receiving end keeps what arrived, the retry moves only the
// rest, and the file arrives whole. A kept copy that does not belong to the file (the
// file changed, the copy was damaged) is thrown away and the file goes whole, as it
// does whenever either end has its extensions switched off.
#include "test_e2e.h"

#include <cstdlib>

#include "common/common.h"
#include "link/xcaps.h"
#include "startup/startup.h"

using namespace e2e;

namespace {

enum {
    FILEBYTES = 1 << 20,
    CHUNKBYTES = 20 * 1024,   // the most a chunk of the blast or the fetch holds
    SLACK = 4096,             // records and answers that are as long as a piece
    POLL_MS = 20,
};
const double CUTAT = 0.7;     // of the file, when the first run is cut off

struct resumecase {
    const char *name;
    bool sent;          // the Source sends the file (else it fetches it)
    bool killtarget;    // the first run ends with the Target killed (else the Source)
    const char *change; // what happens between the runs: "", "bytes", "date", "damage",
                        // "noext-src", "noext-tgt"
    bool resumes;       // the retry goes on from the kept copy
};

// The bytes of the file's data that crossed the cable among the frames from index
// from on: blast pieces for a sent file, fetch answers that carry a piece for a
// fetched one.
size_t moved(relay *r, size_t from, bool sent)
{
    auto v = r->seen();
    size_t n = 0;
    for (size_t i = from; i < v.size(); i++) {
        const fseen &f = v[i];
        if (sent ? (f.dir == AB && f.cmd == LO_BLASTPKT) : (f.dir == BA && f.cmd == PK_ACK && f.len >= 256))
            n += (size_t)f.len;
    }
    return n;
}

// The offset in the resume line of a console, or -1.
long resumedat(const std::vector<std::string> &lines, const std::string &head)
{
    for (auto &l : lines)
        if (l.compare(0, head.size(), head) == 0)
            return std::atol(l.c_str() + head.size());
    return -1;
}

std::vector<std::string> errlines(hproc *p)
{
    std::vector<std::string> v;
    std::string s = herr(p);
    size_t at = 0, nl;
    while ((nl = s.find('\n', at)) != std::string::npos) {
        v.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return v;
}

class ResumeInsideAFile : public ::testing::TestWithParam<resumecase> {};

TEST_P(ResumeInsideAFile, MovesOnlyWhatDidNotArrive)
{
    const resumecase &c = GetParam();
    pair2 p;
    mkpair(&p);
    const std::string data = binary(FILEBYTES, 15);
    const hmach &have = c.sent ? p.src : p.tgt, &gets = c.sent ? p.tgt : p.src;
    const char *havedrive = c.sent ? SRC : TGT;
    const std::string haverel = c.sent ? "DATA\\big.bin" : "DEST\\big.bin";
    const std::string getsrel = c.sent ? "DEST\\big.bin" : "DATA\\big.bin";
    const std::string dest = hostpath(gets, getsrel);
    // The copy on its way: the kept copy when the file is one to resume, else an
    // unfinished copy under a name of its own.
    const std::string kept = hostpath(gets, c.sent ? "DEST/.big.bin.qmpart" : "DATA/.big.bin.qmpart");
    std::string part;
    putfile(have, haverel, data);
    setdate(std::string(havedrive) + "\\" + haverel, fatdate(2020, 5, 6), fattime(7, 8, 10));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {c.sent ? to("C:\\DATA\\big.bin", "C:\\DEST\\big.bin") : from("C:\\DATA\\big.bin", "C:\\DEST\\big.bin")});
    // Uncompressed, so that the bytes on the cable are the file's. An end switched off
    // is so from the first run on: it speaks the original protocol throughout.
    const std::string change = c.change;
    setcfg(p.src, {{HCFG_DOCOMPRESS, 0}, {HCFG_NOEXT, change == "noext-src"}});
    if (change == "noext-tgt")
        setcfg(p.tgt, {{HCFG_NOEXT, 1}});
    relay r;
    ASSERT_EQ(relaystart(&r, p.src, p.tgt, {}), 0);

    // The first run, cut off once the copy holds CUTAT of the file. A killed Target
    // takes the Source with it here: the Source would give up on the silent serial
    // line only after its read timeouts. A killed Source leaves the Target serving on.
    hproc *t = target(&p);
    hproc *s = source(&p);
    ASSERT_TRUE(t && s);
    size_t cut = 0;
    for (int waited = 0; cut < CUTAT * FILEBYTES; waited += POLL_MS) {
        ASSERT_LT(waited, RUN_MS) << "the copy never grew\n" << consoles(s, t);
        ASSERT_LT(hwaitexit(s, POLL_MS), 0) << "the job ended before the cut\n" << consoles(s, t);
        std::error_code ec;
        auto v = hparts(dest);
        part = v.empty() ? "" : v[0];
        cut = !part.empty() && fs::exists(part, ec) ? (size_t)fs::file_size(part, ec) : 0;
    }
    EXPECT_EQ(part == kept, c.resumes || change == "bytes" || change == "date" || change == "damage")
        << "the copy of a file to resume is the kept copy: " << part;
    hkill(c.killtarget ? t : s);
    if (c.killtarget)
        hkill(s);
    cut = (size_t)fs::file_size(part);
    ASSERT_LT(cut, (size_t)FILEBYTES) << "the file arrived before the cut";
    EXPECT_FALSE(exists(gets, getsrel)) << "an unfinished copy took the file's name";

    std::string srcpath = std::string(havedrive) + "\\" + haverel;
    if (change == "bytes") {
        // The same size and date, other bytes where the copy has them.
        std::string other = data;
        other[1000] ^= 0x55;
        putfile(have, haverel, other);
        setdate(srcpath, fatdate(2020, 5, 6), fattime(7, 8, 10));
    } else if (change == "date") {
        setdate(srcpath, fatdate(2021, 1, 2), fattime(3, 4, 6));
    } else if (change == "damage") {
        std::string d = getfile(part);
        d[cut / 2] ^= 0x10;
        FILE *f = fopen(part.c_str(), "r+b");
        ASSERT_TRUE(f);
        fwrite(d.data(), 1, d.size(), f);
        fclose(f);
    }
    const std::string want = getfile(have, haverel);

    // The retry.
    size_t mark = r.seen().size();
    if (c.killtarget)
        t = target(&p);
    hproc *rs = hstart("quillomat", {"S", "r", "COM1", "HI"}, &p.src);
    ASSERT_TRUE(t && rs);
    ASSERT_EQ(hwaitexit(rs, RUN_MS), 0) << consoles(rs, t);
    EXPECT_TRUE(getfile(gets, getsrel) == want) << "the file did not arrive identical";
    EXPECT_FALSE(fs::exists(kept)) << "the kept copy stayed after the file arrived";
    if (c.resumes) {
        EXPECT_TRUE(hparts(dest).empty());
    }
    EXPECT_FALSE(fs::exists(hostpath(gets, c.sent ? "DEST/.big.bin.qmkeep" : "DATA/.big.bin.qmkeep")));

    size_t again = moved(&r, mark, c.sent);
    std::string local = c.sent ? "C:\\DATA\\big.bin" : "C:\\DATA\\big.bin";
    long srcat = resumedat(errlines(rs), "quillomat: resuming " + local + " from byte ");
    long tgtat = resumedat(hlines(t), "Resuming file C:\\DEST\\big.bin from byte ");
    if (c.resumes) {
        // At most one chunk of what had arrived moves again.
        EXPECT_LE(again, FILEBYTES - cut + CHUNKBYTES + SLACK) << "cut at " << cut;
        EXPECT_GE(srcat + CHUNKBYTES, (long)cut) << herr(rs);
        EXPECT_EQ(tgtat, srcat) << hout(t);
    } else {
        EXPECT_GE(again, (size_t)FILEBYTES) << "the file did not go whole";
        EXPECT_EQ(srcat, -1) << herr(rs);
        EXPECT_EQ(tgtat, -1) << hout(t);
    }
    // With an end switched off the cable carries nothing new, in either run.
    if (change.compare(0, 5, "noext") == 0) {
        for (int code : {(int)LO_RESUMEASK, (int)LO_RESUMESTART, (int)LO_RCVFILEAT})
            EXPECT_EQ(r.count(AB, code), 0) << code;
    }
    hkill(t);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ResumeInsideAFile,
    ::testing::Values(resumecase{"SentTargetKilled", true, true, "", true},
                      resumecase{"SentSourceKilled", true, false, "", true},
                      resumecase{"FetchedSourceKilled", false, false, "", true},
                      resumecase{"FetchedTargetKilled", false, true, "", true},
                      resumecase{"SentFileChangedBytes", true, true, "bytes", false},
                      resumecase{"SentFileChangedDate", true, true, "date", false},
                      resumecase{"SentCopyDamaged", true, true, "damage", false},
                      resumecase{"FetchedCopyDamaged", false, false, "damage", false},
                      resumecase{"SentNoextSource", true, true, "noext-src", false},
                      resumecase{"SentNoextTarget", true, true, "noext-tgt", false},
                      resumecase{"FetchedNoextTarget", false, false, "noext-tgt", false}),
    [](const ::testing::TestParamInfo<resumecase> &i) { return std::string(i.param.name); });

}  // namespace

// A copy cut off by a full disk is not kept for the next try, whose room it would
// take: it is removed at once, and the end that had it says so.
class FullDisk : public ::testing::TestWithParam<bool> {};

TEST_P(FullDisk, LeavesNoKeptCopyBehind)
{
    bool sent = GetParam();
    pair2 p;
    mkpair(&p);
    const hmach &have = sent ? p.src : p.tgt, &gets = sent ? p.tgt : p.src;
    const std::string haverel = sent ? "DATA\\big.bin" : "DEST\\big.bin";
    const std::string getsrel = sent ? "DEST\\big.bin" : "DATA\\big.bin";
    putfile(have, haverel, binary(100000, 21));
    putfile(gets, getsrel, "the old copy");
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {sent ? to("C:\\DATA\\big.bin", "C:\\DEST\\big.bin") : from("C:\\DATA\\big.bin", "C:\\DEST\\big.bin")});
    // (file by file: the tree stream keeps its copies its own way)
    setcfg(p.src, {{HCFG_DOCOMPRESS, 0}, {HCFG_XOFF, XF_TREE}});
    p.pardir = hparallel(&p.src, &p.tgt);
    ASSERT_FALSE(p.pardir.empty());
    // The end that receives may write 16 blocks: 8 KiB for the shell's 512-byte blocks.
    const char *limited = "ulimit -f 16 && exec \"$0\" \"$@\"";
    hproc *t = sent ? hstart("/bin/sh", {"-c", limited, QM_BINDIR "/quillomat", "T", "LPT1"}, &p.tgt, p.tgt.drivec)
                    : target(&p);
    ASSERT_TRUE(t);
    hproc *s = sent ? source(&p)
                    : hstart("/bin/sh", {"-c", limited, QM_BINDIR "/quillomat", "S", "C:\\JOB.QMB", "LPT1"}, &p.src,
                             p.src.drivec);
    ASSERT_TRUE(s);
    EXPECT_EQ(hwaitexit(s, RUN_MS), 5) << consoles(s, t);
    std::string line = std::string("Disk full: the unfinished copy of C:\\") + getsrel + " is not kept";
    if (sent) {
        EXPECT_GE(hwaitline(t, line.c_str(), LINE_MS), 0) << consoles(s, t);
    } else {
        EXPECT_TRUE(hasline(s, line)) << consoles(s, t);
    }
    EXPECT_EQ(getfile(gets, getsrel), "the old copy");
    EXPECT_EQ(hparts(hostpath(gets, getsrel)), std::vector<std::string>{});
    EXPECT_FALSE(exists(gets, sent ? "DEST\\.big.bin.qmkeep" : "DATA\\.big.bin.qmkeep"));
}

INSTANTIATE_TEST_SUITE_P(Ends, FullDisk, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "Sent" : "Fetched");
                         });
