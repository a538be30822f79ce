// A serial cable between two programs of ours that reads the framed transport on it:
// two pty pairs relayed without pacing (the programs pace themselves at the line
// rate), the session value learned from the Target's connection reply as it passes.
// It records every frame of ours each way (kind, payload length, when), drops bytes at
// a given rate while a given part of the Source's bytes passes (seeded), and can forge
// damage the frames can't see: one DATA frame's payload changed and its sum and CRC
// made good again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness/harness.h"
#include "link/link.h"
#include "link/lx.h"
#include "link/xcaps.h"

namespace tap {

enum { AB = 0, BA = 1 };   // AB: from the Source (its first machine) to the Target

struct seen {
    double ms;      // from the tap's start
    int dir, kind;
    size_t len;     // payload bytes
};

struct lossrule {
    double p = 0;              // drop each byte with this probability ...
    uint64_t from = 0, to = 0; // ... while the Source's bytes from..to pass (both ways)
    uint32_t seed = 1;
};

struct lxtap {
    int master[2] = {-1, -1}, slave[2] = {-1, -1};
    std::atomic<uint32_t> session{0};
    std::atomic<int> known{0};
    std::atomic<uint64_t> abbytes{0};   // the Source's bytes that came by so far
    lossrule loss;
    int forgenth = 0;          // the nth DATA frame AB of at least forgelen bytes is forged
    size_t forgelen = 1000;
    std::atomic<int> forged{0};
    std::mutex lock;
    std::vector<seen> log;
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    std::atomic<int> stop{0};
    std::thread t[2];

    std::vector<seen> frames()
    {
        std::lock_guard<std::mutex> g(lock);
        return log;
    }
    ~lxtap()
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

inline void putall(lxtap *x, int fd, const uint8_t *b, size_t n)
{
    while (n > 0 && !x->stop) {
        pollfd pf = {fd, POLLOUT, 0};
        if (poll(&pf, 1, 100) <= 0)
            continue;
        ssize_t w = write(fd, b, n);
        if (w < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (w <= 0)
            return;
        b += w;
        n -= (size_t)w;
    }
}

// The Target's connection reply of ours, found among the bytes BA: its session value.
inline void learn(lxtap *x, const std::vector<uint8_t> &b)
{
    for (size_t i = 0; i + PK_HDRLEN + 3 + XC_EXTBYTES + XC_SESSIONBYTES <= b.size(); i++) {
        Packet p;
        pkdecodehdr(b.data() + i, &p);
        if (p.cmd != RE_CONNECT || p.datalen != 3 + XC_EXTBYTES + XC_SESSIONBYTES)
            continue;
        const uint8_t *d = b.data() + i + PK_HDRLEN;
        if (d[3] != XC_MARK)
            continue;
        x->session = get32(d + 3 + XC_EXTBYTES);
        x->known = 1;
        return;
    }
}

// The frames of ours at the start of what a lane holds, recorded (and the one to
// forge forged in place); the bytes looked at are dropped from the front.
inline void frames(lxtap *x, int dir, std::vector<uint8_t> *b, uint32_t *expect)
{
    static thread_local uint8_t fix[LX_MAXPAYLOAD + LX_OVERHEAD];
    size_t at = 0;
    while (at < b->size()) {
        lxframe f;
        size_t used;
        int rc = lxfind(b->data() + at, b->size() - at, x->session, dir, *expect, 0, &f, &used, fix);
        if (rc == LXF_MORE)
            break;
        if (rc != LXF_FOUND) {
            at++;
            continue;
        }
        if (f.kind == LX_KIND_DATA)
            *expect = f.off;
        {
            std::lock_guard<std::mutex> g(x->lock);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - x->t0).count();
            x->log.push_back(seen{ms, dir, f.kind, f.len});
        }
        at += used;
    }
    b->erase(b->begin(), b->begin() + (long)at);
}

// Forges the frame at the start of raw (whole, as sent) when it is the one asked for:
// a byte of its payload's middle changed, its sum and CRC made good for it.
inline void forge(lxtap *x, std::vector<uint8_t> *raw, int *bigdata)
{
    if (!x->known || x->forgenth == 0 || x->forged)
        return;
    static thread_local uint8_t fix[LX_MAXPAYLOAD + LX_OVERHEAD];
    lxframe f;
    size_t used;
    uint32_t off = raw->size() > 5 ? ((*raw)[2] | (uint32_t)(*raw)[3] << 8 | (uint32_t)(*raw)[4] << 16) : 0;
    if (lxfind(raw->data(), raw->size(), x->session, 0, off, 1, &f, &used, fix) != LXF_FOUND ||
        f.mended || f.kind != LX_KIND_DATA || f.len < x->forgelen || ++*bigdata != x->forgenth)
        return;
    std::vector<uint8_t> p(f.payload, f.payload + f.len);
    p[p.size() / 2] ^= 0x5A;
    std::vector<uint8_t> out(LX_OVERHEAD + p.size());
    lxencode(LX_KIND_DATA, f.off, p.data(), p.size(), x->session, 0, out.data());
    *raw = out;
    x->forged = 1;
}

inline void lane(lxtap *x, int dir)
{
    int in = x->master[dir], out = x->master[1 - dir];
    std::vector<uint8_t> look, pending;
    std::mt19937_64 r(x->loss.seed * 2 + (uint32_t)dir);
    std::uniform_real_distribution<double> u(0, 1);
    uint32_t expect = 0, lookexpect = 0;
    int bigdata = 0;
    uint8_t b[4096];
    while (!x->stop) {
        pollfd pf = {in, POLLIN, 0};
        if (poll(&pf, 1, 50) <= 0)
            continue;
        ssize_t n = read(in, b, sizeof b);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO))
                continue;
            break;
        }
        if (dir == BA && !x->known) {
            std::vector<uint8_t> v(b, b + n);
            learn(x, v);
        }
        std::vector<uint8_t> carry;
        if (dir == AB && x->forgenth) {
            // Frames are forged whole: the bytes wait until a whole frame is there.
            pending.insert(pending.end(), b, b + n);
            while (!pending.empty()) {
                static thread_local uint8_t fix[LX_MAXPAYLOAD + LX_OVERHEAD];
                lxframe f;
                size_t used = 1;
                int rc = x->known ? lxfind(pending.data(), pending.size(), x->session, 0, expect, 0, &f, &used, fix)
                                  : LXF_NONE;
                if (rc == LXF_MORE)
                    break;
                std::vector<uint8_t> one(pending.begin(), pending.begin() + (long)used);
                if (rc == LXF_FOUND)
                    forge(x, &one, &bigdata);
                carry.insert(carry.end(), one.begin(), one.end());
                pending.erase(pending.begin(), pending.begin() + (long)used);
            }
        } else {
            carry.assign(b, b + n);
        }
        std::vector<uint8_t> kept;
        for (uint8_t c : carry) {
            uint64_t k = x->abbytes.load();
            if (dir == AB)
                x->abbytes++;
            bool lossy = x->loss.p > 0 && k >= x->loss.from && k < x->loss.to;
            if (lossy && u(r) < x->loss.p)
                continue;
            kept.push_back(c);
        }
        if (x->known) {
            look.insert(look.end(), kept.begin(), kept.end());
            frames(x, dir, &look, &lookexpect);
        }
        putall(x, out, kept.data(), kept.size());
    }
}

// Makes the tap between the COM1 ports of a and b and starts it. 0 or 1.
inline int tapstart(lxtap *x, const hmach &a, const hmach &b)
{
    if (hptyend(a, &x->master[0], &x->slave[0]) != 0 || hptyend(b, &x->master[1], &x->slave[1]) != 0)
        return 1;
    for (int d = 0; d < 2; d++)
        x->t[d] = std::thread(lane, x, d);
    return 0;
}

}  // namespace tap
