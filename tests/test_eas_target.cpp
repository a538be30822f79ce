// The Target's attribute and verification commands, driven from this process as the
// Source over the simulated cable: attributes sent and fetched while a blast is
// paused, an attribute stream that ends without a start, the block size of a fetched
// stream, and the Target's verification lines and answers.
#include <sys/resource.h>
#include <sys/xattr.h>

#include <csignal>

#include <filesystem>
#include <map>

#include "os2/os2int.h"
#include "test_target_env.h"

namespace {

using attrmap = std::map<std::string, std::string>;

// The value goes over with its length, so it may hold zero bytes, and flags 0 creates the
// attribute or replaces it. The ASSERT leaves only this helper, not the test that called it.
void setea(const std::string &host, const std::string &name, const std::string &v)
{
    ASSERT_EQ(setxattr(host.c_str(), ("user." + name).c_str(), v.data(), v.size(), 0), 0)
        << host << " " << name;
}

// Names come back without the "user." prefix that setea adds, so the expected maps use the bare
// names.
attrmap eas(const std::string &host)
{
    return hxattrs(host);
}

class eatarget : public withtarget {
protected:
    // A fatal failure in the base SetUp only returns from that function, hence the check before
    // going on. The probe file then shows whether the file system under the Target's drive takes
    // user attributes; if it doesn't, each test of this fixture is skipped instead of failing.
    void SetUp() override
    {
        withtarget::SetUp();
        if (HasFatalFailure())
            return;
        osexepath = QM_BINDIR;   // this process splits and joins with the built eautil
        hostput(tpath(p, "probe"), "");
        if (setxattr(tpath(p, "probe").c_str(), "user.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "no user extended attributes under " << p.tm.drivec;
        dononfile = 1;
    }
    // One whole chunk of the open file, streamed and confirmed.
    void chunk()
    {
        // 0 means that a chunk was loaded and is ready for sendchunk. Once the file is used up the
        // same call returns 6, as the pause test expects after its second chunk.
        ASSERT_EQ(fillabuf(), 0);
        ASSERT_EQ(sendchunk(), 0);
    }
};

TEST_F(eatarget, attributesmovedwhileablastispausedleaveitsfilealone)
{
    hostput(spath(p, "A.TXT"), "a");
    setea(spath(p, "A.TXT"), "NOTE", "sent in a pause");
    // The explicit length 3 is needed: built from the bare literal, the string would end at its
    // first zero byte and be empty.
    setea(spath(p, "A.TXT"), "BIN", std::string("\0\1\0", 3));
    hostput(tpath(p, "T.TXT"), "target copy");
    hostput(tpath(p, "F.TXT"), "to fetch");
    setea(tpath(p, "F.TXT"), "FROM", "fetched in a pause");
    // The file has to exist on the Source beforehand, since a fetch of attributes joins them to it
    // and brings no data.
    hostput(spath(p, "GOT.TXT"), "fetched copy");

    // Two chunks of 2560 bytes: the first goes before the pause, the second after the resume, and
    // the third fillabuf finds the end.
    std::string bytes = noise(2560 * 2);
    topensend(p, bytes);
    ASSERT_EQ(losendfilestart("C:\\P.BIN"), 0);
    // Waiting for this line makes sure the Target has taken up P.BIN before the first chunk is
    // sent.
    ASSERT_GE(hwaitline(p.tgt, "Receiving file C:\\P.BIN", T_WAIT), 0);
    chunk();
    char text[PK_MAXDATA + 1] = "";
    ASSERT_EQ(resendcmdblast(text, LO_BLASTPAUSE), 0);
    // Both calls name the Source's file first and the Target's second, whichever way the
    // attributes travel.
    EXPECT_EQ(tstripsendeas("C:\\A.TXT", "C:\\T.TXT"), 0);
    EXPECT_EQ(trcvemeas("C:\\GOT.TXT", "C:\\F.TXT"), 0);
    // The same buffer serves both commands, so it is emptied before the resume, which is expected
    // to return 2 where the pause returned 0.
    text[0] = 0;
    ASSERT_EQ(resendcmdblast(text, LO_BLASTRESUME), 2);
    chunk();
    ASSERT_EQ(fillabuf(), 6);
    bsendend(0);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0);

    // Attribute data that strayed into the open file, or a chunk lost around the pause, would show
    // up in this comparison.
    EXPECT_EQ(hostget(tpath(p, "P.BIN")), bytes);
    EXPECT_EQ(eas(tpath(p, "T.TXT")),
              (attrmap{{"BIN", std::string("\0\1\0", 3)}, {"NOTE", "sent in a pause"}}));
    EXPECT_EQ(eas(spath(p, "GOT.TXT")), (attrmap{{"FROM", "fetched in a pause"}}));
    EXPECT_EQ(hcount(p.tgt, "EAUTIL.EXE failed"), 0);
}

TEST_F(eatarget, astreamendwithoutitsstartjoinsnothing)
{
    hostput(spath(p, "A.TXT"), "a");
    setea(spath(p, "A.TXT"), "NOTE", "for T.TXT only");
    hostput(tpath(p, "T.TXT"), "t");
    // A complete transfer comes first, so that the Target is left with a filled stream file which
    // a stray end could join to the wrong file.
    ASSERT_EQ(tstripsendeas("C:\\A.TXT", "C:\\T.TXT"), 0);
    // The end is answered before the join; the next command is served after it.
    ASSERT_EQ(tpathcmd(LO_CWD, "", 0).cmd, PK_ACK);
    ASSERT_EQ(eas(tpath(p, "T.TXT")), (attrmap{{"NOTE", "for T.TXT only"}}));
    // The Target's stream file still holds T.TXT's attributes; another command names
    // another file.
    ASSERT_EQ(tpathcmd(LO_MKZEROFILE, "C:\\Z.TXT").cmd, PK_ACK);
    // The end is still acknowledged. The LO_CWD after it is served only when a join would be over,
    // so an empty result for Z.TXT can't just mean that the test looked too early.
    EXPECT_EQ(losendeaend(), 0);
    ASSERT_EQ(tpathcmd(LO_CWD, "", 0).cmd, PK_ACK);
    EXPECT_TRUE(eas(tpath(p, "Z.TXT")).empty());
}

TEST_F(eatarget, fetchedstreamcomesinblocksofthepiecesize)
{
    hostput(tpath(p, "BIG.TXT"), "big");
    // With a value of 3000 bytes the stream holds at least two full blocks even at the largest
    // size, 1024.
    setea(tpath(p, "BIG.TXT"), "LARGE", noise(3000, 5));
    struct {
        // Sizes 1 and 8 give 128 bytes per unit, so 128 and 1024; 0 and 9 both give 256.
        int pktsize, block;
    } cases[] = {{0, 256}, {1, 128}, {8, 1024}, {9, 256}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.pktsize);
        // tparms only sets the values here; the Target learns the new size from tsendparms_, which
        // must come before the fetch starts.
        tparms(c.pktsize, 0);
        ASSERT_EQ(tsendparms_().cmd, PK_ACK);
        Packet a = tpathcmd(LO_RCVEASTART, "C:\\BIG.TXT");
        ASSERT_EQ(a.cmd, PK_ACK);
        EXPECT_EQ(a.datalen, 0);
        // The stream file is complete once the start is acknowledged, so its size can be compared
        // with what the blocks add up to.
        size_t stream = std::filesystem::file_size(tpath(p, "TEMP.EAS"));
        ASSERT_GT(stream, 2048u);
        size_t total = 0;
        for (int n = 0;; n++) {
            a = tpathcmd(LO_RCVEADATA, "");
            ASSERT_EQ(a.cmd, PK_ACK);
            if (a.parm == 0)
                break;
            EXPECT_EQ(a.parm, 1);
            // Only blocks that lie wholly inside the stream must be full. The last may be shorter
            // and is covered by the total.
            if (total + c.block <= stream) {
                EXPECT_EQ(a.datalen, c.block) << "block " << n;
            }
            total += a.datalen;
            // Stops a stream that never ends: 3000 bytes in blocks of 128 take 24 rounds, far
            // below 100.
            ASSERT_LT(n, 100);
        }
        EXPECT_EQ(a.datalen, 0);
        EXPECT_EQ(total, stream);
        // Asked again with nothing open: the end again.
        a = tpathcmd(LO_RCVEADATA, "");
        EXPECT_EQ(a.cmd, PK_ACK);
        EXPECT_EQ(a.parm, 0);
        EXPECT_EQ(a.datalen, 0);
    }
}

TEST_F(eatarget, afailedattributefetchkeepsthedataandcountsthefile)
{
    hostput(tpath(p, "F.TXT"), "to fetch");
    setea(tpath(p, "F.TXT"), "LARGE", noise(2000, 3));
    hostput(spath(p, "GOT.TXT"), "the fetched data");
    // This process may write no more than a few bytes to a file: the stream file can't
    // be written completely.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old, tiny = {64, 64};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. A process without privileges can't raise its hard limit
    // again, and the old limit has to come back below.
    tiny.rlim_max = old.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    int32_t errs = xfer_pr.errcnt;
    // The capture goes through a temporary file, which the 64-byte limit covers too. The message
    // looked for takes 29 characters.
    testing::internal::CaptureStdout();
    int rc = trcvemeas("C:\\GOT.TXT", "C:\\F.TXT");
    std::string out = testing::internal::GetCapturedStdout();
    // The limit is lifted before the checks, so that nothing they write is cut short.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("Receive EAs C:\\GOT.TXT failed"), std::string::npos) << out;
    EXPECT_EQ(hostget(spath(p, "GOT.TXT")), "the fetched data");
    EXPECT_TRUE(eas(spath(p, "GOT.TXT")).empty());
    EXPECT_EQ(xfer_pr.errcnt, errs + 1);
}

// Two bytes whose link CRC is crc.
std::string withcrc(uint16_t crc)
{
    // Tries each two-byte value, high byte first, until the CRC fits. The length given to the
    // string keeps a zero byte in the pair, and an empty result tells the caller that no value
    // fitted.
    for (int v = 0; v < 65536; v++) {
        uint8_t b2[2] = {(uint8_t)(v >> 8), (uint8_t)v};
        if (crcbytes(incrc_clear(), b2, 2) == crc)
            return std::string((const char *)b2, 2);
    }
    return "";
}

// The CRC goes in the first two bytes and the checksum in the next two, the same layout in which
// the Target's answer is read.
Packet pair(int cmd, uint16_t crc, uint16_t chk)
{
    uint8_t d[4];
    put16(d, crc);
    put16(d + 2, chk);
    return tcmd(cmd, 0, d, 4);
}

TEST_F(eatarget, verificationlinesandanswers)
{
    // A CRC below 1000 hex shows that the console line pads to four digits.
    std::string ab = withcrc(0x00AB);
    ASSERT_EQ(ab.size(), 2u);
    hostput(tpath(p, "AB.BIN"), ab);
    // The checksum is the plain sum of the bytes, at most 01FE for two of them.
    uint16_t sum = (uint16_t)((uint8_t)ab[0] + (uint8_t)ab[1]);
    char sumhex[8];
    snprintf(sumhex, sizeof sumhex, "%04X", sum);
    std::string ok = std::string("Verify OK for C:\\AB.BIN CRC 00AB Checksum ") + sumhex;
    std::string failed = std::string("Verify failed for C:\\AB.BIN CRC 00AB Checksum ") + sumhex;
    std::string longname = "C:\\" + std::string(400, 'L');
    struct {
        const char *what;
        // 0 sends no check command, so the row is judged on what the Target worked out for the row
        // before it. The order of the rows therefore matters.
        int cmd;
        std::string path;       // a LO_CHKCRC / LO_CHKEACRC before, when given
        int paircmd;            // then this with the pair below, or LO_FAIL*
        // The missing file's row sends the pair of "abc", CRC 1EE4 and 61 + 62 + 63 = 0126 hex,
        // which can't equal the zeros the Target has for it.
        uint16_t crc, chk;
        std::string console;    // the Target's line
        // The Target answers with its own pair, whether or not it agrees with the one sent.
        uint16_t wantcrc, wantchk;
    } cases[] = {
        {"same pair", LO_CHKCRC, "C:\\AB.BIN", LO_SENDCRC, 0x00AB, sum, ok, 0x00AB, sum},
        {"checksum differs", LO_CHKCRC, "C:\\AB.BIN", LO_SENDCRC, 0x00AB, (uint16_t)(sum + 1),
         failed, 0x00AB, sum},
        {"Source can't read", 0, "", LO_FAILCRC, 0, 0, failed, 0x00AB, sum},
        {"missing file", LO_CHKCRC, "C:\\NONE.BIN", LO_SENDCRC, 0x1EE4, 0x0126,
         "Verify failed for C:\\NONE.BIN CRC 0000 Checksum 0000", 0, 0},
        {"name too long", LO_CHKCRC, longname, LO_SENDCRC, 0x00AB, sum,
         "Verify failed for C:\\LLL", 0, 0},
        {"no attributes", LO_CHKEACRC, "C:\\AB.BIN", LO_SENDEACRC, 0, 0,
         "Verify EAs OK for C:\\AB.BIN CRC 0000 Checksum 0000", 0, 0},
        {"attributes differ", 0, "", LO_SENDEACRC, 1, 0,
         "Verify EAs failed for C:\\AB.BIN CRC 0000 Checksum 0000", 0, 0},
        {"attribute failure", 0, "", LO_FAILEACRC, 0, 0,
         "Verify EAs failed for C:\\AB.BIN CRC 0000 Checksum 0000", 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.cmd) {
            Packet a = tpathcmd(c.cmd, c.path, 0);
            EXPECT_EQ(a.cmd, PK_ACK);
            // The check command is only acknowledged; the Target's numbers come with the answer to
            // the second command.
            EXPECT_EQ(a.datalen, 0);
        }
        Packet a = c.paircmd == LO_FAILCRC || c.paircmd == LO_FAILEACRC
                       ? tpathcmd(c.paircmd, "", 0)
                       : pair(c.paircmd, c.crc, c.chk);
        EXPECT_EQ(a.cmd, PK_ACK);
        ASSERT_EQ(a.datalen, 4);
        EXPECT_EQ(get16(a.data), c.wantcrc);
        EXPECT_EQ(get16(a.data + 2), c.wantchk);
        EXPECT_GE(hwaitline(p.tgt, c.console.c_str(), T_WAIT), 0) << c.console;
    }
}

}  // namespace
