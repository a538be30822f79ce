// The real Target program and an original Source: this test process with its
// extensions switched off, which compresses in a format of its own (bytes our zstd
// can't read) whenever the Target reports a compressor, and which sends docompress 1
// in its parameters whatever it was told, as the original Source does.
#include "test_target_env.h"

#include "link/xcaps.h"

namespace {

enum { CHUNK = 2560 };

// Loads one chunk into the sender's buffer as the original Source would: the sum over
// the plain bytes, the bytes themselves or, with its own compressor, a stand-in.
void loadchunk(const std::string &plain, int standin)
{
    thepsize = 128;   // pktsize 1
    put16(xcbuf1, (int)plain.size());
    memcpy(xcbuf1 + 2, plain.data(), plain.size());
    crcachunk(xcbuf1, &tchunkchk);
    std::string wire = standin ? "STAND-IN" + std::string(plain.rbegin(), plain.rend()) : plain;
    put16(xbuf1, (int)wire.size());
    memcpy(xbuf1 + 2, wire.data(), wire.size());
    buf1cnt = (int)wire.size() + 2;
    buf1idx = 2;
}

TEST(originalsource, toldofnocompressoritsendsplainchunksandthefilearrives)
{
    tpair p;
    ASSERT_TRUE(tstart(p)) << tconsole(p);
    EXPECT_EQ(xpeer, 0);
    EXPECT_EQ(remcompressflag, CMPFLAG_NONE) << tconsole(p);
    EXPECT_GE(hwaiterr(p.tgt, "Link mode: original protocol", T_WAIT), 0) << tconsole(p);
    tparms(1, 1);
    ASSERT_EQ(tsendparms_().cmd, PK_ACK);

    std::string bytes;
    while (bytes.size() < 3 * CHUNK + 700)
        bytes += "line " + std::to_string(bytes.size()) + " of a text that compresses well\n";
    ASSERT_EQ(losendfilestart("C:\\TEXT.TXT"), 0) << tconsole(p);
    ASSERT_GE(hwaitline(p.tgt, "Receiving file C:\\TEXT.TXT", T_WAIT), 0) << tconsole(p);
    for (size_t at = 0; at < bytes.size(); at += CHUNK) {
        loadchunk(bytes.substr(at, CHUNK), remcompressflag == CMPFLAG_OPEN);
        ASSERT_EQ(sendchunk(), 0) << "chunk at " << at << "\n" << tconsole(p);
    }
    bsendend(0);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0) << tconsole(p);
    EXPECT_EQ(hostget(tpath(p, "TEXT.TXT")), bytes);
}

}  // namespace
