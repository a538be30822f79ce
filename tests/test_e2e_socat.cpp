// Two machines on two hosts with nothing but a network between them: the README's
// socat walkthrough, run as it stands, both hosts on this one (each its own home,
// the TCP port chosen here at run time instead of the README's). The Target's
// bridge ends with each Source's connection and starts again, and the running Target
// opens its port anew each time: Source after Source is served.
#include "test_e2e.h"

#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

#include "startup/startup.h"

using namespace e2e;

namespace {

const char socat[] = "/usr/bin/socat";
const char readmeport[] = "4001";

// The code blocks (lines indented by four blanks) of the README's section that
// begins with heading, in order.
std::vector<std::string> codeblocks(const std::string &heading)
{
    std::ifstream f(std::string(QM_SRCDIR) + "/README.md");
    std::vector<std::string> blocks;
    std::string line, cur;
    bool in = false;
    while (std::getline(f, line)) {
        if (line.rfind("#", 0) == 0) {
            if (in)
                break;
            in = line == heading;
            continue;
        }
        if (!in)
            continue;
        if (line.rfind("    ", 0) == 0) {
            cur += line.substr(4) + "\n";
        } else if (!cur.empty() && !line.empty()) {
            blocks.push_back(cur);
            cur.clear();
        } else if (!cur.empty()) {
            cur += "\n";
        }
    }
    if (!cur.empty())
        blocks.push_back(cur);
    return blocks;
}

std::string replaced(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// A TCP port nobody listens on now.
std::string freeport()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0 || getsockname(fd, (sockaddr *)&a, &n) != 0)
        return "";
    close(fd);
    return std::to_string(ntohs(a.sin_port));
}

// A block as a script in home, run there by bash with home as $HOME.
hproc *runblock(const std::string &home, const std::string &name, const std::string &block)
{
    std::string script = home + "/" + name + ".sh";
    std::ofstream(script) << block;
    return hstart("/bin/bash", {script}, nullptr, home,
                  {"HOME=" + home, "PATH=" + std::string(QM_BINDIR) + ":/usr/bin:/bin",
                   "QUILLOMAT_TIMESCALE=20"});
}

TEST(Network, TheReadmesBridgeServesSourceAfterSource)
{
    ASSERT_EQ(access(socat, X_OK), 0) << "socat is missing: ./run.sh build installs it";
    std::vector<std::string> blocks = codeblocks("### Two hosts over a network: socat");
    ASSERT_EQ(blocks.size(), 3u) << "the tunnel, the Target's host, the Source's host";
    ASSERT_EQ(blocks[0].rfind("ssh ", 0), 0u) << blocks[0];
    std::string port = freeport();
    ASSERT_NE(port, "");
    std::string targethost = replaced(blocks[1], readmeport, port);
    std::string sourcehost = replaced(blocks[2], readmeport, port);
    ASSERT_NE(targethost, blocks[1]) << "the README's port is " << readmeport;

    // Two fresh homes: no ~/.quillomat on either yet.
    std::string a = htestdir() + "/target-home", b = htestdir() + "/source-home";
    fs::remove_all(a);
    fs::remove_all(b);
    fs::create_directories(a);
    fs::create_directories(b);
    hproc *t = runblock(a, "target", targethost);
    ASSERT_TRUE(t);
    ASSERT_GE(hwaitline(t, "Connecting COM1", LINE_MS), 0) << hout(t) << herr(t);

    hmach src{b + "/.quillomat", b + "/.quillomat/drive_c", 0};
    for (int job = 1; job <= 2; job++) {
        SCOPED_TRACE(job);
        putfile(src, "OUTBOX\\note" + std::to_string(job) + ".txt", text(2000 * job, job));
        hproc *s = runblock(b, "source" + std::to_string(job), sourcehost);
        ASSERT_TRUE(s);
        EXPECT_EQ(hwaitexit(s, RUN_MS), 0) << consoles(s, t);
        EXPECT_GE(hwaiterr(s, "failed 0 files", 0), 0) << herr(s);
        for (int i = 1; i <= job; i++)
            EXPECT_EQ(getfile(a + "/.quillomat/drive_c/OUTBOX/note" + std::to_string(i) + ".txt"),
                      text(2000 * i, i));
        // The bridge went with the connection; the Target opens its port once more.
        EXPECT_GE(hwaitline(t, "COM1 is open again", LINE_MS), 0) << hout(t);
    }
    EXPECT_EQ(hcount(t, "COM1 hung up (the other end of its line went away); waiting for the line to come back"), 2)
        << hout(t);
    EXPECT_EQ(hwaitexit(t, 0), -1) << "the Target ended\n" << hout(t) << herr(t);
}

}  // namespace
