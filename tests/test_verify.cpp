// Check values of files, and verification between two machines over the simulated
// null-modem cable: identical copies, changed and missing copies, verify-only groups.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "link/link.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

namespace fs = std::filesystem;

// ---- the pair of one file ----

class checkvalues : public ::testing::Test {
protected:
    hmach m;
    void SetUp() override
    {
        ASSERT_EQ(hmachine(&m, "verify"), 0);
        ASSERT_EQ(hbecome(&m), 0);
        osinit();
    }
    void put(const char *name, const std::string &bytes)
    {
        std::ofstream(m.drivec + "/" + name, std::ios::binary) << bytes;
    }
};

TEST_F(checkvalues, knownfiles)
{
    struct {
        const char *name;
        std::string bytes;
        uint16_t crc, chk;
    } cases[] = {
        {"ABC.TXT", "abc", 0x1EE4, 0x0126},
        {"EMPTY.TXT", "", 0x0000, 0x0000},
        {"DIGITS.TXT", "123456789", 0xBEEF, 0x01DD},
        // the same bytes in another order: same sum, other CRC
        {"BCA.TXT", "bca", 0, 0x0126},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, c.bytes);
        uint16_t crc = 1, chk = 1;
        ASSERT_EQ(chksumafile((std::string("C:\\") + c.name).c_str(), &crc, &chk), 0);
        if (c.crc || c.bytes != "bca")
            EXPECT_EQ(crc, c.crc);
        else
            EXPECT_NE(crc, 0x1EE4);
        EXPECT_EQ(chk, c.chk);
    }
}

TEST_F(checkvalues, blocksbeyondthefirstcount)
{
    // Longer than two read blocks, with every byte value, so a block boundary or a
    // sign error in the sum shows.
    std::string bytes;
    for (int i = 0; i < 2 * VERIFYBLOCK + 300; i++)
        bytes += (char)(i * 37 + 11);
    put("LONG.BIN", bytes);
    uint16_t crc, chk, wantsum = 0;
    for (unsigned char c : bytes)
        wantsum = (uint16_t)(wantsum + c);
    ASSERT_EQ(chksumafile("C:\\LONG.BIN", &crc, &chk), 0);
    EXPECT_EQ(chk, wantsum);
    EXPECT_EQ(crc, crcbytes(incrc_clear(), (const uint8_t *)bytes.data(), bytes.size()));
}

TEST_F(checkvalues, missingfilegiveszeros)
{
    uint16_t crc = 7, chk = 7;
    EXPECT_EQ(chksumafile("C:\\NOSUCH.TXT", &crc, &chk), 1);
    EXPECT_EQ(crc, 0);
    EXPECT_EQ(chk, 0);
}

// ---- two machines ----

// A Target and a Source joined by the simulated cable; the Source runs a batch file
// with the given verify setting. Speeded up: the protocol's sleeps shrink.
struct pair2 {
    hmach src, tgt;
    hproc *target = nullptr, *source = nullptr;
};

static const int scale = 20;

static void cfg(const hmach *m, int doaverify)
{
    int32_t f[HCFG_FIELDS];
    hcfgdefaults(f);
    f[HCFG_DOAVERIFY] = doaverify;
    ASSERT_EQ(hcfgwrite(m->drivec, f), 0);
}

static void put(const std::string &host, const std::string &bytes)
{
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
}

// Starts the Target, then the Source on batch (a file in the Source's C:\), and waits
// for the Source to end. The Source's exit status.
static int runjob(pair2 *p, const std::string &batch, int doaverify)
{
    cfg(&p->src, doaverify);
    cfg(&p->tgt, 0);
    put(p->src.drivec + "/JOB.QMB", batch);
    if (!hserial(&p->src, &p->tgt, 115200))
        return -1;
    p->target = hstart("quillomat", {"T", "COM1", "HI"}, &p->tgt);
    p->source = hstart("quillomat", {"S", "C:\\JOB.QMB", "COM1", "HI"}, &p->src);
    if (!p->target || !p->source)
        return -1;
    return hwaitexit(p->source, 120000);
}

static std::string group(const std::string &lines)
{
    return "#NewGroup\n#Local_BaseDir C:\\\n#Remote_BaseDir C:\\\n" + lines;
}

// The lines of a process holding text.
static std::vector<std::string> with(hproc *p, const std::string &text)
{
    std::vector<std::string> out;
    for (const std::string &l : hlines(p))
        if (l.find(text) != std::string::npos)
            out.push_back(l);
    return out;
}

class verifyjob : public ::testing::Test {
protected:
    pair2 p;
    void SetUp() override
    {
        ASSERT_EQ(hmachine(&p.src, "src", scale), 0);
        ASSERT_EQ(hmachine(&p.tgt, "tgt", scale), 0);
    }
    // Waits until the Target has written its nth line holding text.
    void targetsaid(const char *text, int n = 1)
    {
        for (int i = 0; i < n; i++)
            ASSERT_GE(hwaitline(p.target, text, 30000), 0) << text << "\n" << hout(p.target);
    }
};

TEST_F(verifyjob, identicalcopiesverifyonbothsystemswiththesamevalues)
{
    put(p.src.drivec + "/OUT/ABC.TXT", "abc");
    put(p.src.drivec + "/OUT/EMPTY.TXT", "");
    fs::create_directories(p.tgt.drivec + "/IN");
    int rc = runjob(&p, group("Local C:\\OUT\\ABC.TXT TO Remote C:\\IN\\ABC.TXT\n"
                              "Local C:\\OUT\\EMPTY.TXT TO Remote C:\\IN\\EMPTY.TXT\n"),
                    1);
    ASSERT_EQ(rc, 0) << hout(p.source) << herr(p.source);
    // An empty file is verified like any other in a tree stream.
    EXPECT_EQ(with(p.source, "Verify OK for C:\\OUT\\ABC.TXT CRC 1EE4 Checksum 0126").size(), 1u)
        << hout(p.source);
    EXPECT_EQ(with(p.source, "Verify OK for C:\\OUT\\EMPTY.TXT CRC 0000 Checksum 0000").size(), 1u)
        << hout(p.source);
    targetsaid("Verify OK for C:\\IN\\ABC.TXT CRC 1EE4 Checksum 0126");
    // A file without attributes on both systems verifies its attributes as 0000 0000.
    EXPECT_EQ(with(p.source, "Verify EAs OK for C:\\OUT\\ABC.TXT CRC 0000 Checksum 0000").size(), 1u)
        << hout(p.source);
    targetsaid("Verify EAs OK for C:\\IN\\ABC.TXT CRC 0000 Checksum 0000");
    EXPECT_TRUE(with(p.source, "failed").empty()) << hout(p.source);
}

TEST_F(verifyjob, verifyonlymovesnodataandreportschangedandmissingcopies)
{
    put(p.src.drivec + "/OUT/SAME.TXT", "abc");
    put(p.tgt.drivec + "/IN/SAME.TXT", "abc");
    put(p.src.drivec + "/OUT/CHANGED.TXT", "abc");
    put(p.tgt.drivec + "/IN/CHANGED.TXT", "bca");   // same checksum, other CRC
    put(p.src.drivec + "/OUT/GONE.TXT", "abc");      // no copy on the Target
    put(p.tgt.drivec + "/IN/FETCH.TXT", "from the target");   // not fetched: verify only
    int rc = runjob(&p, group("Local C:\\OUT\\SAME.TXT TO Remote C:\\IN\\SAME.TXT\n"
                              "Local C:\\OUT\\CHANGED.TXT TO Remote C:\\IN\\CHANGED.TXT\n"
                              "Local C:\\OUT\\GONE.TXT TO Remote C:\\IN\\GONE.TXT\n"
                              "Local C:\\OUT\\NOTHERE.TXT FROM Remote C:\\IN\\FETCH.TXT\n"),
                    2);
    EXPECT_EQ(rc, EXIT_FAILED) << "files that failed verification fail the job\n" << hout(p.source);
    EXPECT_EQ(with(p.source, "Verify OK for C:\\OUT\\SAME.TXT CRC 1EE4 Checksum 0126").size(), 1u)
        << hout(p.source);
    EXPECT_EQ(with(p.source, "Verify failed for C:\\OUT\\CHANGED.TXT CRC 1EE4 Checksum 0126").size(), 1u)
        << hout(p.source);
    EXPECT_EQ(with(p.source, "Verify failed for C:\\OUT\\GONE.TXT CRC 1EE4 Checksum 0126").size(), 1u);
    // The local file of the FROM line is missing: its own line, then the comparison
    // with the values of a missing file.
    EXPECT_EQ(with(p.source, "Verify failed; C:\\OUT\\NOTHERE.TXT not found").size(), 1u)
        << hout(p.source);
    EXPECT_EQ(with(p.source, "Verify failed for C:\\OUT\\NOTHERE.TXT CRC FFFF Checksum FFFF").size(), 1u);

    targetsaid("Verify OK for C:\\IN\\SAME.TXT CRC 1EE4 Checksum 0126");
    targetsaid("Verify failed for C:\\IN\\CHANGED.TXT CRC");
    targetsaid("Verify failed for C:\\IN\\GONE.TXT CRC 0000 Checksum 0000");
    // LO_FAILCRC, then the comparison: the failed line twice.
    targetsaid("Verify failed for C:\\IN\\FETCH.TXT", 2);

    // Nothing moved in either direction.
    EXPECT_FALSE(fs::exists(p.tgt.drivec + "/IN/GONE.TXT"));
    EXPECT_FALSE(fs::exists(p.src.drivec + "/OUT/NOTHERE.TXT"));
    std::ifstream f(p.tgt.drivec + "/IN/CHANGED.TXT");
    std::string left((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(left, "bca");
}
