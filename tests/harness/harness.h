// Helpers of the end-to-end tests: fresh machines (prefixes), the programs run as
// child processes with their console captured, and the cables between machines.
//
// Principles of operation
//  - A machine lives under the build directory (a file system with user extended
//    attributes): QM_BINDIR/hmach/<program>/<suite>.<test>/<name>. hmachine removes
//    what an earlier run left there, so every test starts from an empty prefix, and
//    tests that run at the same time never share one.
//  - Every child is killed when the test that started it ends (pass or fail), and
//    by the kernel if the test process itself dies, so no run leaves programs
//    behind. Children get /dev/null as standard input.
//  - Waits take a deadline in milliseconds and never sleep for a fixed time: they
//    return as soon as the line or the exit is there.
//  - Programs named without a slash ("quillomat", "eautil", "qmcable",
//    "quillomat-config") are taken from QM_BINDIR, never from PATH.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// ---- machines ----
struct hmach {
    std::string prefix;   // host path of the prefix directory
    std::string drivec;   // host path of drive C: (prefix/drive_c)
    int timescale;        // QUILLOMAT_TIMESCALE given to its programs; 0 = not set
};

// A fresh machine named name: the prefix with dosdevices/c: -> ../drive_c. The
// platform creates its other defaults on first use. Fails the test (ADD_FAILURE)
// and returns 1 when the directories can't be made; else 0.
int hmachine(hmach *m, const char *name, int timescale = 0);
// Maps drive letter ('d'..'z') to hostdir (created when missing). 0 or 1.
int hdrive(const hmach *m, char letter, const std::string &hostdir);
// One end of a cable a test relays itself: a pty pair, its slave raw and named by the
// machine's dosdevices/com1, its master (non-blocking) the relay's. The fds made are
// in *master and *slave; the caller closes them, also on failure. 0 or 1.
int hptyend(const hmach &m, int *master, int *slave);

// ---- the configuration record QUILLMAT.CFG: 21 little-endian int32 ----
enum {
    HCFG_FIELDS = 21,
    // field indexes
    HCFG_XOFF = 2, HCFG_NOEXT = 3, HCFG_LOGMODE, HCFG_ERRMODE, HCFG_RETRYMODE, HCFG_COPYTYPE, HCFG_COPYEAS,
    HCFG_COPYSUBDIRS, HCFG_IDLETIME, HCFG_DOCOMPRESS, HCFG_PKTSIZE, HCFG_AUTORETRY,
    HCFG_DOAVERIFY, HCFG_TURBOMODE, HCFG_AUTOCONNECT, HCFG_LOCDEL, HCFG_REMDEL,
    HCFG_CONNPORT, HCFG_SHOWAB,
};
// The values of a missing file.
void hcfgdefaults(int32_t f[HCFG_FIELDS]);
// Writes QUILLMAT.CFG into hostdir (the directory a program starts in), field by
// field. 0 or 1.
int hcfgwrite(const std::string &hostdir, const int32_t f[HCFG_FIELDS]);
// Reads it back; fields beyond the file's end are 0. The byte count read, -1 when
// there is no file.
int hcfgread(const std::string &hostdir, int32_t f[HCFG_FIELDS]);

// ---- child processes ----
struct hproc;   // a started program; owned by the harness until the test ends

// Starts prog with args (argv[1..]) in the host directory cwd (the machine's
// drive_c when empty), with QUILLOMAT_PREFIX and QUILLOMAT_TIMESCALE of m (m may
// be null: the variables are then removed from its environment). Extra "NAME=value"
// strings in env are added. Its stdout and stderr are read into lines by threads.
// Null (and a test failure) when it can't be started.
hproc *hstart(const char *prog, const std::vector<std::string> &args, const hmach *m,
              const std::string &cwd = "", const std::vector<std::string> &env = {});

// Waits until a stdout line holding text (a substring) arrives after the last line
// matched by an earlier hwaitline of this process, or the process ends, or ms pass.
// The matched line's index (and the next wait starts after it), or -1.
int hwaitline(hproc *p, const char *text, int ms);
// The same for stderr lines (a cursor of its own).
int hwaiterr(hproc *p, const char *text, int ms);
// Number of stdout lines so far that hold text.
int hcount(hproc *p, const char *text);
// All stdout (or stderr) lines so far, each ended by '\n': for failure messages.
std::string hout(hproc *p);
std::string herr(hproc *p);
std::vector<std::string> hlines(hproc *p);

// Waits for the process to end: its exit status (0..255), 128 + signal when a
// signal ended it, or -1 when it still runs after ms. Both output readers have
// drained by the time it returns a status.
int hwaitexit(hproc *p, int ms);
// SIGKILL and reap (nothing when it has ended). Its output stays readable.
void hkill(hproc *p);
// SIGTERM, then SIGKILL after ms; its status as hwaitexit gives it.
int hstop(hproc *p, int ms);
// Host pid, for a test that signals the process itself.
int hpid(hproc *p);

// ---- cables ----
// A simulated null-modem cable between a:porta and b:portb ("com1".."com4"),
// relayed at baud with the qmcable fault options in faults (e.g. {"--drop", "0.002",
// "--seed", "7"}), running until the test ends. Waits (10 s) for "qmcable ready";
// null (and a test failure) when it doesn't come.
hproc *hserial(const hmach *a, const hmach *b, int baud,
               const std::vector<std::string> &faults = {}, const char *porta = "com1",
               const char *portb = "com1");
// A virtual parallel cable between a:porta and b:portb ("lpt1".."lpt3"), its
// directory under the test's own folder, with qmcable's options (--drop P --dup P
// --seed N). Its host directory, or "" (and a test failure).
std::string hparallel(const hmach *a, const hmach *b,
                      const std::vector<std::string> &faults = {}, const char *porta = "lpt1",
                      const char *portb = "lpt1");
// Rewrites the cable's "faults" file (one setting per line: "drop 0.05", "dupnth 3",
// "dropnth 7", "seed 9"); the ends read it again when it changes. 0 or 1.
int hparfaults(const std::string &cabledir, const std::string &text);

// ---- a port played by the test itself ----
// A raw pty pair whose slave end is the machine's port (dosdevices/port -> slave):
// the test reads and writes the line's bytes at the master. The harness keeps the
// slave open too, so the program side may close and reopen its port.
struct hpty {
    int master = -1;
    int slave = -1;
    std::string path;   // the slave's device path
};
int hptyopen(hpty *p, const hmach *m, const char *port = "com1");   // 0 or 1
// Writes all of b; 0 or 1.
int hptywrite(hpty *p, const void *b, size_t n);
// The bytes that arrive at the master until max bytes came or ms passed.
std::vector<uint8_t> hptyread(hpty *p, size_t max, int ms);
void hptyclose(hpty *p);

// ---- running this test process as a machine ----
// Points this process's platform layer at m: sets QUILLOMAT_PREFIX and
// QUILLOMAT_TIMESCALE (or removes it) and changes into m's drive_c. The caller then
// calls osinit() itself. 0 or 1.
int hbecome(const hmach *m);

// The folder of the running test under QM_BINDIR/hmach (created): for scratch files.
std::string htestdir();

// ---- host files ----
// The whole of a host file, or "<missing>" when it can't be opened.
std::string hread(const std::string &hostpath);

// The copies of a destination (a host path) that stand beside it: its unfinished
// copies (".NAME." + 16 hex digits + ".qmpart") and its kept copy (".NAME.qmpart"),
// host paths in byte order.
std::vector<std::string> hparts(const std::string &hostdest);

// The user attributes of a host file by name without "user.", the platform layer's
// own attribute entry left out unless withown. Empty when there are none.
std::map<std::string, std::string> hxattrs(const std::string &host, bool withown = false);
