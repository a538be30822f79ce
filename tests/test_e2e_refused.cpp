// A Linux tree sent to, and fetched from, a program that speaks only the original
// protocol (ours with noext=1 on that end, whose wire is the original protocol's): what
// the protocol can't carry (a name OS/2 can't hold, the second of two names that differ
// only in case, a symbolic link, a path longer than OS/2 takes) is named with its
// reason on the walking side's console and in its ERROR.LOG, and on a Source counted as
// failed, with its entry line in RETRY.QMB; everything else arrives under its own name,
// mixed case kept; and base directories whose parents are missing are made.
#include "test_e2e.h"

using namespace e2e;

namespace {

const std::string N100 = std::string(100, 'n');
const std::string UTF8 = "\xc3\xbc" "n\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9.txt";
const std::string F40 = std::string(36, 'f') + ".txt", F50 = std::string(46, 'g') + ".txt";

struct refusal {
    std::string rel;   // below the tree, '\\' separated
    bool dir;
    std::string why;   // the reason as the line gives it
};

// The tree below root (relative to the machine's C:, which is where: "C:\ROOT\").
// The entries the walk must refuse on a side whose base is 7 characters long (as
// C:\DATA and C:\DEST are) when the other side's base is 9 characters longer.
std::vector<refusal> awkwardtree(const hmach &m, const std::string &root, const std::string &where,
                                 const std::string &other)
{
    const std::string host = hostpath(m, root);
    putfile(m, root + "\\Docs\\readme.txt", text(700, 1));
    putfile(m, root + "\\Makefile", text(300, 2));
    putfile(m, root + "\\makefile", text(301, 3));
    putfile(m, root + "\\SUB\\y.txt", text(200, 4));
    putfile(m, root + "\\Sub\\x.txt", text(201, 5));
    putfile(m, root + "\\" + UTF8, text(400, 6));
    putfile(m, root + "\\bad\xff" "byte.txt", text(401, 7));
    putfile(m, root + "\\zero.txt", "");
    fs::create_directories(host + "/empty");
    const char *bad[] = {"what?.txt", "a:b.txt", "star*.txt", "lt<gt>.txt", "pipe|x.txt",
                         "dot.", "blank ", "new\nline"};
    for (const char *b : bad)
        putfile(m, root + "\\" + b, "x");
    fs::create_directory_symlink("Docs", host + "/rel");
    fs::create_symlink(host + "/Docs/readme.txt", host + "/abs");
    fs::create_symlink("nowhere", host + "/dangle");
    putfile(m, root + "\\" + N100 + "\\" + N100 + "\\" + N100 + "\\deep.txt", "deep");
    putfile(m, root + "\\" + N100 + "\\" + N100 + "\\" + F40, "fits here");
    putfile(m, root + "\\" + N100 + "\\" + N100 + "\\" + F50, "fits nowhere");
    std::vector<refusal> r = {
        {"Sub", true, "differs only in case from " + where + "SUB"},
        {"abs", false, "a symbolic link"},
        {"dangle", false, "a symbolic link leading out of the drive or nowhere"},
        {"makefile", false, "differs only in case from " + where + "Makefile"},
        {"rel", true, "a symbolic link"},
        {N100 + "\\" + N100 + "\\" + N100, true, "path too long to list, more than 255 characters"},
        {N100 + "\\" + N100 + "\\" + F40, false,
         "its path on the " + other + " would be longer than 259 characters"},
        {N100 + "\\" + N100 + "\\" + F50, false, "path longer than 259 characters"},
    };
    for (const char *b : bad)
        r.push_back({b, false, "a name OS/2 can't hold"});
    return r;
}

// What arrives of the tree: every file that can travel, under its own name.
const std::vector<std::string> ARRIVED = {
    "Docs/readme.txt", "Makefile", "SUB/y.txt", "bad\xff" "byte.txt", "zero.txt",
    UTF8,
};

// The console line of a refusal, shown as a console shows it.
std::string refusedline(const refusal &r, const std::string &where)
{
    std::string path = where + r.rel, shown;
    for (char c : path)
        shown += c == '\n' ? std::string("\\x0a") : std::string(1, c);
    return std::string(r.dir ? "Directory not copied (" : "Not copied (") + r.why + "): " + shown;
}

}  // namespace

TEST(RefusedEntries, ASentTreeNamesWhatTheOriginalProtocolCantCarry)
{
    pair2 p;
    mkpair(&p);
    std::vector<refusal> refused = awkwardtree(p.src, "DATA\\T", "C:\\DATA\\T\\", "Target");
    // the Target's base has parents that are missing: each level is made
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST\\NEW\\DEEP", {dirto("C:\\DATA\\T", "C:\\DEST\\NEW\\DEEP\\T")});
    setcfg(p.tgt, {{HCFG_NOEXT, 1}});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 5) << consoles(s, t);

    const std::string arrived = hostpath(p.tgt, "DEST\\NEW\\DEEP\\T");
    EXPECT_EQ(listtree(arrived), ARRIVED);
    EXPECT_TRUE(fs::is_directory(arrived + "/empty")) << "an empty directory is made too";
    EXPECT_EQ(getfile(arrived + "/Makefile"), text(300, 2)) << "the first twin, not the other";
    std::string errlog = getfile(p.src, "ERROR.LOG"), retry = getfile(p.src, "RETRY.QMB");
    for (const refusal &r : refused) {
        SCOPED_TRACE(r.rel.substr(0, 40));
        std::string line = refusedline(r, "C:\\DATA\\T\\");
        EXPECT_EQ(hcount(s, line.c_str()), 1) << hout(s);
        EXPECT_NE(errlog.find(line), std::string::npos) << errlog;
        std::string entry = std::string(r.dir ? "Local Dir " : "Local ") + "C:\\DATA\\T\\" + r.rel +
                            " TO Remote C:\\DEST\\NEW\\DEEP\\T\\" + r.rel + "\n";
        // a name holding a line end can't be a line of a list
        EXPECT_EQ(retry.find(entry) != std::string::npos, r.rel.find('\n') == std::string::npos)
            << retry;
    }
    EXPECT_EQ(retry.find("new"), std::string::npos) << retry;
    EXPECT_GE(hwaiterr(s, ("failed " + std::to_string(refused.size()) + " files").c_str(), 0), 0)
        << herr(s);
    // the levels the original program would not make, each asked for on its own
    EXPECT_TRUE(hasline(s, "Making Remote Directory C:\\DEST\\NEW")) << hout(s);
    EXPECT_TRUE(hasline(s, "Making Remote Directory C:\\DEST\\NEW\\DEEP")) << hout(s);
    EXPECT_FALSE(hasline(s, "Making Remote Directory C:\\DEST")) << "it was there";
    EXPECT_EQ(hcount(t, "already exists"), 0) << hout(t);
}

TEST(RefusedEntries, AFetchedTreeIsNamedOnTheTargetForASourceOfTheOriginalProtocol)
{
    pair2 p;
    mkpair(&p);
    std::vector<refusal> refused = awkwardtree(p.tgt, "DEST\\RT", "C:\\DEST\\RT\\", "Source");
    // this side's base has parents that are missing: made with them
    batch(p.src, "JOB.QMB", "C:\\DATA\\NEW\\DEEP", "C:\\DEST",
          {dirfrom("C:\\DATA\\NEW\\DEEP\\RT", "C:\\DEST\\RT")});
    setcfg(p.src, {{HCFG_NOEXT, 1}});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 0) << consoles(s, t);

    const std::string arrived = hostpath(p.src, "DATA\\NEW\\DEEP\\RT");
    EXPECT_EQ(listtree(arrived), ARRIVED);
    EXPECT_TRUE(fs::is_directory(arrived + "/empty"));
    std::string errlog = getfile(p.tgt, "ERROR.LOG");
    for (const refusal &r : refused) {
        SCOPED_TRACE(r.rel.substr(0, 40));
        std::string line = refusedline(r, "C:\\DEST\\RT\\");
        EXPECT_EQ(hcount(t, line.c_str()), 1) << hout(t);
        EXPECT_NE(errlog.find(line), std::string::npos) << errlog;
    }
}
