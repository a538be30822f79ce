// The connection's rules against a scripted peer: the trial delays, the working
// delay, the request and what a reply sets, the probes of both sides, the delay
// exchange and its blast decision, and the Target's directory.
#include "test_link_peer.h"

#include <termios.h>
#include <thread>
#include <atomic>
#include <chrono>

#include "target/target.h"

namespace {

using namespace peer;

enum { GENCMD_ARG = 2 };

// The value travels low byte first in the first two data bytes, so probe(LO_CONNECT, 300) carries
// 0x2C, 0x01, 0x00. Requests bear SEQMARK_SEQ and the Target's RE_CONNECT probes bear 0, which is
// what the tests below expect of real ones.
pkdesc probe(int cmd, int v, int datalen = 3)
{
    std::string d(3, '\0');
    d[0] = (char)(v & 0xFF);
    d[1] = (char)((v >> 8) & 0xFF);
    pkdesc s = pk(cmd, 0, cmd == LO_CONNECT ? SEQMARK_SEQ : 0, PARM_PROBE, d);
    // Overrides the length after pk() has been given all three bytes, so a datalen of 2 makes a
    // probe that is one byte short.
    s.datalen = datalen;
    return s;
}

// The parm of 1 is what sets a connection reply apart from a probe, which has the same cmd but
// PARM_PROBE.
pkdesc reply(int machine, int compress, int autostart)
{
    std::string d;
    d += (char)machine;
    d += (char)compress;
    d += (char)autostart;
    return pk(RE_CONNECT, 0, 0, 1, d);
}

// The first n delays that a run of probes should carry: 190, 180 and so on to 70, then 68, 66 and
// on down. Above 75 the step is 10, so 80 still falls to 70. After 2, d itself goes to 0 and
// below, but the value stored stays at 1.
std::vector<int> schedule(int n)
{
    std::vector<int> out;
    for (int d = 200; (int)out.size() < n;) {
        d = d > 75 ? d - 10 : d - 2;
        out.push_back(d < 1 ? 1 : d);
    }
    return out;
}

TEST(trialdelays, fallbytenthenbytwoandstayatone)
{
    std::vector<int> got;
    // Each result is fed back in as the next argument. Of the 52 steps, 12 give 190 to 80 and 35
    // give 70 to 2, which leaves 5 to show that the delay stays at 1.
    for (int d = 200, i = 0; i < 52; i++)
        got.push_back(d = nexttrial(d));
    std::vector<int> want;
    for (int d = 190; d >= 80; d -= 10)
        want.push_back(d);
    for (int d = 70; d >= 2; d -= 2)
        want.push_back(d);
    while (want.size() < got.size())
        want.push_back(1);
    EXPECT_EQ(got, want);
}

TEST(workingdelay, addsamarginbythecalibrateddelay)
{
    // The expected values fit v + v/4 in whole numbers plus a margin that grows with initoutdel: 2
    // at 100, 5 at 131, 8 at 250, 11 at 301 and 14 at 401. So 40 at 250 gives 40 + 10 + 8 = 58,
    // and 500 at 100 gives 500 + 125 + 2 = 627.
    struct { int initdel, v, del; } cases[] = {
        {250, 40, 58}, {100, 40, 52}, {131, 40, 55}, {301, 40, 61}, {401, 40, 64},
        {100, 0, 2}, {100, 500, 627}, {1, 1, 3},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.initdel << " " << c.v);
        initoutdel = c.initdel;
        EXPECT_EQ(workdelay(c.v), c.del);
        EXPECT_EQ(mydel, c.del);
        EXPECT_EQ(stats.lowdel, (unsigned)c.del);
        EXPECT_EQ(stats.highdel, (unsigned)(2 * c.del + 3));
    }
}

TEST_F(line, therequestcarriestherememberedconnectionflag)
{
    // The flag is 1 here only with autoconnect on and either port 1 with a nonzero locdel, or port
    // 11, which needs none. Port 4 gets 0 even with a locdel of 7.
    struct { int autoconnect, connport, locdel, flag; } cases[] = {
        {1, 1, 5, 1}, {1, 1, 0, 0}, {1, 4, 7, 0}, {1, 11, 0, 1}, {0, 11, 0, 0}, {1, 0, 5, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoconnect << " " << c.connport << " " << c.locdel);
        reset();
        // The sense is the reverse of the name: 1 means there is no link yet, and a successful
        // doloconncom() sets it to 0. Left at 0, the call would return at once and send nothing.
        connected = 1;
        myconfig.autoconnect = c.autoconnect;
        myconfig.connport = c.connport;
        myconfig.locdel = c.locdel;
        // The reply is put in the line before the request is made, so the first request already
        // finds its answer and exactly one Packet goes out.
        feed({reply(1, 10, 1)});
        ASSERT_EQ(doloconncom(), 0);
        EXPECT_EQ(connected, 0);
        EXPECT_EQ(doanautoflag, c.flag);
        auto w = wire();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].p.cmd, LO_CONNECT);
        EXPECT_EQ(w[0].p.parm, 0);
        EXPECT_EQ(w[0].p.seqmark, SEQMARK_SEQ);
        EXPECT_EQ(w[0].p.datalen, 2);
        EXPECT_EQ(w[0].p.data[0], 51);
        EXPECT_EQ(w[0].p.data[1], c.flag);
        Packet chk = w[0].p;
        EXPECT_EQ(chkcrc(&chk), 0);
    }
}

TEST_F(line, thereplysetsthepeerthewindowandthecompression)
{
    // Type 1 gets a window of 100 and type 51 one of 10. A compress byte of 0 turns docompress
    // off; 10 and 20 both leave it on.
    struct { int machine, compress, win, docompress; } cases[] = {
        {1, 20, 100, 1}, {1, 0, 100, 0}, {51, 10, 10, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.machine << " " << c.compress);
        reset();
        // The second case turns docompress off and saves that, so each case starts from a fresh
        // configuration.
        initconfig();
        connected = 1;
        // Values that a new connection can't have, so the checks below prove that the reply resets
        // the numbering.
        locseq = 33;
        nextinseq = 7;
        feed({reply(c.machine, c.compress, 0)});
        ASSERT_EQ(doloconncom(), 0);
        // Takes the request off the line, so that sendone() after the loop doesn't meet old
        // Packets.
        wire();
        EXPECT_EQ(remmachinetype, c.machine);
        EXPECT_EQ(remcompressflag, c.compress);
        EXPECT_EQ(winsize, c.win);
        EXPECT_EQ(myconfig.docompress, c.docompress);
        int32_t f[HCFG_FIELDS];
        int n = hcfgread(m.drivec, f);
        // The file is checked only where compression was turned off, since that is the change that
        // has to be saved.
        if (c.docompress == 0) {
            EXPECT_EQ(n, CFG_BYTES);
            EXPECT_EQ(f[HCFG_DOCOMPRESS], 0);
        }
        EXPECT_EQ(locseq, 0);
        EXPECT_EQ(previnseq, 0);
        EXPECT_EQ(nextinseq, 1);
    }
    // A peer of type 51 (the last reply) counts modulo 10.
    std::vector<int> seqs;
    // Numbering starts from the locseq of 0 left by the connection, so the first Packet is 1 and
    // the tenth wraps to 0.
    for (int i = 0; i < 12; i++)
        seqs.push_back(sendone(LO_CWD).p.seqnum);
    EXPECT_EQ(seqs, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2}));
}

// A reply that stops short of its three bytes sets nothing: the Source asks again
// and takes the whole reply that follows.
TEST_F(line, areplyshortofitsbytesisnoreply)
{
    for (int len : {0, 1, 2}) {
        SCOPED_TRACE(len);
        reset();
        initconfig();
        connected = 1;
        // Each value differs from the good reply's. If the short one were taken, the window would
        // be 10, or docompress 0, and the checks below would show it.
        pkdesc s = reply(51, 0, 1);
        s.datalen = len;
        feed({s, reply(1, 20, 0)});
        ASSERT_EQ(doloconncom(), 0);
        auto w = wire();
        EXPECT_EQ(w.size(), 2u);   // asked twice
        EXPECT_EQ(remmachinetype, 1);
        EXPECT_EQ(remcompressflag, 20);
        EXPECT_EQ(winsize, 100);
        EXPECT_EQ(myconfig.docompress, 1);
    }
}

TEST_F(line, thesourceasksuntilatargetanswers)
{
    connected = 1;
    int requests = 0;
    std::thread target([&] {
        // Three requests go unanswered; a Packet other than a reply is no answer.
        while (requests < 3) {
            // A request is 14 bytes, a header of 12 and two of data. The timeout lets the thread
            // end if the Source stops asking, so that join() can't hang.
            auto b = hptyread(&pty, 14, 5000);
            if (b.size() < 14)
                break;
            requests++;
        }
        feed({pk(PK_ACK, 1, SEQMARK_SEQ, 0, ""), reply(1, 20, 0)});
    });
    ASSERT_EQ(doloconncom(), 0);
    target.join();
    // A plain int will do for the count, because it is read only after join().
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(remcompressflag, 20);
    // Clears any further requests sent before the reply was seen; otherwise the check for an empty
    // line below could fail.
    wire();
    // Once connected, asking again does nothing.
    EXPECT_EQ(doloconncom(), 0);
    EXPECT_TRUE(wire().empty());
}

TEST_F(line, thetargetanswersonlyagoodconnectionrequest)
{
    curmode = 2;
    // A link that is already up is refused without a word on the line.
    connected = 0;
    EXPECT_EQ(reparse(), 1);
    EXPECT_TRUE(wire().empty());

    connected = 1;
    myconfig.autoconnect = 1;
    // The -1 stands for "still running" and is shared by the Target thread, the watchdog and this
    // one, hence the atomic.
    std::atomic<int> rc{-1};
    std::thread target([&] { rc = reparse(); });
    // Gives the loop 300 waits of 100 ms, about 30 seconds. A thread stuck in reparse() can't be
    // joined, so the only way out is to end the whole process.
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && rc == -1; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (rc == -1) {
            ADD_FAILURE() << "the Target loop never ended";
            std::_Exit(1);
        }
    });
    // Strays first: a command, a connection reply, and a request whose CRC is bad
    // (taken, its flag byte would ask for the remembered connection).
    auto damaged = bytes(pk(LO_CONNECT, 0, SEQMARK_SEQ, 0, std::string("\x33\x00", 2)));
    // The last byte on the wire is the flag itself: 0x00 becomes 0x41 while the CRC in the header
    // still fits the old data.
    damaged.back() ^= 0x41;
    feed({pk(LO_CWD, 1), pk(RE_CONNECT, 0, 0, 1, std::string("\x01\x0a\x01", 3))});
    feedraw(damaged);
    // The good request comes after the strays, and LO_QUIT then ends the loop, which makes
    // reparse() return. The string lengths are given because the data holds a zero byte.
    feed({pk(LO_CONNECT, 0, SEQMARK_SEQ, 0, std::string("\x33\x00", 2)), pk(LO_QUIT, 1)});
    // Waits for exactly the two answers expected, a reply with three data bytes and a bare
    // acknowledgement. Anything beyond them is picked up by wire() below and fails the count of 2.
    auto b = hptyread(&pty, PK_HDRLEN + 3 + PK_HDRLEN, 20000);
    target.join();
    watchdog.join();
    EXPECT_EQ(rc, 1);
    auto w = split(b);
    auto rest = wire();
    w.insert(w.end(), rest.begin(), rest.end());
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].p.cmd, RE_CONNECT);
    EXPECT_EQ(w[0].p.parm, 1);
    EXPECT_EQ(w[0].p.seqmark, 0);
    EXPECT_EQ(w[0].p.seqnum, 0);
    EXPECT_EQ(w[0].p.datalen, 3);
    // A Source that is not ours hears of no compressor: it would use its own format.
    EXPECT_EQ(std::vector<int>(w[0].p.data, w[0].p.data + 3), (std::vector<int>{1, 20, 0}));
    Packet chk = w[0].p;
    EXPECT_EQ(chkcrc(&chk), 0);
    EXPECT_EQ(w[1].p.cmd, PK_ACK);
    EXPECT_EQ(w[1].p.seqnum, 1);
    EXPECT_EQ(w[1].p.datalen, 0);
    // The request did not ask to remember: the Target forgets its own.
    EXPECT_EQ(myconfig.autoconnect, 0);
}

TEST_F(line, targetprobesanswerrequestsandtakethelastgoodvalue)
{
    curmode = 2;
    setconreply(1, 10, 1);
    initoutdel = 77;
    // Of these only 100, 50 and 30 count, and the last of them stays. The 0, the probe with two
    // data bytes and the one with the Target's own cmd are passed over; the plain request among
    // them is answered with the reply again.
    feed({probe(LO_CONNECT, 0), probe(LO_CONNECT, 100), probe(LO_CONNECT, 50),
          pk(LO_CONNECT, 0, SEQMARK_SEQ, 0, std::string("\x33\x01", 2)), probe(LO_CONNECT, 30),
          probe(LO_CONNECT, 20, 2), probe(RE_CONNECT, 10)});
    ASSERT_EQ(doaremnego(), 0);
    EXPECT_EQ(hisdel, 30);
    auto w = wire(200);
    ASSERT_GE(w.size(), 20u);
    // First the repeated reply, always without the remembered-connection flag.
    EXPECT_EQ(w[0].p.cmd, RE_CONNECT);
    EXPECT_EQ(w[0].p.parm, 1);
    EXPECT_EQ(w[0].p.data[2], 0);
    EXPECT_EQ(w[0].p.data[1], 10);
    // Then the probes at falling delays.
    auto want = schedule((int)w.size() - 1);
    // The number of probes isn't fixed, so the expected list is cut to what arrived. It is one
    // shorter than w, whose first entry is the repeated reply; hence want[i - 1].
    for (size_t i = 1; i < w.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w[i].p.cmd, RE_CONNECT);
        EXPECT_EQ(w[i].p.parm, PARM_PROBE);
        EXPECT_EQ(w[i].p.seqmark, 0);
        EXPECT_EQ(w[i].p.datalen, 3);
        EXPECT_EQ((int)get16(w[i].p.data), want[i - 1]);
        Packet chk = w[i].p;
        EXPECT_EQ(chkcrc(&chk), 0);
    }
}

TEST_F(line, sourceprobessendthescheduleandlistenfortargetprobes)
{
    initoutdel = 77;
    doanautoflag = 0;
    // The Target's probes wait in the line while the Source sends its own.
    feed({probe(RE_CONNECT, 40), probe(RE_CONNECT, 0), probe(RE_CONNECT, 120),
          probe(RE_CONNECT, 12, 2), pk(RE_CONNECT, 0, 0, 1, std::string("\x01\x0a\x00", 3)),
          probe(LO_CONNECT, 5)});
    ASSERT_EQ(doalocnego(), 0);
    // The first probe's 40 stands: the 0, the 120, the short 12, the plain reply and the probe
    // with the Source's own cmd all leave it alone.
    EXPECT_EQ(hisdel, 40);
    auto w = wire(200);
    ASSERT_GE(w.size(), 5u);
    auto want = schedule((int)w.size());
    for (size_t i = 0; i < w.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w[i].p.cmd, LO_CONNECT);
        EXPECT_EQ(w[i].p.parm, PARM_PROBE);
        EXPECT_EQ(w[i].p.seqmark, SEQMARK_SEQ);
        EXPECT_EQ((int)get16(w[i].p.data), want[i]);
    }

    // With the remembered connection on both sides there are no probes.
    doanautoflag = 1;
    // With no probes to measure by, the working delay is taken straight from the saved locdel,
    // without the margin workdelay() would add.
    myconfig.locdel = 23;
    hisdel = 0;
    ASSERT_EQ(doalocnego(), 0);
    EXPECT_EQ(mydel, 23);
    EXPECT_TRUE(wire().empty());
}

// Between two programs of ours in fast mode (agreed at connection) a phase is one
// burst of the schedule down to the floor, and listening ends at the floor, or when
// the line goes quiet after a probe.
std::vector<int> probevalues(const std::vector<seen> &w, int cmd)
{
    std::vector<int> out;
    for (auto &s : w) {
        EXPECT_EQ(s.p.cmd, cmd);
        EXPECT_EQ(s.p.parm, PARM_PROBE);
        out.push_back((int16_t)get16(s.p.data));
    }
    return out;
}

// The schedule down to the floor, then the floor twice more.
std::vector<int> burstvalues()
{
    std::vector<int> want = schedule(48);
    want.insert(want.end(), {1, 1});
    return want;
}

TEST_F(line, betweenoursthesourcesendsoneburstandlistensuntilthefloororquiet)
{
    struct { const char *name; std::vector<pkdesc> target; int hisdel, leftover; } cases[] = {
        // The Target's burst waits in the line; the listener stops at its first floor
        // probe and leaves the repeats to the receive layer, which drops them.
        {"floor heard", {probe(RE_CONNECT, 120), probe(RE_CONNECT, 40), probe(RE_CONNECT, 1),
                         probe(RE_CONNECT, 1)}, 1, 1},
        // The floor lost: the listener ends when a read finds the line quiet.
        {"floor lost", {probe(RE_CONNECT, 40), probe(RE_CONNECT, 12)}, 12, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        xpeer = 1;
        xfeat = XF_FAST;
        initoutdel = 77;
        doanautoflag = 0;
        feed(c.target);
        ASSERT_EQ(doalocnego(), 0);
        EXPECT_EQ(hisdel, c.hisdel);
        EXPECT_EQ(probevalues(wire(200), LO_CONNECT), burstvalues());
        Packet p;
        int left = 0;
        while (rcvconn(&p) == 0)
            left++;
        EXPECT_EQ(left, c.leftover);
    }
}

TEST_F(line, betweenoursthetargetlistensuntilthefloorthensendsoneburst)
{
    curmode = 2;
    xpeer = 1;
    xfeat = XF_FAST;
    setconreply(1, 10, 0);
    initoutdel = 77;
    // A repeated request is still answered in the listening phase.
    feed({probe(LO_CONNECT, 90), pk(LO_CONNECT, 0, SEQMARK_SEQ, 0, std::string("\x33\x00", 2)),
          probe(LO_CONNECT, 30), probe(LO_CONNECT, 1)});
    ASSERT_EQ(doaremnego(), 0);
    EXPECT_EQ(hisdel, 1);
    auto w = wire(200);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0].p.cmd, RE_CONNECT);
    EXPECT_EQ(w[0].p.parm, 1);
    w.erase(w.begin());
    EXPECT_EQ(probevalues(w, RE_CONNECT), burstvalues());
}

TEST_F(line, thedelayexchangeagreesblasttimingonlyforclosevalues)
{
    // Blast needs turbomode and close values: 50 and 58 pass, 50 and 60 don't. A peer value of 0
    // or 600 is replaced by 500, hence 500 + 125 + 2 = 627, while 58 gives 58 + 14 + 2 = 74.
    struct { const char *name; int hisdel, v, turbo, del, blast; } cases[] = {
        {"close", 50, 58, 1, 74, 1},
        {"ten apart", 50, 60, 1, 77, 0},
        {"blast not allowed", 50, 58, 0, 74, 0},
        {"peer measured nothing", 0, 0, 1, 627, 0},
        {"peer value out of range", 480, 600, 1, 627, 0},
    };
    initoutdel = 100;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        doanautoflag = 0;
        hisdel = c.hisdel;
        myconfig.turbomode = c.turbo;
        std::string d(3, '\0');
        d[0] = (char)(c.v & 0xFF);
        d[1] = (char)(c.v >> 8);
        d.resize(2);
        // The first acknowledgement answers LO_NEGORES and carries the peer's value; the second is
        // for LO_GOBLAST, which is sent only when blast is agreed.
        feed({pk(PK_ACK, 1, SEQMARK_SEQ, 0, d), pk(PK_ACK, 2, SEQMARK_SEQ, 0, "")});
        ASSERT_EQ(mynegores(), 0);
        EXPECT_EQ(mydel, c.del);
        auto w = wire();
        ASSERT_EQ(w.size(), c.blast ? 2u : 1u);
        EXPECT_EQ(w[0].p.cmd, LO_NEGORES);
        EXPECT_EQ(w[0].p.datalen, 2);
        EXPECT_EQ((int)get16(w[0].p.data), c.hisdel);
        if (c.blast) {
            EXPECT_EQ(w[1].p.cmd, LO_GOBLAST);
            EXPECT_EQ(w[1].p.datalen, 0);
        } else {
            // Left in the slave's input queue, it could be read as the first answer of the next
            // case.
            tcflush(pty.slave, TCIFLUSH);   // the answer nobody asked for
        }
    }
    // Remembered on both sides: nothing is exchanged.
    reset();
    doanautoflag = 1;
    // A nonzero start shows that mynegores() clears the value even when it exchanges nothing.
    hisdel = 44;
    ASSERT_EQ(mynegores(), 0);
    EXPECT_EQ(hisdel, 0);
    EXPECT_TRUE(wire().empty());
}

TEST_F(line, thetargetanswersthedelayexchangewithwhatitmeasured)
{
    curmode = 2;
    initoutdel = 250;
    hisdel = 31;
    // The two directions are separate: the Source's 40 sets this side's delay, 40 + 10 + 8 = 58,
    // and the answer carries back the 31 measured here. The upper limit follows as 2 * 58 + 3 =
    // 119.
    EXPECT_EQ(rehisnego(40), 0);
    EXPECT_EQ(mydel, 58);
    EXPECT_EQ(stats.highdel, 119u);
    auto w = wire();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].p.cmd, PK_ACK);
    EXPECT_EQ(w[0].p.datalen, 2);
    EXPECT_EQ(get16(w[0].p.data), 31);
    // A zero from the Source is used as it is.
    initoutdel = 100;
    // Unlike mynegores(), which takes 500 in place of a zero, this side works with it directly: 0
    // + 0 + 2 = 2.
    rehisnego(0);
    EXPECT_EQ(mydel, 2);
}

TEST_F(line, aserialconnectrecordsitsportorsaysthatthetargetdidnotanswer)
{
    struct { const char *name; int answer; const char *out; int connport, curport; } cases[] = {
        {"answered", PK_ACK, "", 2 + 10 * 1, 2 + 3 + 1},
        {"refused", RE_FAIL, "Connect of COM1 failed\n", 0, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        closecom();
        reset();
        whichconto = 4;
        connected = 1;
        // This and the next line start from values that a connect has to change, so a stale state
        // can't pass for a result.
        negoended = 1;
        curconnport = -1;
        myconfig.autoconnect = 1;
        myconfig.connport = 0;
        myconfig.locdel = 5;
        // GenCmd() blocks until it is answered, so the peer needs a thread of its own. It waits
        // for each question in full before feeding the answer, and gives up after 5 seconds if
        // none comes.
        std::thread target([&] {
            // The request, then the directory question; each answered in turn.
            if (hptyread(&pty, PK_HDRLEN + 2, 5000).size() < PK_HDRLEN + 2)
                return;
            feed({reply(1, 10, 0)});
            if (hptyread(&pty, PK_HDRLEN, 5000).size() < PK_HDRLEN)
                return;
            feed({pk(c.answer, 1, SEQMARK_SEQ, 0, "C:\\")});
        });
        testing::internal::CaptureStdout();
        GenCmd(GENCMD_ARG);
        std::string out = testing::internal::GetCapturedStdout();
        target.join();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(negoended, 0);
        EXPECT_EQ(connected, 0);
        EXPECT_EQ(curconnport, c.curport);
        EXPECT_EQ(myconfig.connport, c.connport);
        // A recorded connection drops the old delay, in memory and in the file; a refused one
        // leaves the 5 untouched.
        EXPECT_EQ(myconfig.locdel, c.connport ? 0 : 5);
        int32_t f[HCFG_FIELDS];
        if (c.connport) {
            ASSERT_EQ(hcfgread(m.drivec, f), CFG_BYTES);
            EXPECT_EQ(f[HCFG_CONNPORT], c.connport);
            EXPECT_EQ(f[HCFG_LOCDEL], 0);
        }
    }
}

TEST_F(line, thetargetsdirectoryisrecordedorexplained)
{
    // The return code and the path don't go together: an empty answer still returns 0 although the
    // text says there is no connection. After RE_FAIL the directory in the Packet is ignored.
    struct { pkdesc answer; const char *path; int rc; } cases[] = {
        {pk(PK_ACK, 1, SEQMARK_SEQ, 0, "C:\\WORK"), "C:\\WORK", 0},
        {pk(PK_ACK, 1, SEQMARK_SEQ, 0, ""), "Not Connected (strlen == 0)", 0},
        {pk(RE_FAIL, 1, SEQMARK_SEQ, 0, "C:\\"), "Not Connected (no ack)", 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        reset();
        feed({c.answer});
        EXPECT_EQ(getremstartdir(), c.rc);
        EXPECT_STREQ(recwpath, c.path);
        auto w = wire();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].p.cmd, LO_CWD);
        EXPECT_EQ(w[0].p.datalen, 0);
    }
    // The link test Packet.
    EXPECT_EQ(sendtest("remote sending junk and stuff"), 0);
    // Nothing was fed before sendtest(), so its 0 shows that it doesn't wait for an answer.
    auto w = wire();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].p.cmd, LO_SENDTEST);
    EXPECT_EQ(w[0].p.parm, 0);
    EXPECT_EQ(std::string((char *)w[0].p.data, w[0].p.datalen), "remote sending junk and stuff");
}

}  // namespace
