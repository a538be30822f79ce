// The exchange at connection that tells two programs of ours from any other pair:
// our Source against a scripted Target, and the real Target program against a
// scripted Source, each with the extensions on and switched off.
#include "test_link_peer.h"

#include "link/xcaps.h"

namespace {

using namespace peer;

enum { TGT_SCALE = 20, REPLY_MS = 20000, ASK_MS = 200 };

const std::string REQUEST("\x33\x00", 2);   // machine type 51, nothing remembered

pkdesc reply(const std::string &data)
{
    return pk(RE_CONNECT, 0, 0, 1, data);
}

const uint32_t SESSION = 0x5EC0FFEE;

// An extended reply's data: the original three bytes, then the exchange's own, then
// (from version 2) the session value.
std::string extended(int compress, uint32_t feat, int mark = XC_MARK, int version = XC_VERSION,
                     int withsession = 1)
{
    std::string d = {1, (char)compress, 0, (char)mark, (char)version};
    for (int i = 0; i < 4; i++)
        d += (char)(feat >> (8 * i));
    for (int i = 0; withsession && i < 4; i++)
        d += (char)(SESSION >> (8 * i));
    return d;
}

// The request of a Source switched off is the original one byte for byte; the
// marked one differs only in seqnum and ackseq (and the CRC that covers them).
TEST_F(line, thesourcemarksitsrequestandnothingelse)
{
    for (int noext : {1, 0}) {
        SCOPED_TRACE(noext);
        reset();
        connected = 1;
        myconfig.noext = noext;
        feed({reply(std::string("\x01\x0a\x00", 3))});
        ASSERT_EQ(doloconncom(), 0);
        auto w = wire();
        ASSERT_EQ(w.size(), 1u);
        pkdesc want = pk(LO_CONNECT, 0, SEQMARK_SEQ, 0, REQUEST);
        if (!noext) {
            want.seq = XC_MARK;
            want.ackseq = XF_ALL;
        }
        EXPECT_EQ(w[0].raw, bytes(want));
        EXPECT_EQ(xpeer, 0);   // the reply was the original one
        EXPECT_EQ(remcompressflag, 10);
    }
}

TEST_F(line, thesourcetakesonlyawholeanswerofours)
{
    struct {
        const char *what;
        int noext;
        std::string data;
        int datalen;   // -1: the data's length
        int peer;
        uint32_t feat;
    } cases[] = {
        {"the original reply", 0, std::string("\x01\x0a\x00", 3), -1, 0, 0},
        {"an extended reply", 0, extended(10, XF_ZSTD), -1, 1, XF_ZSTD},
        {"features never offered are not taken", 0, extended(10, 0xFFFFFFFF), -1, 1, XF_ALL},
        {"no session value, no transport", 0, extended(10, XF_ALL, XC_MARK, XC_VERSION, 0), -1, 1,
         XF_ALL & ~(uint32_t)XF_NEEDSESSION},
        {"a version 1 answer of ours", 0, extended(10, XF_ALL, XC_MARK, 1, 0), -1, 1,
         XF_ALL & ~(uint32_t)XF_NEEDSESSION},
        {"an answer of ours without features", 0, extended(20, 0), -1, 1, 0},
        {"another mark", 0, extended(10, XF_ZSTD, 0x5A), -1, 0, 0},
        {"version 0", 0, extended(10, XF_ZSTD, XC_MARK, 0), -1, 0, 0},
        {"cut short", 0, extended(10, XF_ZSTD), 3 + XC_EXTBYTES - 1, 0, 0},
        {"switched off here", 1, extended(10, XF_ZSTD), -1, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        connected = 1;
        myconfig.noext = c.noext;
        pkdesc r = reply(c.data);
        r.datalen = c.datalen;
        feed({r});
        ASSERT_EQ(doloconncom(), 0);
        wire();
        EXPECT_EQ(xpeer, c.peer);
        EXPECT_EQ(xfeat, c.feat);
        EXPECT_EQ(xhas(XF_ZSTD), (c.feat & XF_ZSTD) != 0);
        EXPECT_EQ(xsession, (c.feat & XF_NEEDSESSION) ? SESSION : 0u);
        EXPECT_EQ(remmachinetype, 1);
        EXPECT_EQ(remcompressflag, (uint8_t)c.data[1]);
    }
}

// The real Target program, asked by a scripted Source (this test at the other end
// of its COM1), answers exactly what the Source may read.
TEST(targetprogram, answersamarkedrequestonly)
{
    struct {
        const char *what;
        int marked, noext, nocompressor;
        std::string data;   // the reply's
        const char *line;   // on the Target's standard error
    } cases[] = {
        {"an original Source", 0, 0, 0, std::string("\x01\x14\x00", 3),
         "Link mode: original protocol (the other end is not a program of ours"},
        {"a Source of ours", 1, 0, 0, extended(10, XF_ALL),
         "Link mode: extended, with a program of ours (compression, fast mode, parameters in pieces, file outcomes, resume, framed transport, tree stream)"},
        {"switched off on the Target", 1, 1, 0, std::string("\x01\x14\x00", 3),
         "Link mode: original protocol (extensions switched off here"},
        {"a Target without compressor", 1, 0, 1, extended(20, XF_ALL & ~(uint32_t)XF_ZSTD),
         "Link mode: extended, with a program of ours (fast mode, parameters in pieces, file outcomes, resume, framed transport, tree stream)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        hmach m;
        ASSERT_EQ(hmachine(&m, "tgt", TGT_SCALE), 0);
        if (c.nocompressor)
            fclose(fopen((m.prefix + "/nocompress").c_str(), "w"));
        int32_t f[HCFG_FIELDS];
        hcfgdefaults(f);
        f[HCFG_NOEXT] = c.noext;
        ASSERT_EQ(hcfgwrite(m.drivec, f), 0);
        hpty pty;
        ASSERT_EQ(hptyopen(&pty, &m), 0);
        hproc *t = hstart("quillomat", {"T", "COM1", "HI"}, &m);
        ASSERT_TRUE(t);
        pkdesc rq = pk(LO_CONNECT, 0, SEQMARK_SEQ, 0, REQUEST);
        if (c.marked) {
            rq.seq = XC_MARK;
            rq.ackseq = XF_ALL;
        }
        // Asked as a Source asks, until the answer comes.
        std::vector<seen> got;
        for (int waited = 0; got.empty() && waited < REPLY_MS; waited += ASK_MS) {
            auto b = bytes(rq);
            ASSERT_EQ(hptywrite(&pty, b.data(), b.size()), 0);
            got = split(hptyread(&pty, 1 << 16, ASK_MS));
        }
        ASSERT_FALSE(got.empty()) << hout(t) << herr(t);
        // The session value is the Target's own draw: every byte but it (and the CRC
        // over it) is the reply's as written.
        std::vector<uint8_t> want = bytes(reply(c.data)), raw = got[0].raw;
        if (c.marked) {
            ASSERT_EQ(raw.size(), want.size());
            for (size_t i = want.size() - 4; i < want.size(); i++)
                raw[i] = want[i];
            raw[8] = want[8];
            raw[9] = want[9];
        }
        EXPECT_EQ(raw, want) << hout(t) << herr(t);
        EXPECT_GE(hwaiterr(t, c.line, REPLY_MS), 0) << herr(t);
        hkill(t);
        hptyclose(&pty);
    }
}

}  // namespace
