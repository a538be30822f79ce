// Files sent to the real Target over the simulated cable, in blast and in
// acknowledged mode: whole files, withheld pieces, rejected chunks, repeated chunk
// ends, sequence numbers that wrap, docompress 1 from a Source told of no compressor,
// and the old copy that survives a transfer that does not end well.
#include <algorithm>

#include "test_target_env.h"

#include "common/common.h"

namespace {

class blast : public ::testing::TestWithParam<int> {
protected:
    tpair p;
    int compress = 0;
    void SetUp() override
    {
        compress = GetParam();
        // This Source speaks the original protocol, so our Target tells it of no
        // compressor: with docompress 1 in its parameters, as such a Source sends
        // them, its chunks still go plain and must be stored as they come.
        ASSERT_TRUE(tstart(p)) << tconsole(p);
        tparms(1, compress);   // 2560-byte chunks in 128-byte pieces
        if (compress) {
            ASSERT_EQ(opencompress(), 0);
        }
        ASSERT_EQ(tsendparms_().cmd, PK_ACK);
    }
    void TearDown() override
    {
        if (HasFailure())
            fprintf(stderr, "%s", tconsole(p).c_str());
    }
    // LO_SENDFILESTART for C:\name; the Target then waits for blast data.
    void start(const std::string &name)
    {
        ASSERT_EQ(losendfilestart(("C:\\" + name).c_str()), 0) << tconsole(p);
        ASSERT_GE(hwaitline(p.tgt, ("Receiving file C:\\" + name).c_str(), T_WAIT), 0);
    }
};

// Text that compresses, with noise so that every chunk differs.
std::string mixed(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "line " + std::to_string(s.size()) + " of the file\n" + noise(40, (unsigned)s.size());
    s.resize(n);
    return s;
}

TEST_P(blast, a_multi_chunk_file_arrives_byte_identical)
{
    std::string old = "the old copy";
    hostput(tpath(p, "M.BIN"), old);
    std::string bytes = compress ? mixed(2560 * 4 + 99) : noise(2560 * 4 + 99);
    topensend(p, bytes);
    start("M.BIN");
    EXPECT_EQ(losendblast(), 0);
    EXPECT_EQ(sendfile, nullptr);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "M.BIN")), bytes);
    EXPECT_TRUE(hparts(tpath(p, "M.BIN")).empty());
}

TEST_P(blast, sequence_numbers_that_wrap_inside_a_chunk_gather_in_order)
{
    // Commands move the Source's numbering to just below the wrap.
    while (locseq != 92)
        ASSERT_EQ(tpathcmd(LO_CWD, "", 0).cmd, PK_ACK);
    std::string bytes = compress ? mixed(2560 * 2 + 5) : noise(2560 * 2 + 5);
    topensend(p, bytes);
    start("W.BIN");   // seqnum 93; the first chunk's pieces run 94..13
    EXPECT_EQ(losendblast(), 0);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "W.BIN")), bytes);
}

TEST_P(blast, withheld_pieces_are_asked_for_one_at_a_time_in_order)
{
    std::string bytes = compress ? mixed(2560) : noise(2560);
    topensend(p, bytes);
    start("L.BIN");
    ASSERT_EQ(fillabuf(), 0);
    int startseq = locseq;
    sendpieces({2, 5});
    int first = (startseq + 1) % winsize, last = locseq;
    int want1 = (first + 2) % winsize, want2 = (first + 5) % winsize;

    Packet pk;
    uint8_t end[12];
    put32(end, first);
    put32(end + 4, last);
    put32(end + 8, tchunkchk);
    pkfill(&pk, LO_CHUNKEND, 0, end, sizeof end);
    sendpk(&pk);
    blastwait = 1;
    std::vector<int> asked;
    int held = 0, verdict = 0;
    for (int n = 0; n < 100 && !verdict; n++) {
        ASSERT_EQ(rcvpk(&pk), 0);
        if (pk.cmd == PK_RESEND) {
            int s = (int)get32(pk.data);
            asked.push_back(s);
            // The first request waits once: the Target must not ask for the next
            // missing piece before this one has come.
            if (s == want1 && !held++)
                continue;
            rtxpack(s);
        } else if (pk.cmd == RE_CHUNKOK || pk.cmd == RE_BADCHUNK) {
            verdict = pk.cmd;
            EXPECT_EQ(pk.data[0], first);
            EXPECT_EQ(pk.data[1], last);
        }
    }
    blastwait = 0;
    EXPECT_EQ(verdict, RE_CHUNKOK);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), want1);
    EXPECT_EQ(asked.back(), want2);
    size_t firstof2 = std::find(asked.begin(), asked.end(), want2) - asked.begin();
    for (size_t i = 0; i < asked.size(); i++) {
        EXPECT_TRUE(asked[i] == want1 || asked[i] == want2) << asked[i];
        if (i > firstof2) {
            EXPECT_EQ(asked[i], want2) << "asked again for a piece that had come";
        }
    }
    ASSERT_EQ(fillabuf(), 6);
    bsendend(0);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "L.BIN")), bytes);
}

TEST_P(blast, a_chunk_with_a_wrong_sum_is_rejected_and_written_once_when_sent_again)
{
    std::string bytes = compress ? mixed(2560 * 2) : noise(2560 * 2);
    topensend(p, bytes);
    start("B.BIN");
    ASSERT_EQ(fillabuf(), 0);
    EXPECT_EQ(sendchunk(1), 1);
    refillabuf();
    EXPECT_EQ(sendchunk(), 0);
    // The chunk end again, as when the verdict is lost: answered, not written again.
    rtxpack(locseq);
    ASSERT_EQ(fillabuf(), 0);
    EXPECT_EQ(sendchunk(), 0);
    ASSERT_EQ(fillabuf(), 6);
    bsendend(0);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "B.BIN")), bytes);
}

TEST_P(blast, an_end_after_a_rejected_chunk_keeps_the_old_copy)
{
    hostput(tpath(p, "K.BIN"), "old");
    topensend(p, noise(3000));
    start("K.BIN");
    ASSERT_EQ(fillabuf(), 0);
    int startseq = locseq;
    sendpieces({});
    EXPECT_EQ(hostget(tpath(p, "K.BIN")), "old") << "nothing replaces it before the end";
    tchunkchk ^= 1;
    EXPECT_EQ(getackack(startseq, locseq), 1);
    fclose(sendfile);
    sendfile = nullptr;
    bsendend(0);
    ASSERT_GE(hwaitline(p.tgt, "the old copy stays", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "K.BIN")), "old");
    EXPECT_TRUE(hparts(tpath(p, "K.BIN")).empty());

    // A Source that gives a file up says so at the end: the good chunks don't count.
    topensend(p, noise(6000, 5));
    start("K.BIN");
    ASSERT_EQ(fillabuf(), 0);
    EXPECT_EQ(sendchunk(), 0);
    fclose(sendfile);
    sendfile = nullptr;
    bsendend(1);
    ASSERT_GE(hwaitline(p.tgt, "the old copy stays", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "K.BIN")), "old");
    EXPECT_TRUE(hparts(tpath(p, "K.BIN")).empty());
}

INSTANTIATE_TEST_SUITE_P(compression, blast, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return i.param ? "compressed" : "plain";
                         });

// ---- acknowledged mode and the refusals ----

class receive : public withtarget {
protected:
    void SetUp() override
    {
        withtarget::SetUp();
        if (HasFatalFailure())
            return;
        tparms(1, 0);
        tsendparms.turbomode = 0;
        ASSERT_EQ(tsendparms_().cmd, PK_ACK);
    }
};

uint32_t sumof(const std::string &s)
{
    uint32_t t = 0;
    for (unsigned char c : s)
        t += c;
    return t & 0xFFFF;
}

TEST_F(receive, a_three_piece_chunk_is_checked_then_written)
{
    ASSERT_EQ(loacksendfilestart("C:\\T.BIN"), 0);
    std::string bytes = noise(128 + 128 + 50);
    auto chunk = [&](uint32_t sum) {
        for (size_t at = 0; at < bytes.size(); at += 128) {
            std::string piece = bytes.substr(at, 128);
            Packet a = tcmd(LO_SENDFILEPKT, (int)piece.size(), piece.data(), (int)piece.size());
            EXPECT_EQ(a.cmd, PK_ACK);
            EXPECT_EQ(a.datalen, 0);
        }
        uint8_t b[4];
        put32(b, sum);
        return tcmd(LO_SENDENDBUF, 0, b, 4);
    };
    Packet a = chunk(sumof(bytes) + 1);
    EXPECT_EQ(a.cmd, RE_BADCHUNK);
    EXPECT_EQ(a.datalen, 0);
    a = chunk(sumof(bytes));
    EXPECT_EQ(a.cmd, PK_ACK);
    a = tcmd(LO_SENDENDFILE, 0, nullptr, 0);
    EXPECT_EQ(a.cmd, PK_ACK);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "T.BIN")), bytes);
}

TEST_F(receive, whole_files_and_an_empty_one)
{
    hostput(tpath(p, "E.BIN"), "not empty yet");
    ASSERT_EQ(loacksendfilestart("C:\\E.BIN"), 0);
    EXPECT_EQ(tcmd(LO_SENDENDFILE, 0, nullptr, 0).cmd, PK_ACK);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0);
    EXPECT_TRUE(hostexists(tpath(p, "E.BIN")));
    EXPECT_EQ(hostget(tpath(p, "E.BIN")), "");

    std::string bytes = noise(2560 * 3 + 1);
    topensend(p, bytes);
    ASSERT_EQ(loacksendfilestart("C:\\A.BIN"), 0);
    EXPECT_EQ(loacksendblast(), 0);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "A.BIN")), bytes);
}

TEST_F(receive, files_that_cannot_be_written_under_their_name_are_refused)
{
    hostput(tpath(p, "RO.BIN"), "read only");
    chmod(tpath(p, "RO.BIN").c_str(), 0444);
    EXPECT_EQ(loacksendfilestart("C:\\RO.BIN"), RE_DIRREC);
    EXPECT_GE(hwaitline(p.tgt, "C:\\RO.BIN: file open error", T_WAIT), 0);
    // A Source that goes on regardless is told its chunk was not written.
    std::string piece = noise(100);
    EXPECT_EQ(tcmd(LO_SENDFILEPKT, 100, piece.data(), 100).cmd, PK_ACK);
    uint8_t sum[4];
    put32(sum, sumof(piece));
    EXPECT_EQ(tcmd(LO_SENDENDBUF, 0, sum, 4).cmd, RE_BADCHUNK);
    EXPECT_EQ(losendfilestart("C:\\RO.BIN"), RE_DIRREC);
    EXPECT_EQ(hostget(tpath(p, "RO.BIN")), "read only");
    EXPECT_TRUE(hparts(tpath(p, "RO.BIN")).empty());

    mkdir(tpath(p, "ADIR").c_str(), 0755);
    EXPECT_EQ(losendfilestart("C:\\ADIR"), RE_DIRREC);
    EXPECT_EQ(losendfilestart("C:\\NODIR\\X.BIN"), RE_DIRREC);
    std::string longpath = "C:\\" + std::string(700, 'P');
    EXPECT_EQ(losendfilestart(longpath.c_str()), RE_DIRREC);
    EXPECT_GE(hwaitline(p.tgt, "...", T_WAIT), 0);
    // The Target still serves the next command.
    EXPECT_EQ(tpathcmd(LO_CWD, "", 0).cmd, PK_ACK);
}

TEST_F(receive, a_paused_blast_serves_commands_and_goes_on)
{
    mkdir(tpath(p, "SUB").c_str(), 0755);
    std::string bytes = noise(2560 * 2);
    topensend(p, bytes);
    ASSERT_EQ(losendfilestart("C:\\P.BIN"), 0);
    ASSERT_EQ(fillabuf(), 0);
    ASSERT_EQ(sendchunk(), 0);

    char text[PK_MAXDATA + 1] = "";
    EXPECT_EQ(resendcmdblast(text, LO_BLASTPAUSE), 0) << "answered by its own code";
    strcpy(text, "C:\\SUB");
    EXPECT_EQ(resendcmdblast(text, LO_CD), 2);
    EXPECT_STREQ(text, "C:\\SUB");
    EXPECT_GE(hwaitline(p.tgt, "New current directory is C:\\SUB", T_WAIT), 0);
    // Not a command of a pause: no answer.
    Packet pk;
    pkfill(&pk, LO_GETREMBASE, 0, nullptr, 0);
    sendpk(&pk);
    EXPECT_GE(hwaitline(p.tgt, "Received unknown command", T_WAIT), 0);
    text[0] = 0;
    EXPECT_EQ(resendcmdblast(text, LO_BLASTRESUME), 2);

    ASSERT_EQ(fillabuf(), 0);
    ASSERT_EQ(sendchunk(), 0);
    ASSERT_EQ(fillabuf(), 6);
    bsendend(0);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "P.BIN")), bytes);
}

// A chunk end whose range lies outside the window names no chunk: it is refused, and
// a file that then ends is not taken for whole.
TEST_F(receive, a_chunk_end_naming_no_chunk_is_refused_and_keeps_the_old_copy)
{
    hostput(tpath(p, "R.BIN"), "the old copy");
    topensend(p, noise(3000));
    ASSERT_EQ(losendfilestart("C:\\R.BIN"), 0);
    ASSERT_EQ(fillabuf(), 0);
    int startseq = locseq;
    sendpieces({});
    EXPECT_EQ(getackack(startseq, 160), 1);
    fclose(sendfile);
    sendfile = nullptr;
    bsendend(0);
    ASSERT_GE(hwaitline(p.tgt, "the old copy stays", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "R.BIN")), "the old copy");
    EXPECT_TRUE(hparts(tpath(p, "R.BIN")).empty());
}

TEST_F(receive, a_link_broken_in_the_middle_of_a_file_leaves_the_old_copy)
{
    hostput(tpath(p, "X.BIN"), "the old copy");
    std::string bytes = noise(2560 * 3);
    topensend(p, bytes);
    ASSERT_EQ(losendfilestart("C:\\X.BIN"), 0);
    ASSERT_GE(hwaitline(p.tgt, "Receiving file C:\\X.BIN", T_WAIT), 0);
    ASSERT_EQ(fillabuf(), 0);
    ASSERT_EQ(sendchunk(), 0);
    ASSERT_EQ(fillabuf(), 0);
    sendpieces({});
    hkill(p.cable);   // the cable goes in the middle of the second chunk
    EXPECT_EQ(hostget(tpath(p, "X.BIN")), "the old copy");
    auto parts = hparts(tpath(p, "X.BIN"));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(hostget(parts[0]), bytes.substr(0, 2560)) << "only the written chunk, under a name of its own";
}

}   // namespace
