// quillomat-config as a user runs it: the fields shown by name, set by name=value,
// refused when wrong; what it sets is what the program then works with. And the
// programs and the manual page as `cmake --install` puts them in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace fs = std::filesystem;

namespace {

enum { RUN_MS = 30000 };

// Field names in file order, from offset 0 (the first two are spare).
const char *const fieldnames[] = {
    "unused0", "unused1", "xoff", "noext", "logmode", "errmode", "retrymode", "copytype", "copyeas", "copysubdirs",
    "idletime", "docompress", "pktsize", "autoretry", "doaverify", "turbomode",
    "autoconnect", "locdel", "remdel", "connport", "showab",
};
enum { NNAMED = sizeof fieldnames / sizeof fieldnames[0], FIRSTNAMED = 0, NSPARE = 2 };

std::string bytes(const std::string &path)
{
    return hread(path);
}

struct ran {
    int status;
    std::vector<std::string> out;
    std::string err;
};

ran config(const std::string &dir, const std::vector<std::string> &args,
           const char *prog = "quillomat-config")
{
    hproc *p = hstart(prog, args, nullptr, dir);
    ran r{-1, {}, {}};
    if (!p)
        return r;
    r.status = hwaitexit(p, RUN_MS);
    r.out = hlines(p);
    r.err = herr(p);
    return r;
}

// The value shown for a field, parsed back from its line; INT64_MIN when absent.
long long shown(const ran &r, const std::string &name)
{
    for (auto &l : r.out)
        if (l.compare(0, name.size() + 1, name + " ") == 0)
            return std::strtoll(l.c_str() + name.size(), nullptr, 10);
    return INT64_MIN;
}

std::string freshdir()
{
    std::string d = htestdir() + "/cfg";
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(ConfigCommand, ShowsEveryFieldByName)
{
    std::string d = freshdir();
    // No file: the defaults the program would take, and nothing written.
    ran r = config(d, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), (size_t)HCFG_FIELDS);
    EXPECT_NE(r.err.find("no QUILLMAT.CFG here"), std::string::npos) << r.err;
    for (int i = 0; i < NSPARE; i++)
        EXPECT_NE(r.out[i].find("spare"), std::string::npos) << r.out[i];
    for (int i = NSPARE; i < HCFG_FIELDS; i++)
        EXPECT_EQ(r.out[i].find("spare"), std::string::npos) << r.out[i];
    int32_t f[HCFG_FIELDS];
    hcfgdefaults(f);
    for (int i = 0; i < NNAMED; i++)
        EXPECT_EQ(shown(r, fieldnames[i]), f[FIRSTNAMED + i]) << fieldnames[i];
    EXPECT_FALSE(fs::exists(d + "/QUILLMAT.CFG"));

    // A file: each field's own value under its own name.
    for (int i = 0; i < HCFG_FIELDS; i++)
        f[i] = 1000 + i;
    f[HCFG_REMDEL] = -7;
    ASSERT_EQ(hcfgwrite(d, f), 0);
    r = config(d, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (int i = 0; i < NNAMED; i++)
        EXPECT_EQ(shown(r, fieldnames[i]), f[FIRSTNAMED + i]) << fieldnames[i];
}

// Every integer in a field's range is taken, and with --force the fallbacks too
// (out-of-range values that the program replaces with its own) and the spare fields;
// the other fields, the spare ones included, stay as they were and the file stays 84
// bytes.
TEST(ConfigCommand, SetsFieldsByName)
{
    std::string d = freshdir();
    int32_t base[HCFG_FIELDS];
    hcfgdefaults(base);
    for (int i = 0; i < NSPARE; i++)
        base[i] = 11 * (i + 1);
    struct {
        std::vector<std::string> args;
        std::vector<std::pair<int, int32_t>> want;
    } cases[] = {
        {{"pktsize=8", "doaverify=1"}, {{HCFG_PKTSIZE, 8}, {HCFG_DOAVERIFY, 1}}},
        {{"--force", "pktsize=0"}, {{HCFG_PKTSIZE, 0}}},
        {{"--force", "pktsize=9"}, {{HCFG_PKTSIZE, 9}}},
        {{"--force", "unused1=5"}, {{1, 5}}},
        {{"doaverify=2", "turbomode=0", "docompress=0"},
         {{HCFG_DOAVERIFY, 2}, {HCFG_TURBOMODE, 0}, {HCFG_DOCOMPRESS, 0}}},
        {{"--force", "autoretry=0"}, {{HCFG_AUTORETRY, 0}}},
        {{"--force", "autoretry=11"}, {{HCFG_AUTORETRY, 11}}},
        {{"autoretry=10", "pktsize=1", "doaverify=0"},
         {{HCFG_AUTORETRY, 10}, {HCFG_PKTSIZE, 1}, {HCFG_DOAVERIFY, 0}}},
        {{"logmode=3", "errmode=2", "retrymode=0"},
         {{HCFG_LOGMODE, 3}, {HCFG_ERRMODE, 2}, {HCFG_RETRYMODE, 0}}},
        {{"copytype=-1", "showab=2147483647", "remdel=-2147483648"},
         {{HCFG_COPYTYPE, -1}, {HCFG_SHOWAB, 2147483647}, {HCFG_REMDEL, INT32_MIN}}},
        {{"connport=+5", "connport=6"}, {{HCFG_CONNPORT, 6}}},   // the last one counts
        {{"PKTSIZE=4", "DoAVerify=0"}, {{HCFG_PKTSIZE, 4}, {HCFG_DOAVERIFY, 0}}},   // any case
    };
    for (auto &c : cases) {
        std::string what;
        for (auto &a : c.args)
            what += a + " ";
        SCOPED_TRACE(what);
        ASSERT_EQ(hcfgwrite(d, base), 0);
        ran r = config(d, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        int32_t want[HCFG_FIELDS], got[HCFG_FIELDS];
        std::copy(base, base + HCFG_FIELDS, want);
        for (auto &w : c.want)
            want[w.first] = w.second;
        EXPECT_EQ(hcfgread(d, got), 84);
        EXPECT_EQ(std::vector<int32_t>(got, got + HCFG_FIELDS), std::vector<int32_t>(want, want + HCFG_FIELDS));
    }
    // Without a file, the defaults and what was set, and a word that it was made.
    fs::remove(d + "/QUILLMAT.CFG");
    ran r = config(d, {"showab=1"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "quillomat-config: QUILLMAT.CFG created\n");
    int32_t want[HCFG_FIELDS], got[HCFG_FIELDS];
    hcfgdefaults(want);
    want[HCFG_SHOWAB] = 1;
    EXPECT_EQ(hcfgread(d, got), 84);
    EXPECT_EQ(std::vector<int32_t>(got, got + HCFG_FIELDS), std::vector<int32_t>(want, want + HCFG_FIELDS));
}

// A wrong argument anywhere leaves the file exactly as it was.
TEST(ConfigCommand, RefusesUnknownNamesAndNonIntegers)
{
    std::string d = freshdir();
    int32_t f[HCFG_FIELDS];
    hcfgdefaults(f);
    ASSERT_EQ(hcfgwrite(d, f), 0);
    std::string before = bytes(d + "/QUILLMAT.CFG");
    std::vector<std::vector<std::string>> bad = {
        {"pktsiz=8"}, {"unused=1"}, {"=3"}, {"pktsize"},
        {"pktsize="}, {"pktsize=x"}, {"pktsize=1.5"}, {"pktsize=0x10"}, {"pktsize= 5"},
        {"pktsize=5 "}, {"pktsize=2147483648"}, {"pktsize=-2147483649"},
        {"doaverify=1", "pktsize=eight"},   // the good one is not written either
        {"pktsize=8", "bogus=1"},
        // what the fields' own texts call out of range, and the spare fields
        {"pktsize=9"}, {"pktsize=-1"}, {"pktsize=0"}, {"autoretry=11"}, {"doaverify=3"},
        {"unused0=1"}, {"--forc", "pktsize=9"},
    };
    for (auto &args : bad) {
        SCOPED_TRACE(args.back());
        ran r = config(d, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err, "");
        EXPECT_EQ(bytes(d + "/QUILLMAT.CFG"), before);
    }
    EXPECT_NE(config(d, {"pktsize=9"}).err.find("pktsize takes 1 to 8"), std::string::npos)
        << "the refusal names the range";
    std::string names = "the fields are:";
    for (const char *n : fieldnames)
        names += std::string(" ") + n;
    EXPECT_EQ(config(d, {"pktsiz=8"}).err, "quillomat-config: unknown field: pktsiz; " + names + "\n");
    // A file of another size is no QUILLMAT.CFG, unless the user says it is.
    std::string junk = d + "/junk.bin";
    FILE *jf = fopen(junk.c_str(), "wb");
    ASSERT_NE(jf, nullptr);
    fputs("junk\n", jf);
    fclose(jf);
    for (auto &args : std::vector<std::vector<std::string>>{{"-f", junk}, {"-f", junk, "pktsize=8"}}) {
        ran r = config(d, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, "quillomat-config: " + junk + " is 5 bytes long, not the 84 of QUILLMAT.CFG; "
                         "--force takes it all the same (missing fields read as 0)\n");
        EXPECT_EQ(bytes(junk), "junk\n");
    }
    ran forced = config(d, {"-f", junk, "--force"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(shown(forced, "unused0"), 0x6b6e756a);   // "junk", little-endian
    EXPECT_EQ(shown(forced, "pktsize"), 0);
    // A configuration that is there but can't be read is not taken for a missing one.
    fs::remove(d + "/QUILLMAT.CFG");
    fs::create_directories(d + "/QUILLMAT.CFG");
    EXPECT_EQ(config(d, {}).status, 1);
    EXPECT_EQ(config(d, {"pktsize=8"}).status, 1);
}

int sessions(const std::string &log)
{
    int n = 0;
    std::string s = bytes(log);
    for (size_t at = 0; (at = s.find("Starting a new session\n", at)) != std::string::npos; at++)
        n++;
    return n;
}

// The program takes what was set: logmode 3 makes EVENT.LOG grow by a line a run,
// and its own rewrite of the file keeps every value.
TEST(ConfigCommand, ProgramWorksWithWhatWasSet)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "m"), 0);
    ran r = config(m.drivec, {"--force", "logmode=3", "pktsize=8", "autoretry=11"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string set = bytes(m.drivec + "/QUILLMAT.CFG");
    // A retry without lists reads the configuration, opens the logs and ends.
    for (int run = 1; run <= 3; run++) {
        hproc *p = hstart("quillomat", {"S", "r", "COM1", "HI"}, &m);
        ASSERT_TRUE(p);
        ASSERT_EQ(hwaitexit(p, RUN_MS), 2) << hout(p) << herr(p);
        EXPECT_EQ(sessions(m.drivec + "/EVENT.LOG"), run);
    }
    EXPECT_EQ(bytes(m.drivec + "/QUILLMAT.CFG"), set);
    r = config(m.drivec, {"logmode=2"});
    ASSERT_EQ(r.status, 0) << r.err;
    hproc *p = hstart("quillomat", {"S", "r", "COM1", "HI"}, &m);
    ASSERT_TRUE(p);
    ASSERT_EQ(hwaitexit(p, RUN_MS), 2);
    EXPECT_EQ(sessions(m.drivec + "/EVENT.LOG"), 1);
}

// ---- installation ----

bool executable(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

TEST(Install, PutsTheProgramsAndTheManualPagesInPlace)
{
    std::string pre = htestdir() + "/usr";
    fs::remove_all(pre);
    ran r = config(htestdir(), {"cmake", "--install", QM_BINDIR, "--prefix", pre}, "/usr/bin/env");
    if (r.status == 127)
        GTEST_SKIP() << "no cmake on this machine";
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *prog : {"quillomat", "quillomat-config", "eautil", "qmcable"})
        EXPECT_TRUE(executable(pre + "/bin/" + prog)) << prog;
    // The installed command works on its own.
    r = config(htestdir(), {}, (pre + "/bin/quillomat-config").c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), (size_t)HCFG_FIELDS);

    // Every page is there, names the version the programs show, and renders without
    // a warning.
    for (const char *name : {"quillomat", "quillomat-config", "qmcable", "eautil"}) {
        SCOPED_TRACE(name);
        std::string page = pre + "/share/man/man1/" + name + ".1";
        ASSERT_TRUE(fs::exists(page));
        std::string text = bytes(page);
        EXPECT_NE(text.substr(0, text.find('\n')).find("Quillomat for Linux " QM_PROJECT_VERSION "\""),
                  std::string::npos);
        if (executable("/usr/bin/man")) {
            r = config(htestdir(), {"MANWIDTH=80", "man", "--warnings", "-l", page}, "/usr/bin/env");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            bool named = false;
            for (auto &l : r.out)
                named |= l.find("SEE ALSO") != std::string::npos;
            EXPECT_TRUE(named);
        } else if (executable("/usr/bin/groff")) {
            r = config(htestdir(), {"-man", "-ww", "-z", page}, "/usr/bin/groff");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
        }
    }
}

// All four programs answer --help and --version on standard output with status 0,
// from any directory.
TEST(Programs, HelpAndVersionOnStandardOutput)
{
    std::string d = freshdir();
    const char *progs[] = {"quillomat", "quillomat-config", "qmcable", "eautil"};
    for (const char *prog : progs) {
        SCOPED_TRACE(prog);
        ran help = config(d, {"--help"}, prog);
        EXPECT_EQ(help.status, 0);
        EXPECT_FALSE(help.out.empty());
        EXPECT_EQ(help.err, "");
        ran version = config(d, {"--version"}, prog);
        EXPECT_EQ(version.status, 0);
        ASSERT_EQ(version.out.size(), 1u);
        EXPECT_EQ(version.out[0].rfind(std::string(prog) + " " + QM_PROJECT_VERSION, 0), 0u) << version.out[0];
        EXPECT_EQ(version.err, "");
    }
}

}  // namespace
