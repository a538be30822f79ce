// Two machines on two hosts with nothing but a network between them: socat gives each
// side a pty as its COM1 and carries the bytes over TCP, as the README shows. Here
// both ends run on localhost, on a TCP port the system picks.
#include "test_e2e.h"

#include "startup/startup.h"

using namespace e2e;

namespace {

const char socat[] = "/usr/bin/socat";

// socat with a pty linked as m's COM1 on one side and addr on the other, logging
// enough to show where it listens and when it carries data.
hproc *bridge(const hmach &m, const std::string &addr)
{
    std::string link = m.prefix + "/dosdevices/com1";
    unlink(link.c_str());
    return hstart(socat, {"-d", "-d", "pty,rawer,link=" + link, addr}, nullptr);
}

// The port of a listening socat, from its "listening on AF=2 127.0.0.1:PORT" line.
std::string listenport(hproc *p)
{
    if (hwaiterr(p, "listening on", LINE_MS) < 0)
        return "";
    std::string e = herr(p);
    size_t at = e.find("127.0.0.1:", e.find("listening on"));
    if (at == std::string::npos)
        return "";
    at += 10;
    return e.substr(at, e.find_first_not_of("0123456789", at) - at);
}

TEST(Network, BatchJobOverTwoSocatBridges)
{
    ASSERT_EQ(access(socat, X_OK), 0) << "socat is missing: ./run.sh build installs it";
    pair2 p;
    mkpair(&p);
    putfile(p.src, "DATA\\report.txt", text(20000, 1));
    putfile(p.src, "DATA\\photo.bin", binary(30000, 2));
    putfile(p.tgt, "DEST\\reply.txt", text(9000, 3));
    batch(p.src, "JOBS\\NET.QMB", "C:\\DATA", "C:\\DEST",
          {to("C:\\DATA\\report.txt", "C:\\DEST\\report.txt"), to("C:\\DATA\\photo.bin", "C:\\DEST\\photo.bin"),
           from("C:\\DATA\\reply.txt", "C:\\DEST\\reply.txt")});

    hproc *there = bridge(p.tgt, "tcp-listen:0,bind=127.0.0.1");
    ASSERT_TRUE(there);
    std::string port = listenport(there);
    ASSERT_NE(port, "") << herr(there);
    hproc *here = bridge(p.src, "tcp:127.0.0.1:" + port);
    ASSERT_TRUE(here);
    ASSERT_GE(hwaiterr(here, "starting data transfer loop", LINE_MS), 0) << herr(here);
    ASSERT_GE(hwaiterr(there, "starting data transfer loop", LINE_MS), 0) << herr(there);

    hproc *t = target(&p);
    ASSERT_TRUE(t);
    ASSERT_GE(hwaitline(t, "Connecting COM1", LINE_MS), 0);
    // The batch file as a shell user names it: its Linux path.
    hproc *s;
    EXPECT_EQ(runjob(&p, t, &s, hostpath(p.src, "JOBS/NET.QMB")), 0) << consoles(s, t) << herr(here) << herr(there);
    EXPECT_EQ(getfile(p.tgt, "DEST\\report.txt"), text(20000, 1));
    EXPECT_EQ(getfile(p.tgt, "DEST\\photo.bin"), binary(30000, 2));
    EXPECT_EQ(getfile(p.src, "DATA\\reply.txt"), text(9000, 3));
    EXPECT_GE(hwaiterr(s, "quillomat: sent 2 received 1 skipped 0 failed 0 files", 0), 0) << herr(s);
}

}  // namespace
