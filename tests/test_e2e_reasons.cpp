// Every failure names the file, the side and the reason, on the Source's console
// and in its ERROR.LOG: a Target folder the Target may not write, a file the Target
// does not have; and a fetch into a local folder that is not there makes it. With a
// Target of ours and with one of the original protocol.
#include "test_e2e.h"

#include <sys/stat.h>

#include "startup/startup.h"

using namespace e2e;

namespace {

class Reasons : public ::testing::TestWithParam<peercase> {};

// A folder on the Target where no file can be made: a read-only one; root writes into
// any folder, so for root a plain file stands where the folder would be.
void blockfolder(pair2 *p, const std::string &rel)
{
    if (geteuid() == 0) {
        putfile(p->tgt, rel, "a file where a folder would be");
        return;
    }
    fs::create_directories(hostpath(p->tgt, rel));
    ASSERT_EQ(chmod(hostpath(p->tgt, rel).c_str(), 0555), 0);
}

TEST_P(Reasons, NameTheFileTheSideAndWhy)
{
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\fresh.txt", text(1500, 1));
    putfile(p.tgt, "DEST\\have.txt", text(900, 2));
    ASSERT_NO_FATAL_FAILURE(blockfolder(&p, "DEST\\RO"));
    if (GetParam().original)
        setcfg(p.tgt, {{HCFG_NOEXT, 1}});
    batch(p.src, "JOB.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\fresh.txt", "C:\\DEST\\RO\\fresh.txt"), from("C:\\DATA\\GOT.TXT", "C:\\DEST\\NOSUCH.TXT"),
           from("C:\\DATA\\NEW\\got.txt", "C:\\DEST\\have.txt")});
    hproc *t = jointarget(&p);
    ASSERT_TRUE(t);
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s), EXIT_FAILED) << consoles(s, t);

    const std::string sent = "Local send failed for file C:\\DATA\\fresh.txt: ";
    const std::string missing =
        "Local receive failed for file C:\\DATA\\GOT.TXT: C:\\DEST\\NOSUCH.TXT does not exist on the Target";
    if (GetParam().original) {
        // All an original Target says is that it could not create the file.
        EXPECT_TRUE(hasline(s, sent + "the Target could not create C:\\DEST\\RO\\fresh.txt (a folder that "
                                      "is missing or read-only there, a read-only file, or a full disk; its "
                                      "console says which)")) << hout(s);
    } else {
        std::string line;
        for (auto &l : hlines(s))
            if (l.rfind(sent, 0) == 0)
                line = l;
        EXPECT_NE(line.find("C:\\DEST\\RO\\fresh.txt"), std::string::npos) << hout(s);
    }
    EXPECT_TRUE(hasline(s, missing)) << hout(s);
    std::string log = getfile(p.src, "ERROR.LOG");
    EXPECT_NE(log.find(sent), std::string::npos) << log;
    EXPECT_NE(log.find(missing + "\n"), std::string::npos) << log;
    EXPECT_EQ(getfile(p.src, "DATA\\NEW\\got.txt"), text(900, 2));
    EXPECT_FALSE(exists(p.tgt, "DEST\\RO\\fresh.txt"));
    EXPECT_GE(hwaiterr(s, "quillomat: sent 0 received 1 skipped 0 failed 2 files", 0), 0) << herr(s);
}

INSTANTIATE_TEST_SUITE_P(Targets, Reasons, PEERS, peername);

}  // namespace
