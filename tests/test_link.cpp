// The reliable packet exchange and the command exchange, against a scripted peer
// on a pty: numbering and the ring, the flow-control counter, the retry limits,
// and what each side does with in-sequence, repeated, stray, damaged, oversized,
// connection and blast Packets.
#include "lptpeer.h"
#include "test_link_peer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <atomic>
#include <thread>

namespace {

using namespace peer;

TEST_F(line, sendpknumbersprotectsandkeepseachpacket)
{
    previnseq = 17;
    for (int i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        seen s = sendone(LO_CWD, "x");
        EXPECT_EQ(s.p.seqnum, i);
        EXPECT_EQ(s.p.ackseq, 17);
        EXPECT_EQ(locseq, i);
        Packet c = s.p;
        EXPECT_EQ(chkcrc(&c), 0);
        EXPECT_EQ(memcmp(bpacket[i], s.raw.data(), s.raw.size()), 0);
    }
}

TEST_F(line, sequencenumberswrapatthewindow)
{
    struct { int win, start; std::vector<int> want; int mode; } cases[] = {
        {100, 97, {98, 99, 0, 1}, 1},
        {10, 7, {8, 9, 0, 1}, 1},
        {100, 98, {99, 0}, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.win);
        curmode = c.mode;
        winsize = c.win;
        locseq = remseq = c.start;
        for (int w : c.want)
            EXPECT_EQ(sendone(PK_ACK).p.seqnum, w);
        EXPECT_EQ(c.mode == 1 ? locseq : remseq, c.want.back());
    }
}

TEST(retrylimits, scalewithautoretryinsidetheirbounds)
{
    struct { int autoretry, send, rcv; } cases[] = {
        {0, 600, 200}, {1, 600, 200}, {2, 1200, 400}, {10, 6000, 2000}, {11, 600, 200}, {-3, 600, 200},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.autoretry);
        myconfig.autoretry = c.autoretry;
        EXPECT_EQ(sendlimit(), c.send);
        EXPECT_EQ(rcvlimit(), c.rcv);
    }
}

TEST_F(line, flowcontrollowersafterarunandraisesonaretransmission)
{
    stats.lowdel = 5;
    stats.highdel = 8;
    mydel = 7;
    std::vector<int> after;
    for (int i = 1; i <= 12; i++) {
        sendone(PK_ACK);
        after.push_back(mydel);
    }
    // The sixth Packet lowers the delay, the eleventh again (to the lower bound).
    EXPECT_EQ(after, (std::vector<int>{7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 5, 5}));
    for (int i = 0; i < 10; i++)
        sendone(PK_ACK);
    EXPECT_EQ(mydel, 5);
    // A retransmission raises it, up to the upper bound, and restarts the count.
    for (int want : {6, 7, 8, 8}) {
        rtxpack(locseq);
        EXPECT_EQ(mydel, want);
        EXPECT_EQ(stats.sentcnt, 0u);
    }
    auto w = wire();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].raw, w[3].raw);
}

// One receive: what the peer wrote, what rcvpk returns, how often this side wrote
// its last Packet again, and the sequence state afterwards.
struct rcvcase {
    const char *name;
    int blastwait;    // Source only
    std::vector<pkdesc> in;
    int cmd, seq;     // the Packet returned
    int again;        // copies of this side's last Packet on the line
    int prev, next;
};

// Runs one case against the layer of curmode, whose last Packet was last; the peer
// has last been heard at seqnum 4.
void expectreceive(line &t, const rcvcase &c, const seen &last)
{
    previnseq = 4;
    nextinseq = 5;
    blastwait = c.blastwait;
    t.feed(c.in);
    Packet p;
    ASSERT_EQ(rcvpk(&p), 0);
    EXPECT_EQ(p.cmd, c.cmd);
    EXPECT_EQ(p.seqnum, c.seq);
    EXPECT_EQ(previnseq, c.prev);
    EXPECT_EQ(nextinseq, c.next);
    auto w = t.wire();
    EXPECT_EQ((int)w.size(), c.again);
    for (auto &s : w)
        EXPECT_EQ(s.raw, last.raw);
}

TEST_F(line, sourcereceiveacceptsresendsorignoresbytherules)
{
    std::string big(PK_RCVDATA, 'x');
    std::string almost(PK_RCVDATA - 1, 'y');
    pkdesc oversized = pk(PK_ACK, 5);
    oversized.data = big;
    std::vector<rcvcase> cases = {
        {"in sequence", 0, {pk(PK_ACK, 5)}, PK_ACK, 5, 0, 5, 6},
        {"repeat of the last accepted is passed over", 0, {pk(PK_ACK, 4), pk(PK_ACK, 5)}, PK_ACK, 5, 0, 5, 6},
        {"stray number", 0, {pk(PK_ACK, 40), pk(PK_ACK, 5)}, PK_ACK, 5, 1, 5, 6},
        {"datalen 1050 is ignored", 0, {oversized, pk(PK_ACK, 5)}, PK_ACK, 5, 0, 5, 6},
        {"connection packets are ignored", 0,
         {pk(LO_CONNECT, 5), pk(RE_CONNECT, 5, 0), pk(PK_ACK, 5)}, PK_ACK, 5, 0, 5, 6},
        {"blast pieces pass unsequenced", 0, {pk(RE_BLASTPKT, 0, 3)}, RE_BLASTPKT, 0, 0, 4, 5},
        {"other unsequenced packets are ignored", 0,
         {pk(PK_ACK, 5, 0), pk(LO_BLASTPKT, 9, 9)}, LO_BLASTPKT, 9, 0, 4, 5},
        {"chunk verdict outside a blast is a stray", 0,
         {pk(RE_CHUNKOK, 9), pk(PK_ACK, 5)}, PK_ACK, 5, 1, 5, 6},
        {"chunk verdict in a blast resynchronises", 1, {pk(RE_CHUNKOK, 9)}, RE_CHUNKOK, 9, 0, 9, 10},
        {"resend request in a blast resynchronises", 1, {pk(PK_RESEND, 30)}, PK_RESEND, 30, 0, 30, 31},
        {"an exact repeat is never taken in a blast", 1,
         {pk(RE_CHUNKOK, 4), pk(PK_RESEND, 4), pk(PK_ACK, 5)}, PK_ACK, 5, 0, 5, 6},
        {"in a blast other strays still are", 1, {pk(PK_ACK, 9), pk(PK_ACK, 5)}, PK_ACK, 5, 1, 5, 6},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        locseq = 2;
        seen last = sendone(LO_CWD, "abc");
        expectreceive(*this, c, last);
    }
    blastwait = 0;

    // A garbled Packet is answered at once with the Source's last Packet.
    reset();
    seen last = sendone(LO_CWD, "abc");
    auto bad = bytes(pk(PK_ACK, 1));
    bad[5] ^= 0x10;
    feedraw(bad);
    feed({pk(PK_ACK, 1)});
    Packet p;
    ASSERT_EQ(rcvpk(&p), 0);
    auto w = wire();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].raw, last.raw);

    // The largest data the layer takes gets its NUL behind it.
    pkdesc s = pk(PK_ACK, 2);
    s.data = almost;
    feed({s});
    memset(p.data, 0x55, sizeof p.data);
    ASSERT_EQ(rcvpk(&p), 0);
    EXPECT_EQ(p.datalen, PK_RCVDATA - 1);
    EXPECT_EQ(p.data[PK_RCVDATA - 1], 0);
}

TEST_F(line, sourceresendsafterfouremptyreads)
{
    seen last = sendone(LO_CWD);
    // The peer answers only once it has seen the Source ask again.
    std::vector<uint8_t> heard;
    std::thread peerthread([&] {
        heard = hptyread(&pty, last.raw.size(), 10000);
        feed({pkdesc{PK_ACK, 1, SEQMARK_SEQ, 0, ""}});
    });
    Packet p;
    ASSERT_EQ(rcvpk(&p), 0);
    peerthread.join();
    EXPECT_EQ(heard, last.raw);
    EXPECT_EQ(rtxcount, 1u);
    EXPECT_EQ(p.seqnum, 1);
}

// This machine's LPT1 cabled to a second machine and its serial port let go; the
// file that takes the console of a child that loses the link.
std::string lostsetup(line &t, hmach *peerm)
{
    EXPECT_EQ(hmachine(peerm, "peer", SCALE), 0);
    EXPECT_FALSE(hparallel(&t.m, peerm).empty());
    closecom();
    return t.m.prefix + "/lost.out";
}

TEST_F(line, asourceonadeadlinegivesupwiththeretrycommand)
{
    // The parallel link's read wait follows the time factor, so the 198 empty reads
    // of the default limit pass quickly; nobody holds the cable's other end.
    hmach peerm;
    std::string out = lostsetup(*this, &peerm);
    ASSERT_FALSE(HasFailure());
    struct { const char *what; int lpt, com, flag; const char *line; } cases[] = {
        {"parallel", 2, 0, 0, "Link to the Target lost; resume the transfer with: quillomat S r LPT2"},
        {"serial", 0, 3, 3, "Link to the Target lost; resume the transfer with: quillomat S r COM3 MED"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                if (!freopen(out.c_str(), "w", stdout))
                    std::_Exit(99);
                selectedlpt = c.lpt;
                selectedcom = c.com;
                speedflag = c.flag;
                if (c.lpt) {
                    selectedlpt = 1;
                    curmode = 1;
                    if (conpar(888) != 0)
                        std::_Exit(98);
                    selectedlpt = c.lpt;   // only the message names it
                    Packet p{};
                    p.cmd = LO_CWD;
                    p.seqmark = SEQMARK_SEQ;
                    sendpk(&p);   // nobody at the other end: the write limit
                } else {
                    linklost();
                }
                std::_Exit(97);
            },
            ::testing::ExitedWithCode(EXIT_LINKLOST), "");
        std::ifstream f(out);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string all = ss.str(), want = std::string(c.line) + "\n";
        ASSERT_GE(all.size(), want.size()) << all;
        EXPECT_EQ(all.substr(all.size() - want.size()), want);
    }
}

TEST_F(line, asourcegivesupafteritsreadlimit)
{
    // The peer holds the cable but never answers: 198 reads, then the end.
    hmach peerm;
    std::string out = lostsetup(*this, &peerm);
    ASSERT_FALSE(HasFailure());
    selectedlpt = 1;
    ASSERT_EQ(conpar(888), 0);
    int h = lptpeer(1);
    ASSERT_GE(h, 0);
    // What reaches the peer, read as it comes (a peer that stops reading would
    // make the writes wait instead). Once the child has ended, a read that finds
    // nothing means that all it wrote has been counted.
    std::atomic<int> ended{0}, n{0};
    std::thread drain([&] {
        uint8_t in[PK_MAXSEND];
        for (;;) {
            int after = ended;
            size_t got = 0;
            if (dosread(h, in, sizeof in, &got) == 0 && got > 0)
                n++;
            else if (after)
                break;
        }
    });
    EXPECT_EXIT(
        {
            if (!freopen(out.c_str(), "w", stdout))
                std::_Exit(99);
            Packet p{};
            p.cmd = LO_CWD;
            p.seqmark = SEQMARK_SEQ;
            sendpk(&p);
            rcvpk(&p);
            std::_Exit(97);
        },
        ::testing::ExitedWithCode(EXIT_LINKLOST), "");
    std::ifstream f(out);
    std::string l;
    std::getline(f, l);
    EXPECT_EQ(l, "Link to the Target lost; resume the transfer with: quillomat S r LPT1");
    // The command and its retransmissions on every fourth of the 198 empty reads.
    ended = 1;
    drain.join();
    EXPECT_EQ(n, 1 + 198 / 4);
    dosclose(h);
    closepar();
}

// ---- the Target's receive ----

TEST_F(line, targetreceiveanswersrepeatsandresynchronisesonchunkends)
{
    std::vector<rcvcase> cases = {
        {"in sequence", 0, {pk(LO_CWD, 5)}, LO_CWD, 5, 0, 5, 6},
        {"a repeat gets the last answer again", 0, {pk(LO_CWD, 4), pk(LO_CWD, 5)}, LO_CWD, 5, 1, 5, 6},
        {"a stray is dropped", 0, {pk(LO_CWD, 7), pk(LO_CWD, 5)}, LO_CWD, 5, 0, 5, 6},
        {"a chunk end resynchronises", 0, {pk(LO_CHUNKEND, 60)}, LO_CHUNKEND, 60, 0, 60, 61},
        {"blast pieces pass unsequenced", 0, {pk(LO_BLASTPKT, 2, 2)}, LO_BLASTPKT, 2, 0, 4, 5},
        {"replies and probes are dropped", 0,
         {pk(RE_CONNECT, 5), pk(LO_CONNECT, 5, SEQMARK_SEQ, PARM_PROBE), pk(LO_CWD, 5)}, LO_CWD, 5, 0, 5, 6},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        curmode = 2;
        remseq = 8;
        seen last = sendone(PK_ACK, "C:\\");
        expectreceive(*this, c, last);
    }
    // A garbled Packet is dropped without an answer: the Source's own resend brings it.
    reset();
    curmode = 2;
    auto bad = bytes(pk(LO_CWD, 1));
    bad[3] ^= 0x01;
    feedraw(bad);
    feed({pk(LO_CWD, 1)});
    Packet p;
    ASSERT_EQ(rcvpk(&p), 0);
    EXPECT_EQ(p.seqnum, 1);
    EXPECT_TRUE(wire().empty());
}

TEST_F(line, targetanswersarepeatedrequestuntilthefirstcommand)
{
    curmode = 2;
    pkdesc rq{LO_CONNECT, 0, SEQMARK_SEQ, 0, ""};
    rq.data = std::string("\x33\x00", 2);
    pkdesc probe = rq;
    probe.parm = PARM_PROBE;
    setconreply(1, 10, 1);
    compcrc(&conreply);
    std::vector<uint8_t> want(15);
    pkencode(&conreply, want.data());
    conanswer = 1;

    feed({rq, probe, rq, pkdesc{LO_CWD, 1, SEQMARK_SEQ, 0, ""}});
    Packet p;
    ASSERT_EQ(rcvpk(&p), 0);
    EXPECT_EQ(p.cmd, LO_CWD);
    auto w = wire();
    ASSERT_EQ(w.size(), 2u);   // the probe is no request
    EXPECT_EQ(w[0].raw, want);
    EXPECT_EQ(w[1].raw, want);
    EXPECT_EQ(conanswer, 0);

    // Once a command has been taken, only a new Source asks: the receive lets the
    // operation go (without a word on the line) and keeps letting it go until the
    // loop has cleaned up.
    feed({rq, pkdesc{LO_CWD, 2, SEQMARK_SEQ, 0, ""}});
    EXPECT_EQ(rcvpk(&p), 1);
    EXPECT_EQ(cutoff, CUT_SOURCE);
    EXPECT_EQ(rcvpk(&p), 1);
    Packet a{};
    pkfill(&a, PK_ACK, 0, nullptr, 0);
    EXPECT_EQ(sendpk(&a), 0);
    EXPECT_TRUE(wire().empty());
    cutoff = CUT_NONE;
    ASSERT_EQ(rcvpk(&p), 0);
    EXPECT_EQ(p.cmd, LO_CWD);
}

// ---- the command exchange ----

TEST_F(line, resendcmdtakesthetextofapkackonly)
{
    struct { const char *name; pkdesc answer; const char *text; int rc; } cases[] = {
        {"empty PK_ACK", {PK_ACK, 1, SEQMARK_SEQ, 0, ""}, "", PK_ACK},
        {"PK_ACK with text", {PK_ACK, 1, SEQMARK_SEQ, 0, "C:\\WORK"}, "C:\\WORK", PK_ACK},
        {"refusal", {RE_FAIL, 1, SEQMARK_SEQ, 0, "nope"}, "before", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        feed({c.answer});
        char text[PK_MAXDATA + 1] = "before";
        EXPECT_EQ(resendcmd(text, LO_MKDIR), c.rc);
        EXPECT_STREQ(text, c.text);
        auto w = wire();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].p.cmd, LO_MKDIR);
        EXPECT_EQ(w[0].p.datalen, 6);
        EXPECT_EQ(w[0].p.parm, 0);
        EXPECT_EQ(w[0].p.seqmark, SEQMARK_SEQ);
    }

    // An empty command is one header; the code keeps its low byte only.
    reset();
    feed({pkdesc{PK_ACK, 1, SEQMARK_SEQ, 0, std::string(PK_MAXDATA, 'z')}});
    char text[PK_MAXDATA + 1] = "";
    EXPECT_EQ(resendcmd(text, 0x100 | LO_CWD), PK_ACK);
    EXPECT_EQ(strlen(text), (size_t)PK_MAXDATA);
    auto w = wire();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].raw.size(), (size_t)PK_HDRLEN);
    EXPECT_EQ(w[0].p.cmd, LO_CWD);

    // resendonly sends and never waits.
    curmode = 2;
    EXPECT_EQ(resendonly("done", PK_ACK), 1);
    w = wire();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(std::string((char *)w[0].p.data, 4), "done");
}

}  // namespace
