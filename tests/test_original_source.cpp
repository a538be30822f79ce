// The real Target against a Source scripted byte by byte as the original program
// speaks: it connects once and never asks again, sends a file in blast mode with a
// pause inside it, and then stays silent for longer than it would wait itself. Every
// byte the Target writes is the one the original exchange asks for, and nothing else
// ever reaches the line; a walk that fails is answered as the original answers any.
#include "test_link_peer.h"

#include <filesystem>
#include <sys/stat.h>

#include "blast/blast.h"

namespace {

using namespace peer;

enum {
    TGT_SCALE = 200,     // the Target lets a silent Source go after about two seconds
    ASK_MS = 200,        // the Source asks again for its connection this often
    ANSWER_MS = 5000,    // an answer, at most
    INSIDE_MS = 1000,    // a pause inside the file: shorter than the Source's give-up
    IDLE_MS = 4000,      // silence after the job: longer than it
    PIECE = 100,
};

const std::string REQUEST("\x33\x00", 2);   // machine type 51, nothing remembered

// The Target's answer: cmd, its own sequence number, the Source's acknowledged.
pkdesc answer(int cmd, int seq, int ack, const std::string &data = "")
{
    pkdesc a = pk(cmd, seq, SEQMARK_SEQ, 0, data);
    a.ackseq = ack;
    return a;
}

struct script : ::testing::Test {
    hmach m;
    hpty pty;
    hproc *t = nullptr;
    std::vector<uint8_t> heard;   // every byte the Target wrote, in order
    std::vector<uint8_t> want;    // the bytes the original exchange asks for

    void SetUp() override
    {
        ASSERT_EQ(hmachine(&m, "tgt", TGT_SCALE), 0);
        ASSERT_EQ(hptyopen(&pty, &m), 0);
        t = hstart("quillomat", {"T", "COM1", "HI"}, &m);
        ASSERT_TRUE(t);
    }
    void TearDown() override { hptyclose(&pty); }

    void put(const pkdesc &p)
    {
        auto b = bytes(p);
        ASSERT_EQ(hptywrite(&pty, b.data(), b.size()), 0);
    }
    // Reads for ms and keeps what came.
    size_t listen(int ms, size_t max = 1 << 16)
    {
        auto b = hptyread(&pty, max, ms);
        heard.insert(heard.end(), b.begin(), b.end());
        return b.size();
    }
    // The connection, asked for until it is answered; the original reply to a Source
    // that is not ours: machine type 1, no compressor offered, nothing remembered.
    void connect()
    {
        pkdesc rq = pk(LO_CONNECT, 0, SEQMARK_SEQ, 0, REQUEST);
        pkdesc rep = pk(RE_CONNECT, 0, 0, 1, std::string("\x01\x14\x00", 3));
        auto rb = bytes(rep);
        want = rb;
        for (int waited = 0; heard.size() < rb.size() && waited < ANSWER_MS; waited += ASK_MS) {
            put(rq);
            listen(ASK_MS, rb.size() - heard.size());
        }
        ASSERT_EQ(heard, rb) << hout(t);
        ASSERT_GE(hwaitline(t, "Connected", ANSWER_MS), 0) << hout(t);
    }
    // Sends p and waits for the one answer a, which joins the expected bytes.
    void exchange(const pkdesc &p, const pkdesc &a)
    {
        put(p);
        auto b = bytes(a);
        want.insert(want.end(), b.begin(), b.end());
        size_t until = heard.size() + b.size();
        for (int waited = 0; heard.size() < until && waited < ANSWER_MS; waited += ASK_MS)
            listen(ASK_MS, until - heard.size());
    }
};

TEST_F(script, theTargetSpeaksOnlyTheOriginalExchange)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    exchange(pk(LO_CWD, 1), answer(PK_ACK, 1, 1, "C:\\"));
    exchange(pk(LO_SENDFILESTART, 2, SEQMARK_SEQ, 1, "C:\\F.BIN"), answer(PK_ACK, 2, 2));
    ASSERT_GE(hwaitline(t, "Receiving file C:\\F.BIN", ANSWER_MS), 0) << hout(t);

    // One chunk of two pieces, with a pause between them.
    std::string data;
    for (int i = 0; i < 2 * PIECE; i++)
        data += (char)('a' + i % 26);
    put(pk(LO_BLASTPKT, 3, 3, PIECE, data.substr(0, PIECE)));
    EXPECT_EQ(listen(INSIDE_MS), 0u) << "the Target spoke while the Source paused";
    put(pk(LO_BLASTPKT, 4, 4, PIECE, data.substr(PIECE)));
    uint8_t rec[2 + 2 * PIECE];
    put16(rec, 2 * PIECE);
    memcpy(rec + 2, data.data(), data.size());
    uint32_t sum = 0;
    crcachunk(rec, &sum);
    uint8_t end[12];
    put32(end, 3);
    put32(end + 4, 4);
    put32(end + 8, sum);
    exchange(pk(LO_CHUNKEND, 5, SEQMARK_SEQ, 0, std::string((char *)end, 12)),
             answer(RE_CHUNKOK, 3, 5, std::string("\x03\x04", 2)));
    exchange(pk(LO_SENDEND, 6), answer(LO_SENDEND, 4, 6));
    ASSERT_GE(hwaitline(t, "Done", ANSWER_MS), 0) << hout(t);
    EXPECT_TRUE(hread(m.drivec + "/F.BIN") == data);

    // The Source says nothing more for longer than it would wait itself: nothing
    // comes back, and the Target has nothing to let go.
    EXPECT_EQ(listen(IDLE_MS), 0u) << "the Target spoke to a silent Source";
    EXPECT_EQ(heard, want);
    EXPECT_EQ(hcount(t, "abandoned"), 0) << hout(t);
    EXPECT_EQ(hcount(t, "New connection request"), 0) << hout(t);
    EXPECT_EQ(hwaitexit(t, 0), -1) << "the Target ended";
}

// A walk whose lists the Target can't write (its file list made read-only) is still
// answered as the original Target answers a walk: the failure goes to its console and
// its ERROR.LOG, and nothing new reaches the line.
TEST_F(script, aWalkThatFailsIsAnsweredAsTheOriginalAnswersIt)
{
    std::filesystem::create_directories(m.drivec + "/DEST/RTREE");
    FILE *f = fopen((m.drivec + "/DEST/RTREE/a.txt").c_str(), "wb");
    ASSERT_TRUE(f);
    fclose(f);
    f = fopen((m.drivec + "/TEMPREM.LST").c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("Local Dir C:\\DATA\\RTREE FROM Remote C:\\DEST\\RTREE\n", f);
    fclose(f);
    f = fopen((m.drivec + "/ALLFILES.LST").c_str(), "wb");
    ASSERT_TRUE(f);
    fclose(f);
    ASSERT_EQ(chmod((m.drivec + "/ALLFILES.LST").c_str(), 0444), 0);
    ASSERT_NO_FATAL_FAILURE(connect());
    exchange(pk(LO_SENDREMBASE, 1, SEQMARK_SEQ, 0, "C:\\DEST"), answer(PK_ACK, 1, 1));
    exchange(pk(LO_SENDLOCBASE, 2, SEQMARK_SEQ, 0, "C:\\DATA"), answer(PK_ACK, 2, 2));
    exchange(pk(LO_SENDREMDLIST, 3), answer(PK_ACK, 3, 3));
    EXPECT_GE(hwaitline(t, "Directory walk failed: a work list could not be read or written", ANSWER_MS), 0)
        << hout(t);
    EXPECT_EQ(heard, want);
}

}  // namespace
