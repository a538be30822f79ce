// The hold file format and the eautil program on real files of an emulated machine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "os2/eahold.h"
#include "os2/os2int.h"
#include "os2fresh.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;
using attrmap = std::map<std::string, bytes>;

static bytes b(const std::string &s) { return bytes(s.begin(), s.end()); }

// ---- the format ----

static std::vector<eaentry> sample()
{
    // The largest value the format accepts, so the round trip covers the upper limit as well as
    // the empty value further down.
    bytes big(EAHOLD_MAXVALUE);
    // The shifted term stops the pattern repeating every 256 bytes: index 0 gives 0, but index 256
    // gives 1792 + 1, which is 1 in a byte. A block copied from the wrong place therefore shows up
    // as a difference.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (uint8_t)(i * 7 + (i >> 8));
    return {
        {"BIG", big},
        {".LONGNAME", b("My letter to the bank")},
        {"BIN", {0x00, 0xFF, 0x00, 0x01, 0x80}},
        {"EMPTY", {}},
        {"a b$c;d&e'f`g", {0x0D, 0x0A, 0x00}},
    };
}

// Order counts: entry i of one list must match entry i of the other.
static void expectsame(const std::vector<eaentry> &a, const std::vector<eaentry> &c)
{
    // A fatal check, because the loop indexes both lists by the length of the first. It leaves
    // only this helper, so the calling test continues.
    ASSERT_EQ(a.size(), c.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].name, c[i].name);
        // Compared as a plain truth value so that a failure prints the attribute's name and not
        // the contents of a very long value.
        EXPECT_TRUE(a[i].value == c[i].value) << a[i].name;
    }
}

TEST(holdformat, roundtripskeepseverynameandvalue)
{
    bytes out;
    // An attribute name may hold blanks and shell signs, and a value may hold NUL or line-end
    // bytes. The format stores lengths, so none of these acts as a terminator.
    ASSERT_EQ(eaencode(sample(), out), 0);
    std::vector<eaentry> back;
    ASSERT_EQ(eadecode(out.data(), out.size(), back), 0);
    expectsame(sample(), back);
}

TEST(holdformat, emptyfilemeansnoattributes)
{
    // Starts with an entry in the list to show that decoding replaces the old contents even when
    // there is nothing to read.
    std::vector<eaentry> back = {{"X", {}}};
    EXPECT_EQ(eadecode(nullptr, 0, back), 0);
    EXPECT_TRUE(back.empty());
}

TEST(holdformat, everytruncationisrefused)
{
    std::vector<eaentry> small = {{"A", b("one")}, {"BB", {0, 1, 2}}, {"C", {}}};
    bytes out;
    ASSERT_EQ(eaencode(small, out), 0);
    // Length 0 is left out because an empty file is valid and means no attributes. The full length
    // is left out because it decodes.
    for (size_t n = 1; n < out.size(); n++) {
        SCOPED_TRACE(n);
        std::vector<eaentry> back;
        // Only failure is required here, since the reason depends on where the cut falls. The list
        // must still come back empty, with no entries from before the cut.
        EXPECT_NE(eadecode(out.data(), n, back), 0);
        EXPECT_TRUE(back.empty());
    }
}

// Rewrites the check value so that a change reaches the check it is meant for.
static void reseal(bytes &h)
{
    // The sum covers everything before the last four bytes, which hold it with the low byte first.
    // The buffer must have at least those four bytes.
    uint32_t c = eacrc32(h.data(), h.size() - 4);
    for (int i = 0; i < 4; i++)
        h[h.size() - 4 + i] = (uint8_t)(c >> (8 * i));
}

TEST(holdformat, damageisrefusedwithitsreason)
{
    // One entry "AB" = "xyz": header 10 bytes, name length at 10, name at 12, value
    // length at 14, value at 18, check value at 21.
    bytes good;
    ASSERT_EQ(eaencode({{"AB", b("xyz")}}, good), 0);
    // 10 header + 2 name length + 2 name + 4 value length + 3 value + 4 check value = 25. The
    // fixed offsets in the table below depend on this layout.
    ASSERT_EQ(good.size(), 25u);
    // Cases that call reseal pass the sum check and reach a later one; the others keep a stale sum
    // and stop at EAHOLD_BADSUM. Lengths have their low byte first: setting byte 16 to 2 makes the
    // value length 3 + 2 * 65536 = 131075, over the limit, while 9 in byte 14 is a permitted
    // length that needs more bytes than remain.
    struct damage {
        const char *what;
        void (*apply)(bytes &);
        int want;
    } cases[] = {
        {"magic", [](bytes &h) { h[0] = 'X'; reseal(h); }, EAHOLD_BADMAGIC},
        {"version", [](bytes &h) { h[4] = 2; reseal(h); }, EAHOLD_BADVERSION},
        {"flipped value bit", [](bytes &h) { h[19] ^= 0x10; }, EAHOLD_BADSUM},
        {"flipped check value", [](bytes &h) { h[24] ^= 1; }, EAHOLD_BADSUM},
        {"zero name length", [](bytes &h) { h[10] = 0; reseal(h); }, EAHOLD_BADENTRY},
        {"NUL in name", [](bytes &h) { h[13] = 0; reseal(h); }, EAHOLD_BADENTRY},
        {"value length too big", [](bytes &h) { h[16] = 2; reseal(h); }, EAHOLD_BADENTRY},
        {"value runs past end", [](bytes &h) { h[14] = 9; reseal(h); }, EAHOLD_SHORT},
        {"count too high", [](bytes &h) { h[6] = 2; reseal(h); }, EAHOLD_SHORT},
        {"count too low", [](bytes &h) { h[6] = 0; reseal(h); }, EAHOLD_TRAILING},
        {"byte appended", [](bytes &h) { h.push_back(0); }, EAHOLD_BADSUM},
    };
    for (const damage &d : cases) {
        SCOPED_TRACE(d.what);
        // Each case damages its own copy, so changes don't add up from one case to the next.
        bytes h = good;
        d.apply(h);
        std::vector<eaentry> back;
        EXPECT_EQ(eadecode(h.data(), h.size(), back), d.want);
        EXPECT_TRUE(back.empty());
    }
}

TEST(holdformat, encoderefusesnamesandvalueslinuxcantcarry)
{
    // The explicit length 3 keeps the NUL inside the name; built from the literal alone, the
    // string would end after "A" and be valid.
    std::vector<std::vector<eaentry>> bad = {
        {{"", b("v")}},
        {{std::string(EAHOLD_MAXNAME + 1, 'N'), b("v")}},
        {{std::string("A\0B", 3), b("v")}},
        {{"V", bytes(EAHOLD_MAXVALUE + 1)}},
    };
    for (size_t i = 0; i < bad.size(); i++) {
        SCOPED_TRACE(i);
        // A leftover byte shows that a refused encode empties the output, so a caller can't write
        // out old data by mistake.
        bytes out = {1};
        EXPECT_EQ(eaencode(bad[i], out), EAHOLD_BADENTRY);
        EXPECT_TRUE(out.empty());
    }
    bytes out;
    // The longest permitted name still encodes, which pins the limit from both sides.
    EXPECT_EQ(eaencode({{std::string(EAHOLD_MAXNAME, 'N'), b("v")}}, out), 0);
}

// ---- eautil on a machine ----

static std::string drivec;   // host path of the current test's drive C:

// The name is used exactly as given, in the host's case. The fixture must have set drivec first.
static std::string host(const std::string &name) { return drivec + "/" + name; }

static void mkfile(const std::string &name, const std::string &text = "data")
{
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step reads it.
    std::ofstream(host(name), std::ios::binary) << text;
}

static void setea(const std::string &name, const std::string &ea, const bytes &v)
{
    // Linux keeps these attributes under the "user." prefix, which callers leave out. Flags of 0
    // create the attribute or replace an existing one.
    ASSERT_EQ(setxattr(host(name).c_str(), ("user." + ea).c_str(), v.data(), v.size(), 0), 0)
        << name << " " << ea << ": " << strerror(errno);
}

// Every user attribute of a host file.
static attrmap eas(const std::string &name)
{
    // A map sorts by name, so comparisons don't depend on the order in which the file system lists
    // attributes.
    attrmap m;
    for (auto &kv : hxattrs(host(name), true))
        m[kv.first] = bytes(kv.second.begin(), kv.second.end());
    return m;
}

static int eautil(const std::string &file, const std::string &hold, const char *o1,
                  const char *o2)
{
    // "/p" goes along on every call, so both the source's attributes and the hold file survive a
    // run and can be inspected. The null pointer ends the list.
    const char *argv[] = {"EAUTIL", file.c_str(), hold.c_str(), o1, o2, "/p", nullptr};
    return osspawn(argv);
}
static int split(const std::string &file, const std::string &hold)
{
    return eautil(file, hold, "/r", "/s");
}
static int join(const std::string &file, const std::string &hold)
{
    return eautil(file, hold, "/j", "/o");
}

class eautiltest : public ::testing::Test {
protected:
    void SetUp() override
    {
        drivec = freshmachine() + "/drive_c";
        // eautil is built beside the programs, one level above the tests.
        osexepath = QM_BINDIR;
    }
    // Several binary attributes that fit what ext4 keeps for one file.
    attrmap several()
    {
        // The values run from 255 down to 5 and start again after 251 bytes, so the blob includes
        // bytes that aren't text.
        bytes blob(1500);
        for (size_t i = 0; i < blob.size(); i++)
            blob[i] = (uint8_t)(255 - i % 251);
        return {{".TYPE", b("Plain Text")}, {".LONGNAME", b("Letter, final")},
                {"BIN", {0, 1, 0, 0xFF, 0x0A}}, {"BLOB", blob}, {"EMPTY", {}}};
    }
};

TEST_F(eautiltest, splitthenjoincarrieseveryattribute)
{
    mkfile("SRC.TXT");
    mkfile("DST.TXT");
    attrmap want = several();
    for (auto &kv : want)
        setea("SRC.TXT", kv.first, kv.second);
    // DST.TXT starts with one attribute that the hold file also carries and one that it doesn't:
    // the first must be overwritten, the second left in place.
    setea("DST.TXT", ".TYPE", b("old value"));
    setea("DST.TXT", "KEEP", b("kept"));

    ASSERT_EQ(split("C:\\SRC.TXT", "C:\\HOLD.EAS"), 0);
    EXPECT_EQ(eas("SRC.TXT"), want) << "/p must leave the source's attributes alone";
    ASSERT_EQ(join("C:\\DST.TXT", "C:\\HOLD.EAS"), 0);
    attrmap got = eas("DST.TXT");
    // Added only after the source was compared with the unchanged set.
    want["KEEP"] = b("kept");
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fs::exists(host("HOLD.EAS"))) << "/p keeps the hold file";
}

TEST_F(eautiltest, directoriescarrytheirattributes)
{
    fs::create_directories(host("TREE/SUB"));
    fs::create_directories(host("COPY"));
    setea("TREE/SUB", ".LONGNAME", b("Sub folder"));
    setea("TREE/SUB", "BIN", {9, 0, 9});
    ASSERT_EQ(split("C:\\TREE\\SUB", "C:\\HOLD.EAS"), 0);
    ASSERT_EQ(join("C:\\COPY", "C:\\HOLD.EAS"), 0);
    EXPECT_EQ(eas("COPY"), eas("TREE/SUB"));
}

TEST_F(eautiltest, filewithoutattributeswritesnoholdfile)
{
    mkfile("PLAIN.TXT");
    ASSERT_EQ(split("C:\\PLAIN.TXT", "C:\\HOLD.EAS"), 0);
    EXPECT_FALSE(fs::exists(host("HOLD.EAS")));

    // An old hold file describes another file: replacing it with nothing removes it.
    mkfile("HOLD.EAS", "stale");
    // Success with no attributes has to leave no hold file; a stale one would otherwise be joined
    // to the wrong file later.
    ASSERT_EQ(split("C:\\PLAIN.TXT", "C:\\HOLD.EAS"), 0);
    EXPECT_FALSE(fs::exists(host("HOLD.EAS")));
}

TEST_F(eautiltest, layersownattributeisnevercarried)
{
    mkfile("HID.TXT");
    mkfile("OUT.TXT");
    setea("HID.TXT", "DOSATTRIB", b("0x2"));
    setea("HID.TXT", "NOTE", b("n"));
    ASSERT_EQ(split("C:\\HID.TXT", "C:\\HOLD.EAS"), 0);
    ASSERT_EQ(join("C:\\OUT.TXT", "C:\\HOLD.EAS"), 0);
    EXPECT_EQ(eas("OUT.TXT"), (attrmap{{"NOTE", b("n")}}));

    // Nor does a hold file from elsewhere reach it.
    bytes h;
    // Encoding by hand gets round the filter in the split step, so this shows that the join step
    // skips DOSATTRIB itself. NOTE is still there from the earlier join, which adds to what the
    // file has.
    ASSERT_EQ(eaencode({{"DOSATTRIB", b("0x6")}, {"OK", b("y")}}, h), 0);
    std::ofstream(host("HOLD.EAS"), std::ios::binary).write((const char *)h.data(), h.size());
    ASSERT_EQ(join("C:\\OUT.TXT", "C:\\HOLD.EAS"), 0);
    EXPECT_EQ(eas("OUT.TXT"), (attrmap{{"NOTE", b("n")}, {"OK", b("y")}}));
}

TEST_F(eautiltest, damagedholdfileisrefusedandnothingapplied)
{
    mkfile("SRC.TXT");
    mkfile("DST.TXT");
    setea("SRC.TXT", "A", b("alpha"));
    setea("SRC.TXT", "B", b("beta"));
    setea("DST.TXT", "A", b("mine"));
    ASSERT_EQ(split("C:\\SRC.TXT", "C:\\HOLD.EAS"), 0);
    std::string whole = host("HOLD.EAS");
    uintmax_t size = fs::file_size(whole);

    // The cuts lose the last byte, lose half the file, and leave 3 bytes, less than the 10-byte
    // header.
    for (uintmax_t cut : {size - 1, size / 2, (uintmax_t)3}) {
        SCOPED_TRACE(cut);
        // The previous round left the hold file cut short, so each round writes it anew before
        // cutting.
        ASSERT_EQ(split("C:\\SRC.TXT", "C:\\HOLD.EAS"), 0);
        fs::resize_file(whole, cut);
        EXPECT_NE(join("C:\\DST.TXT", "C:\\HOLD.EAS"), 0);
        // "A" staying "mine" shows that the file is checked as a whole before the first attribute
        // is set.
        EXPECT_EQ(eas("DST.TXT"), (attrmap{{"A", b("mine")}}));
    }
    fs::resize_file(whole, 0);
    EXPECT_EQ(join("C:\\DST.TXT", "C:\\HOLD.EAS"), 0) << "an empty hold file holds nothing";
    EXPECT_EQ(eas("DST.TXT"), (attrmap{{"A", b("mine")}}));
}

TEST_F(eautiltest, shellcharactersinnamesareplainnames)
{
    // Were a command processor involved, each of these would change what runs.
    const std::string odd = "a b$HOME;touch PWNED&x'y`id`";
    mkfile(odd + ".src");
    mkfile(odd + ".dst");
    setea(odd + ".src", "NAME", b("odd"));
    setea(odd + ".src", "BIN", {0, 2, 0});
    std::string hold = "C:\\" + odd + ".eas";
    ASSERT_EQ(split("C:\\" + odd + ".src", hold), 0);
    EXPECT_TRUE(fs::exists(host(odd + ".eas")));
    ASSERT_EQ(join("C:\\" + odd + ".dst", hold), 0);
    EXPECT_EQ(eas(odd + ".dst"), eas(odd + ".src"));
    // A shell that ran the embedded touch would leave this file in its working directory, so the
    // drive's root and the machine's directory above it are both checked.
    EXPECT_FALSE(fs::exists(host("PWNED")));
    EXPECT_FALSE(fs::exists(drivec + "/../PWNED"));
}

TEST_F(eautiltest, doublequoteinpathisrefused)
{
    mkfile("SRC.TXT");
    setea("SRC.TXT", "A", b("alpha"));
    // The quote is tried in the file argument and then in the hold argument, and neither call may
    // leave a hold file behind.
    EXPECT_NE(split("C:\\SRC\".TXT", "C:\\HOLD.EAS"), 0);
    EXPECT_NE(split("C:\\SRC.TXT", "C:\\HO\"LD.EAS"), 0);
    EXPECT_FALSE(fs::exists(host("HOLD.EAS")));
    EXPECT_FALSE(fs::exists(host("HO\"LD.EAS")));
}
