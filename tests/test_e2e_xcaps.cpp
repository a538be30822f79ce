// Two programs of ours find each other at connection, say which mode the link uses
// and compress file data; switched off on either end, both speak the original
// protocol and send plain chunks. A Target that is not ours gets plain chunks even
// when it reports a compressor.
#include "test_e2e.h"

#include <set>

#include "link/xcaps.h"
#include "startup/startup.h"

using namespace e2e;

namespace {

const char *const EXTENDED = "Link mode: extended, with a program of ours (compression, fast mode, parameters in pieces, file outcomes, resume)";
// Without a relay that reads the original frames between them, the framed transport
// joins in.
const char *const EXTENDEDLX = "Link mode: extended, with a program of ours (compression, fast mode, parameters in pieces, file outcomes, resume, framed transport, tree stream)";
const char *const OFFHERE = "Link mode: original protocol (extensions switched off here";
const char *const NOTOURS = "Link mode: original protocol (the other end is not a program of ours";

struct modecase {
    const char *name;
    int srcoff, tgtoff;               // noext of each end
    const char *srcline, *tgtline;    // each end's mode line
    bool compressed;                  // file data travels compressed both ways
    bool parallel = false;
};

enum {
    OUTBYTES = 30000, INBYTES = 20000,
    OUTPIECES = OUTBYTES / 256 + 1, INPIECES = INBYTES / 256 + 1,   // plain, pktsize 2
};

void PrintTo(const modecase &c, std::ostream *os) { *os << c.name; }

class LinkMode : public ::testing::TestWithParam<modecase> {};

TEST_P(LinkMode, EachEndSaysItAndTheJobCompletes)
{
    const modecase &c = GetParam();
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\out.txt", text(OUTBYTES, 3));
    putfile(p.tgt, "DEST\\in.txt", text(INBYTES, 4));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\out.txt", "C:\\DEST\\out.txt"), from("C:\\DATA\\in.txt", "C:\\DEST\\in.txt")});
    setcfg(p.src, {{HCFG_NOEXT, c.srcoff}});
    setcfg(p.tgt, {{HCFG_NOEXT, c.tgtoff}});
    relay r;
    hproc *t;
    if (c.parallel) {
        t = jointarget(&p, true);
    } else {
        ASSERT_EQ(relaystart(&r, p.src, p.tgt, {}), 0);
        t = target(&p);
    }
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\out.txt") == text(OUTBYTES, 3));
    EXPECT_TRUE(getfile(p.src, "DATA\\in.txt") == text(INBYTES, 4));
    EXPECT_GE(hwaiterr(s, c.srcline, 0), 0) << herr(s);
    EXPECT_GE(hwaiterr(t, c.tgtline, LINE_MS), 0) << herr(t);
    EXPECT_EQ(hcount(s, "failed"), 0) << hout(s);
    if (c.parallel)
        return;
    // The text shrinks to a few pieces each way when compressed.
    int sent = r.count(AB, LO_BLASTPKT), fetched = r.count(AB, LO_RCVFILEPKT);
    if (c.compressed) {
        EXPECT_LT(sent, OUTPIECES / 4);
        EXPECT_LT(fetched, INPIECES / 4);
    } else {
        EXPECT_GE(sent, OUTPIECES);
        EXPECT_GE(fetched, INPIECES);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switch, LinkMode,
    ::testing::Values(modecase{"BothOn", 0, 0, EXTENDED, EXTENDED, true},
                      modecase{"OffAtTheSource", 1, 0, OFFHERE, NOTOURS, false},
                      modecase{"OffAtTheTarget", 0, 1, NOTOURS, OFFHERE, false},
                      modecase{"ParallelBothOn", 0, 0, EXTENDEDLX, EXTENDEDLX, true, true},
                      modecase{"ParallelOffAtTheTarget", 0, 1, NOTOURS, OFFHERE, false, true}),
    [](const ::testing::TestParamInfo<modecase> &i) { return std::string(i.param.name); });

// Commands and replies of the original protocol: all a Source may send to a Target
// that is not ours.
const std::set<int> ORIGINAL = {
    PK_ACK, LO_CD, LO_DIRLIST, LO_DRIVE, LO_RCVFILETEST, LO_DELFILE, LO_RCVFILESTART,
    LO_RCVFILEPKT, LO_SENDFILESTART, LO_SENDFILEPKT, LO_SENDEASTART, LO_SENDEADATA, LO_MKDIR,
    LO_RMDIR, LO_QUIT, LO_SENDEXIT, LO_CWD, LO_RCVFILEEND, LO_DISCONNECT, LO_CONNECT,
    LO_RCVARCHSTART, LO_GETREMDATE, LO_RCVNEWERSTART, LO_SENDXDATE, LO_SENDTEST,
    LO_BLASTPAUSE, LO_BLASTRESUME, LO_CHKCRC, LO_SENDCRC, LO_CHKEACRC, LO_SENDEACRC,
    LO_FAILEACRC, LO_FAILCRC, LO_ACKSENDFILESTART, LO_SENDENDBUF, LO_SENDENDFILE, LO_SHOWAB,
    LO_BOTHSLEEP, LO_GOBLAST, LO_GETREMBASE, LO_SENDREMBASE, LO_SENDLOCBASE, LO_RCVEASTART,
    LO_RCVEADATA, LO_SENDREMDLIST, LO_BLASTPKT, LO_NEGORES, LO_GETREMFILESIZES,
    LO_SENDREMPARMS, LO_CHUNKEND, LO_SENDEND, LO_CLEARTEMPS, LO_MKZEROFILE, LO_GETFILESIZE,
    LO_GETATTR, LO_SETATTR,
};

// A Target that speaks only the original protocol and reports a compressor of its
// own (our Target switched off and without its compressor, its connection reply
// saying 10 on the way): it expands nothing, so a chunk that is not plain data fails
// its check. A job with the default settings completes all the same.
TEST(ForeignTarget, ThatReportsACompressorGetsPlainChunksAndTheJobCompletes)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\T\\a.txt", text(OUTBYTES, 5));
    putfile(p.src, "DATA\\T\\sub\\b.bin", binary(9000, 6));
    putfile(p.src, "DATA\\one.txt", text(5000, 7));
    putfile(p.tgt, "DEST\\R\\r.txt", text(INBYTES, 8));
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {dirto("C:\\DATA\\T", "C:\\DEST\\T"), to("C:\\DATA\\one.txt", "C:\\DEST\\one.txt"),
           dirfrom("C:\\DATA\\R", "C:\\DEST\\R")});
    setcfg(p.tgt, {{HCFG_NOEXT, 1}});
    fclose(fopen((p.tgt.prefix + "/nocompress").c_str(), "w"));
    frule say10{BA, RE_CONNECT, 1, POKE};
    say10.at = 1;
    say10.value = 10;
    relay r;
    ASSERT_EQ(relaystart(&r, p.src, p.tgt, {say10}), 0);
    hproc *t = target(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);
    EXPECT_GE(r.applied(), 1);
    sametree(p.src, SRC, "DATA\\T", p.tgt, TGT, "DEST\\T", 2);
    EXPECT_TRUE(getfile(p.tgt, "DEST\\one.txt") == text(5000, 7));
    sametree(p.tgt, TGT, "DEST\\R", p.src, SRC, "DATA\\R", 1);
    EXPECT_EQ(hcount(s, "failed"), 0) << hout(s);
    EXPECT_GE(hwaiterr(s, NOTOURS, 0), 0) << herr(s);
    std::string err = herr(s);
    const std::string said = "Compression off: the Target is not a program of ours";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said), err.rfind(said)) << "said more than once:\n" << err;
    for (auto &f : r.seen()) {
        if (f.dir != AB)
            continue;
        EXPECT_EQ(ORIGINAL.count(f.cmd), 1u) << "the Source sent cmd " << f.cmd;
    }
}

}  // namespace
