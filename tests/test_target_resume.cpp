// The Target's half of resuming inside a file, driven by this process as a Source: a
// file given up in the middle is kept as far as its last chunk written, with a
// record that says which file it begins; a later question about the same file is
// answered with that offset, about another file (or when the copy was damaged) with
// none, and the copy goes. A Source that speaks the original protocol sees none of it.
#include "test_target_env.h"

#include "common/common.h"
#include "link/xcaps.h"

namespace {

const int16_t DATE[3] = {40, 5, 6}, TIME[3] = {7, 8, 5};   // 2020-05-06 07:08:10
const char *const DEST = "C:\\PART.BIN";

// LO_RESUMEASK for DEST: the offset and CRC answered.
uint32_t ask(uint32_t size, const int16_t date[3], uint32_t *crc)
{
    uint8_t b[RESUMEASK_HEAD + 16];
    put32(b, size);
    putexpdate(b + 4, date, TIME);
    strcpy((char *)b + RESUMEASK_HEAD, DEST);
    Packet a = tcmd(LO_RESUMEASK, 1, b, RESUMEASK_HEAD + (int)strlen(DEST));
    EXPECT_EQ(a.cmd, PK_ACK);
    EXPECT_EQ(a.datalen, 8);
    *crc = get32(a.data + 4);
    return get32(a.data);
}

class keptcopy : public withtarget {
protected:
    std::string data = noise(150000, 9);
    size_t kept = 0;   // bytes of the two chunks written
    void SetUp() override
    {
        ASSERT_TRUE(tstart(p, nullptr, 0)) << tconsole(p);
        ASSERT_TRUE(xhas(XF_RESUME));
        topensend(p, data);
        uint32_t crc;
        ASSERT_EQ(ask((uint32_t)data.size(), DATE, &crc), 0u);
        ASSERT_EQ(losendfilestart(DEST), 0);
        // Two chunks written, a third refused, then the file is given up.
        for (int i = 0; i < 2; i++) {
            ASSERT_EQ(fillabuf(), 0);
            kept += get16(xbuf1);
            ASSERT_EQ(sendchunk(), 0);
        }
        ASSERT_EQ(fillabuf(), 0);
        ASSERT_EQ(sendchunk(1), 1);
        bsendend(1);
        ASSERT_GE(hwaitline(p.tgt, "Not complete (the Source gave it up); the old copy stays", T_WAIT), 0);
    }
    std::string part() { return tpath(p, ".PART.BIN.qmpart"); }
    std::string record() { return tpath(p, ".PART.BIN.qmkeep"); }
};

TEST_F(keptcopy, ends_with_the_last_chunk_written_and_has_its_record)
{
    EXPECT_FALSE(hostexists(tpath(p, "PART.BIN")));
    ASSERT_TRUE(hostget(part()) == data.substr(0, kept)) << hostget(part()).size() << " bytes kept";
    std::string rec = hostget(record());
    keeprec r;
    ASSERT_EQ(keepdecode((const uint8_t *)rec.data(), rec.size(), &r), 0);
    EXPECT_EQ(r.size, data.size());
    EXPECT_EQ(r.kept, kept);
    EXPECT_EQ(r.crc, crc32add(0, (const uint8_t *)data.data(), kept));
    EXPECT_EQ(r.dexists, 0u);
    EXPECT_TRUE(memcmp(r.date, DATE, sizeof DATE) == 0 && memcmp(r.time, TIME, sizeof TIME) == 0);
}

TEST_F(keptcopy, goes_on_from_its_end_and_the_file_arrives_whole)
{
    uint32_t crc;
    uint32_t at = ask((uint32_t)data.size(), DATE, &crc);
    ASSERT_EQ(at, kept);
    EXPECT_EQ(crc, crc32add(0, (const uint8_t *)data.data(), kept));
    // Not as answered: refused, and the copy is still there to resume.
    uint8_t b[RESUME_HEAD + 16];
    put32(b, at);
    put32(b + 4, crc ^ 1);
    strcpy((char *)b + RESUME_HEAD, DEST);
    EXPECT_EQ(tcmd(LO_RESUMESTART, 1, b, RESUME_HEAD + (int)strlen(DEST)).cmd, RE_FAIL);
    put32(b + 4, crc);
    ASSERT_EQ(tcmd(LO_RESUMESTART, 1, b, RESUME_HEAD + (int)strlen(DEST)).cmd, PK_ACK);
    EXPECT_GE(hwaitline(p.tgt, ("Resuming file C:\\PART.BIN from byte " + std::to_string(kept)).c_str(), T_WAIT), 0);
    ASSERT_EQ(fseek(sendfile, (long)at, SEEK_SET), 0);
    ASSERT_EQ(losendblast(), 0);
    ASSERT_GE(hwaitline(p.tgt, "Done", T_WAIT), 0);
    EXPECT_TRUE(hostget(tpath(p, "PART.BIN")) == data);
    EXPECT_FALSE(hostexists(part()));
    EXPECT_FALSE(hostexists(record()));
}

// Another file under the same name, or a copy damaged on the disk, gets no offset, and
// the copy goes with its record.
TEST_F(keptcopy, is_offered_only_to_its_own_file_and_only_undamaged)
{
    const int16_t other[3] = {40, 5, 7};
    struct {
        const char *what;
        uint32_t size;
        const int16_t *date;
        bool damage;
    } cases[] = {
        {"another date", (uint32_t)data.size(), other, false},
        {"another size", (uint32_t)data.size() + 1, DATE, false},
        {"a damaged copy", (uint32_t)data.size(), DATE, true},
    };
    std::string copy = hostget(part()), rec = hostget(record());
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = copy;
        if (c.damage)
            bytes[kept / 2] ^= 0x20;
        hostput(part(), bytes);
        hostput(record(), rec);
        uint32_t crc;
        EXPECT_EQ(ask(c.size, c.date, &crc), 0u);
        EXPECT_FALSE(hostexists(part()));
        EXPECT_FALSE(hostexists(record()));
    }
}

// A Source of the original protocol: the new codes are unknown commands, and a file it
// gives up leaves nothing beside the old copy.
TEST_F(withtarget, an_original_source_sees_nothing_kept)
{
    Packet pk;
    for (int code : {(int)LO_RESUMEASK, (int)LO_RESUMESTART, (int)LO_RCVFILEAT}) {
        pkfill(&pk, code, 1, DEST, strlen(DEST));
        sendpk(&pk);
        ASSERT_GE(hwaitline(p.tgt, "Received unknown command", T_WAIT), 0) << code;
    }
    hostput(tpath(p, "PART.BIN"), "old");
    topensend(p, noise(60000, 3));
    ASSERT_EQ(losendfilestart(DEST), 0);
    ASSERT_EQ(fillabuf(), 0);
    ASSERT_EQ(sendchunk(), 0);
    bsendend(1);
    ASSERT_GE(hwaitline(p.tgt, "Not complete (the Source gave it up); the old copy stays", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "PART.BIN")), "old");
    EXPECT_FALSE(hostexists(tpath(p, ".PART.BIN.qmpart")));
    EXPECT_FALSE(hostexists(tpath(p, ".PART.BIN.qmkeep")));
}

}  // namespace
