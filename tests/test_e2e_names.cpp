// Names that hold control characters reach both consoles and both error logs in a
// visible form only: an escape sequence in a name must not drive the terminal of
// either machine or forge a line in a log. The files keep their names' bytes.
#include "test_e2e.h"

using namespace e2e;

namespace {

// The bytes a terminal acts on, each tested alone.
bool raw(const std::string &s, std::string *which)
{
    for (char c : {'\x1b', '\x07', '\r'})
        if (s.find(c) != std::string::npos) {
            *which = c == '\x1b' ? "ESC" : c == '\x07' ? "BEL" : "CR";
            return true;
        }
    // C1 CSI, raw and UTF-8 encoded
    if (s.find("\x9b") != std::string::npos) {
        *which = "CSI";
        return true;
    }
    return false;
}

TEST(NamesShown, ControlCharactersOfNamesReachNoConsoleOrLogRaw)
{
    pair2 p;
    mkpair(&p);
    // A name the layer takes (UTF-8, with an encoded C1 control) walked from the disk;
    // names from the link come in the Target's file list: one in the form of a walked
    // file, which the Source's layer refuses to create, and one the Source refuses to
    // take at all. (The Target's side of such names: tests/test_target.cpp.)
    const std::string c1name = "csi\xc2\x9b" "2Jname.txt";
    putfile(p.src, "DATA\\TREE\\" + c1name, text(500, 1));
    putfile(p.tgt, "DEST\\RTREE\\r.txt", text(300, 2));
    const std::vector<std::string> job = {dirto("C:\\DATA\\TREE", "C:\\DEST\\TREE"),
                                          dirfrom("C:\\DATA\\RTREE", "C:\\DEST\\RTREE")};
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST", job);
    const std::string asked = "RTREE\\\x1b[2J\x1b]0;owned\x07title\rFORGED.txt";
    const std::string refused = "C:\\bell\x07\x1b[1;1Hhome.txt";
    plantlist(&p, "ALLFILES.LST",
              {job[1], from("C:\\DATA\\RTREE\\r.txt", "C:\\DEST\\RTREE\\r.txt"),
               from("C:\\DATA\\" + asked, "C:\\DEST\\" + asked), from(refused, "C:\\DEST\\x")});
    plantlist(&p, "ALLDIRS.LST", {"RTREE"});
    oldway(&p);   // names from the Target's lists: the original protocol's way
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), 5) << consoles(s, t);

    // The walked name arrived as it is, and its line shows the control escaped.
    EXPECT_EQ(getfile(p.tgt, "DEST\\TREE\\" + c1name), text(500, 1));
    EXPECT_GE(hcount(s, "csi\\xc2\\x9b2Jname.txt"), 1) << hout(s);
    EXPECT_EQ(getfile(p.src, "DATA\\RTREE\\r.txt"), text(300, 2));
    // The names refused are named, escaped.
    EXPECT_GE(hcount(s, "\\x1b[2J\\x1b]0;owned\\x07title\\x0dFORGED.txt"), 1) << hout(s);
    EXPECT_GE(hcount(s, "bell\\x07\\x1b[1;1Hhome.txt"), 1) << hout(s);

    struct place {
        const char *what;
        std::string bytes;
    } places[] = {
        {"Source stdout", hout(s)},
        {"Source stderr", herr(s)},
        {"Target stdout", hout(t)},
        {"Target stderr", herr(t)},
        {"Source ERROR.LOG", getfile(p.src, "ERROR.LOG")},
        {"Target ERROR.LOG", getfile(p.tgt, "ERROR.LOG")},
        {"Source EVENT.LOG", getfile(p.src, "EVENT.LOG")},
        {"Target EVENT.LOG", getfile(p.tgt, "EVENT.LOG")},
    };
    for (auto &pl : places) {
        std::string which;
        EXPECT_FALSE(raw(pl.bytes, &which)) << which << " in " << pl.what << ":\n" << pl.bytes;
    }
    EXPECT_NE(getfile(p.src, "ERROR.LOG").find("\\x1b"), std::string::npos);
}

}  // namespace
