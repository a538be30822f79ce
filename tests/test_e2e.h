// Shared pieces of the end-to-end tests of whole batch jobs: a Source and a Target
// machine, a third machine for this test process that sees both drives (to set and
// read attributes and dates through the platform layer), batch files, trees, the
// programs, and a frame-aware serial cable that loses or damages chosen Packets.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "link/link.h"
#include "link/xcaps.h"
#include "os2/os2.h"

namespace e2e {

namespace fs = std::filesystem;

enum {
    SCALE = 20,           // QUILLOMAT_TIMESCALE of both machines
    RUN_MS = 120000,      // a whole job, at most
    LINE_MS = 60000,      // one console line, at most
    BAUD_HI = 57600,
};

// Drive letters of the probe (this test process): the Source's C: and the Target's C:.
#define SRC "E:"
#define TGT "F:"

// The Target of a test run both ways: a program of ours, and one that speaks only the
// original protocol (noext=1). INSTANTIATE_TEST_SUITE_P(Targets, T, PEERS, peername).
struct peercase {
    const char *name;
    bool original;
};
inline void PrintTo(const peercase &c, std::ostream *os) { *os << c.name; }
inline std::string peername(const ::testing::TestParamInfo<peercase> &i) { return i.param.name; }
#define PEERS ::testing::Values(e2e::peercase{"Ours", false}, e2e::peercase{"Original", true})

struct pair2 {
    hmach src, tgt, probe;
    hproc *cable = nullptr;
    std::string pardir;   // parallel cable directory, when one is used
};

// Two fresh machines and the probe; the probe becomes this process's machine. The
// base directories of the jobs, C:\DATA on the Source and C:\DEST on the Target, exist.
inline void mkpair(pair2 *p, int scale = SCALE)
{
    ASSERT_EQ(hmachine(&p->src, "src", scale), 0);
    ASSERT_EQ(hmachine(&p->tgt, "tgt", scale), 0);
    ASSERT_EQ(hmachine(&p->probe, "probe", 0), 0);
    ASSERT_EQ(hdrive(&p->probe, 'e', p->src.drivec), 0);
    ASSERT_EQ(hdrive(&p->probe, 'f', p->tgt.drivec), 0);
    ASSERT_EQ(hbecome(&p->probe), 0);
    ASSERT_EQ(osinit(), 0);
    fs::create_directories(p->src.drivec + "/DATA");
    fs::create_directories(p->tgt.drivec + "/DEST");
}

// ---- files (host paths; OS/2 paths through the probe for attributes and dates) ----

inline std::string hostpath(const hmach &m, const std::string &rel)
{
    std::string r = rel;
    for (auto &c : r)
        if (c == '\\')
            c = '/';
    return m.drivec + "/" + r;
}

inline void putfile(const hmach &m, const std::string &rel, const std::string &data)
{
    std::string p = hostpath(m, rel);
    fs::create_directories(fs::path(p).parent_path());
    FILE *f = fopen(p.c_str(), "wb");
    ASSERT_TRUE(f) << p;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

inline std::string getfile(const std::string &hostp)
{
    return hread(hostp);
}

inline std::string getfile(const hmach &m, const std::string &rel)
{
    return getfile(hostpath(m, rel));
}

inline bool exists(const hmach &m, const std::string &rel)
{
    return fs::exists(hostpath(m, rel));
}

// Deterministic bytes: text, or binary from a seed.
inline std::string text(size_t n, int seed = 0)
{
    std::string s;
    const char *words[] = {"quill ", "cable ", "chunk ", "blast ", "packet\n", "tree "};
    for (int i = seed; s.size() < n; i++)
        s += words[i % 6];
    s.resize(n);
    return s;
}

inline std::string binary(size_t n, uint32_t seed)
{
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(x >> 24);
    }
    return s;
}

inline filestatus info(const std::string &os2path)
{
    filestatus fs{};
    EXPECT_EQ(dosquerypathinfo(os2path.c_str(), &fs), 0) << os2path;
    return fs;
}

inline void setattr(const std::string &os2path, uint32_t attr)
{
    filestatus fs = info(os2path);
    fs.attr = attr;
    ASSERT_EQ(dossetpathinfo(os2path.c_str(), &fs), 0) << os2path;
}

inline uint16_t fatdate(int y, int mo, int d) { return (uint16_t)(((y - 1980) << 9) | (mo << 5) | d); }
inline uint16_t fattime(int h, int mi, int s) { return (uint16_t)((h << 11) | (mi << 5) | (s / 2)); }

inline void setdate(const std::string &os2path, uint16_t wdate, uint16_t wtime)
{
    filestatus fs = info(os2path);
    fs.wdate = wdate;
    fs.wtime = wtime;
    ASSERT_EQ(dossetpathinfo(os2path.c_str(), &fs), 0) << os2path;
}

// ---- configuration and batch files ----

inline void setcfg(const hmach &m, std::map<int, int32_t> fields)
{
    int32_t f[HCFG_FIELDS];
    hcfgdefaults(f);
    for (auto &kv : fields)
        f[kv.first] = kv.second;
    ASSERT_EQ(hcfgwrite(m.drivec, f), 0);
}

// A batch file in the Source's C:\ with the three header lines and the entry lines.
inline void batch(const hmach &m, const std::string &name, const std::string &lobase,
                  const std::string &rebase, const std::vector<std::string> &lines,
                  const char *eol = "\n")
{
    std::string s = std::string("#NewGroup") + eol + "#Local_BaseDir " + lobase + eol +
                    "#Remote_BaseDir " + rebase + eol;
    for (auto &l : lines)
        s += l + eol;
    putfile(m, name, s);
}

inline std::string to(const std::string &l, const std::string &r) { return "Local " + l + " TO Remote " + r; }
inline std::string from(const std::string &l, const std::string &r) { return "Local " + l + " FROM Remote " + r; }
inline std::string dirto(const std::string &l, const std::string &r) { return "Local Dir " + l + " TO Remote " + r; }
inline std::string dirfrom(const std::string &l, const std::string &r) { return "Local Dir " + l + " FROM Remote " + r; }

// A work list of the Target, planted read-only in its basedir: its own walk can
// neither delete nor replace it, so the Source fetches it as it stands, as from a
// Target that writes what it likes.
inline void plantlist(pair2 *p, const char *name, const std::vector<std::string> &lines)
{
    std::string s;
    for (auto &l : lines)
        s += l + "\n";
    putfile(p->tgt, name, s);
    setattr(std::string(TGT "\\") + name, FILE_READONLY | FILE_ARCHIVED);
}

// ---- programs ----

// The Target on COM1 at HI (or LPT1 when the pair has a parallel cable).
inline hproc *target(pair2 *p)
{
    std::vector<std::string> a = p->pardir.empty() ? std::vector<std::string>{"T", "COM1", "HI"}
                                                   : std::vector<std::string>{"T", "LPT1"};
    return hstart("quillomat", a, &p->tgt);
}

// Joins the pair with a cable (serial at HI, or parallel) carrying the harness's
// fault options and starts the Target on it. The Target, or null (the harness has
// failed the test) when the cable or the program can't be started.
inline hproc *jointarget(pair2 *p, bool parallel = false, const std::vector<std::string> &faults = {})
{
    if (parallel)
        p->pardir = hparallel(&p->src, &p->tgt, faults);
    else
        p->cable = hserial(&p->src, &p->tgt, BAUD_HI, faults);
    if (!p->cable && p->pardir.empty())
        return nullptr;
    return target(p);
}

inline hproc *source(pair2 *p, const std::string &job = "C:\\JOB.QMB")
{
    std::vector<std::string> a = p->pardir.empty() ? std::vector<std::string>{"S", job, "COM1", "HI"}
                                                   : std::vector<std::string>{"S", job, "LPT1"};
    return hstart("quillomat", a, &p->src);
}

inline std::string consoles(hproc *s, hproc *t)
{
    return "--- Source stdout:\n" + hout(s) + "--- Source stderr:\n" + herr(s) +
           "--- Target stdout:\n" + (t ? hout(t) : std::string()) +
           "--- Target stderr:\n" + (t ? herr(t) : std::string());
}

// Runs the Source's job against a running Target: its exit status.
inline int runjob(pair2 *p, hproc *t, hproc **sp, const std::string &job = "C:\\JOB.QMB")
{
    hproc *s = source(p, job);
    *sp = s;
    if (!s)
        return -1;
    int st = hwaitexit(s, RUN_MS);
    EXPECT_GE(st, 0) << "the Source did not end\n" << consoles(s, t);
    return st;
}

inline bool hasline(hproc *p, const std::string &line)
{
    for (auto &l : hlines(p))
        if (l == line)
            return true;
    return false;
}

// Index of the first stdout line equal to line, or -1.
inline int lineat(hproc *p, const std::string &line)
{
    auto v = hlines(p);
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == line)
            return (int)i;
    return -1;
}

// ---- trees ----

// Every file below a host directory, relative paths with '/', names beginning with a
// full stop left out at every level (the walks skip them), in byte order.
inline std::vector<std::string> listtree(const std::string &root)
{
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(root))
        return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().filename().string();
        if (name[0] == '.') {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            out.push_back(fs::relative(it->path(), root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string os2(const std::string &drive, const std::string &reldir, const std::string &relfile)
{
    std::string s = drive + "\\" + reldir + "\\" + relfile;
    for (auto &c : s)
        if (c == '/')
            c = '\\';
    return s;
}

// The tree below a directory of the machine a (drive letter da of the probe) arrived
// whole below b's: the same files, the same bytes, the same last write and attribute
// word. Hidden files are copied like the others.
inline void sametree(const hmach &a, const char *da, const std::string &adir, const hmach &b,
                     const char *db, const std::string &bdir, size_t atleast)
{
    std::vector<std::string> fa = listtree(hostpath(a, adir)), fb = listtree(hostpath(b, bdir));
    ASSERT_GE(fa.size(), atleast);
    ASSERT_EQ(fa, fb) << "the same names, directories' case included";
    for (auto &r : fa) {
        SCOPED_TRACE(r);
        EXPECT_TRUE(getfile(hostpath(a, adir) + "/" + r) == getfile(hostpath(b, bdir) + "/" + r));
        filestatus x = info(os2(da, adir, r)), y = info(os2(db, bdir, r));
        EXPECT_EQ(x.wdate, y.wdate);
        EXPECT_EQ(x.wtime, y.wtime);
        EXPECT_EQ(x.attr, y.attr);
        EXPECT_EQ(x.size, y.size);
    }
}

// ---- a serial cable that loses or damages chosen Packets ----
//
// Two pty pairs relayed without pacing; the relay cuts each direction's byte stream
// into frames (12-byte header, datalen data bytes) and carries each frame whole,
// unless a rule picks it: the nth frame with a given cmd going one way is dropped, or
// reaches the other end with one bit of its last byte flipped (a serial receiver then
// finds its CRC wrong); or every verdict RE_CHUNKOK from the nth on arrives as a
// well-formed RE_BADCHUNK; or its length field arrives with a bit flipped (LENLOW:
// off by one, so the reader takes a byte of what follows; LENHIGH: an impossible
// length); or BURST bytes from its start arrive damaged; or, from the nth on, its
// last data byte arrives changed under a CRC made good again (BADDATA: the frame is
// whole, its content wrong); or, from the nth on, its data byte at arrives set to
// value under a good CRC (POKE). A rule with minlen counts only the frames of at
// least that many data bytes. Counts of the frames seen per direction and cmd are
// kept.
enum { AB = 0, BA = 1 };   // AB: from the first machine (the Source) to the second
enum { DROP = 1, FLIP = 2, TOBAD = 3, LENLOW = 4, LENHIGH = 5, BURST = 6, BADDATA = 7, POKE = 8 };
enum { BURST_BYTES = 50 };

struct frule {
    int dir, cmd, nth, action;
    int minlen = 0;
    int seen = 0;   // frames this rule matched so far (the relay's count)
    int at = 0, value = 0;   // POKE: the data byte and its new value
};

struct fseen {
    double ms;   // when the relay carried it, from the relay's start
    int dir, cmd, seq;
    int len;     // its datalen
    int parm;    // its parm
};

struct relay {
    int master[2] = {-1, -1}, slave[2] = {-1, -1};
    std::vector<frule> rules;
    std::mutex lock;                      // guards counts and hits
    std::map<std::pair<int, int>, int> counts;
    int hits = 0;                         // rules applied
    std::vector<fseen> log;               // every frame carried, in order
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    std::atomic<int> stop{0};
    std::thread t[2];

    int count(int dir, int cmd)
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = counts.find({dir, cmd});
        return it == counts.end() ? 0 : it->second;
    }
    int applied()
    {
        std::lock_guard<std::mutex> g(lock);
        return hits;
    }
    std::vector<fseen> seen()
    {
        std::lock_guard<std::mutex> g(lock);
        return log;
    }
    // The frames carried, without the repeats a sender makes of its last frame when
    // an answer is late (same direction, cmd and sequence number as the one before).
    std::vector<fseen> distinct()
    {
        std::vector<fseen> out;
        std::map<int, fseen> last;
        for (auto &f : seen()) {
            auto it = last.find(f.dir);
            if (it != last.end() && it->second.cmd == f.cmd && it->second.seq == f.seq)
                continue;
            last[f.dir] = f;
            out.push_back(f);
        }
        return out;
    }
    ~relay()
    {
        stop = 1;
        for (auto &x : t)
            if (x.joinable())
                x.join();
        for (int i = 0; i < 2; i++) {
            if (master[i] >= 0)
                close(master[i]);
            if (slave[i] >= 0)
                close(slave[i]);
        }
    }
};

inline bool writeall(relay *r, int fd, const uint8_t *b, size_t n)
{
    while (n > 0 && !r->stop) {
        pollfd pf = {fd, POLLOUT, 0};
        if (poll(&pf, 1, 100) <= 0)
            continue;
        ssize_t w = write(fd, b, n);
        if (w < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (w <= 0)
            return false;
        b += w;
        n -= (size_t)w;
    }
    return n == 0;
}

inline void relaylane(relay *r, int dir)
{
    int in = r->master[dir], out = r->master[1 - dir];
    std::vector<uint8_t> buf;
    uint8_t b[4096];
    while (!r->stop) {
        pollfd pf = {in, POLLIN, 0};
        if (poll(&pf, 1, 100) <= 0)
            continue;
        ssize_t n = read(in, b, sizeof b);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO))
                continue;
            break;
        }
        buf.insert(buf.end(), b, b + n);
        for (;;) {
            if (buf.size() < 12)
                break;
            int len = (int16_t)(buf[0] | (buf[1] << 8));
            if (len < 0 || len > 1050) {   // not a frame start: carry the byte as it is
                writeall(r, out, buf.data(), 1);
                buf.erase(buf.begin());
                continue;
            }
            if (buf.size() < (size_t)(12 + len))
                break;
            int cmd = buf[2];
            size_t flen = 12 + (size_t)len;
            int action = 0;
            const frule *poke = nullptr;
            {
                std::lock_guard<std::mutex> g(r->lock);
                ++r->counts[{dir, cmd}];
                double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r->t0).count();
                r->log.push_back({ms, dir, cmd, buf[6], len, (int16_t)(buf[4] | (buf[5] << 8))});
                for (auto &ru : r->rules) {
                    if (ru.dir != dir || ru.cmd != cmd || len < ru.minlen)
                        continue;
                    ru.seen++;
                    int from = ru.action == TOBAD || ru.action == BADDATA || ru.action == POKE;
                    if (from ? ru.seen >= ru.nth : ru.seen == ru.nth) {
                        action = ru.action;
                        poke = &ru;
                        r->hits++;
                    }
                }
            }
            if (action == FLIP)
                buf[flen - 1] ^= 0x01;
            if (action == LENLOW)
                buf[0] ^= 0x01;
            if (action == LENHIGH)
                buf[1] ^= 0x80;
            for (size_t i = 0; action == BURST && i < BURST_BYTES && i < flen; i++)
                buf[i] ^= (uint8_t)(0x5B + 37 * i) | 1;
            if (action == TOBAD || (action == BADDATA && len > 0) || (action == POKE && poke->at < len)) {
                Packet pk;
                pkdecodehdr(buf.data(), &pk);
                memcpy(pk.data, buf.data() + 12, (size_t)len);
                if (action == TOBAD)
                    pk.cmd = RE_BADCHUNK;
                else if (action == BADDATA)
                    pk.data[len - 1] ^= 0x20;
                else
                    pk.data[poke->at] = (uint8_t)poke->value;
                compcrc(&pk);
                pkencode(&pk, buf.data());
            }
            if (action != DROP)
                writeall(r, out, buf.data(), flen);
            buf.erase(buf.begin(), buf.begin() + (long)flen);
        }
    }
}

// The machine b leaves the extensions bits out (its QUILLMAT.CFG as it stands, or the
// defaults, with xoff set). 0 or 1.
inline int leaveout(const hmach &b, uint32_t bits)
{
    int32_t f[HCFG_FIELDS];
    if (hcfgread(b.drivec, f) < 0)
        hcfgdefaults(f);
    f[HCFG_XOFF] |= (int32_t)bits;
    return hcfgwrite(b.drivec, f);
}

// The relay reads the original protocol's frames, so the Target b leaves the framed
// transport out.
inline int withoutlx(const hmach &b)
{
    return leaveout(b, XF_LINKX);
}

// A Target that leaves the tree stream out, as an earlier program of ours: groups then
// go the original protocol's way, with the other extensions. For tests of that way.
inline void oldway(pair2 *p)
{
    ASSERT_EQ(leaveout(p->tgt, XF_TREE), 0);
}

// Makes the relay between the COM1 ports of a and b and starts it. 0 or 1.
inline int relaystart(relay *r, const hmach &a, const hmach &b, const std::vector<frule> &rules)
{
    if (withoutlx(b) != 0)
        return 1;
    r->rules = rules;
    if (hptyend(a, &r->master[0], &r->slave[0]) != 0 || hptyend(b, &r->master[1], &r->slave[1]) != 0)
        return 1;
    for (int d = 0; d < 2; d++)
        r->t[d] = std::thread(relaylane, r, d);
    return 0;
}

}  // namespace e2e
