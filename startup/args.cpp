// The command line: the switches of our own taken off it, the copies of the
// arguments, their grammar and the usage text. Every refusal says what was wrong in
// one line on standard error, then prints the usage text (and the line the original
// program printed after it) and ends the program with EXIT_USAGE; nothing has been
// opened by then.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os2/os2.h"
#include "startup/startup.h"

static const char banner[] = "Quillomat file transfer for two machines on one cable";

static char *const xargvs[5] = {xargv1, xargv2, xargv3, xargv4, xargv5};

void copyargs(int argc, char **argv)
{
    xargc = argc;
    for (int i = 0; i < 5; i++) {
        xargvs[i][0] = 0;
        xarglen[i] = 0;
        if (i >= argc)
            continue;
        size_t n = strlen(argv[i]);
        xarglen[i] = (int)n;
        snprintf(xargvs[i], ARGBUF, "%s", argv[i]);
    }
    // A batch file name may be longer than the other arguments; it is kept whole
    // here, and only when it fits.
    batchfilename[0] = 0;
    if (argc > 2 && strlen(argv[2]) < BATCHBUF)
        snprintf(batchfilename, BATCHBUF, "%s", argv[2]);
}

static void usagetext(const char *name)
{
    plotf("%s\n\n", banner);
    plotf("To use as the Source system\n");
    plotf("%s S disk/retry/file port [speed]\n", name);
    plotf("S denotes Source system\n");
    plotf("disk is the disk to be copied\n");
    plotf("r for retry is to retry a previously aborted transfer\n");
    plotf("file is a fully qualified file name built using Quillomat batch mode\n");
    plotf("port is LPT1, LPT2, LPT3, COM1, COM2, COM3, or COM4\n");
    plotf("speed (for COM only) is HI, MED, or LOW\n\n");
    plotf("HI speed is 57.2 kbps, MED is 19.2 kbps, LOW is 9.2 kbps\n\n");
    plotf("To use in the Target system\n");
    plotf("%s T port [speed]\n", name);
    plotf("T denotes Target system; port and speed are listed above.\n");
    plotf("Examples\n");
    plotf("%s S C: LPT1 (copies from C: partition using LPT1)\n", name);
    plotf("%s S D: COM2 HI (copies from D: partition using COM2)\n", name);
    plotf("%s T LPT1\n", name);
    plotf("%s S r COM4 HI (this will retry an aborted transfer)\n", name);
    plotf("%s S C:\\QUILMT\\BATCH.QMB COM4 HI (this will run the batch file listed)\n", name);
}

void doargerror(const char *name)
{
    usagetext(name);
    if (!debugdump)
        return;
    // What the parse had reached: for a developer, so off the console.
    fflush(stdout);
    fprintf(stderr, "mode %d lpt %d com %d partition %s speedflag %d\n", curmode, selectedlpt,
            selectedcom, xpartition, speedflag);
    fprintf(stderr, "xredo %d xfulldrive %d xbatchfile %d xtdrive %s\n", xredo, xfulldrive,
            xbatchfile, xtpartition);
}

// The forms a newcomer wants first, then the original usage text and our switches.
static void helptext(const char *name)
{
    plotf("%s\n\n", banner);
    plotf("Copy one folder or file to the same place on the Target (a Linux path, or a\n"
          "drive path in quotes), or fetch one from it:\n");
    plotf("  %s S ~/.quillomat/drive_c/SITE COM1 HI\n", name);
    plotf("  %s S 'C:\\SITE' --to 'D:\\BACKUP' COM1 HI    (arrives as D:\\BACKUP\\SITE)\n", name);
    plotf("  %s S --from 'C:\\SITE' ~/.quillomat/drive_c/GOT COM1 HI\n", name);
    plotf("and on the other machine, first:\n");
    plotf("  %s T COM1 HI\n\n", name);
    usagetext(name);
    plotf("\nSwitches, anywhere on the command line:\n"
          "  --to REMOTE        where a folder or file named as the job arrives\n"
          "  --from REMOTE      fetch REMOTE into the folder or file named as the job\n"
          "  -q                 only failures and the summary on the console\n"
          "  --debug            the state of the command line's parse on standard error\n"
          "  --help, -h         this text; --version, -V the version\n"
          "The manual page quillomat(1) tells the rest.\n");
}

static int helpword(const char *a, int first)
{
    static const char *const words[] = {"--help", "-h", "-help", "-?", "/?"};
    for (const char *w : words)
        if (strcmp(a, w) == 0)
            return 1;
    // A bare word only in the mode's place: elsewhere it may be a file's name.
    return first && samename(a, "help");
}

void helpversion(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (helpword(argv[i], i == 1)) {
            helptext(argv[0]);
            exit(0);
        }
        if (strcmp(argv[i], "--version") == 0 || strcmp(argv[i], "-V") == 0 ||
            strcmp(argv[i], "-v") == 0) {
            plotf("quillomat %s\n", qmversion());
            exit(0);
        }
    }
}

[[noreturn]] void argfail(const char *plain, const char *after)
{
    // The plain line first, where a script's log of standard error shows it.
    fflush(stdout);
    if (plain)
        fprintf(stderr, "quillomat: %s\n", plain);
    fflush(stderr);
    doargerror(xargv1);
    if (after)
        plotf("%s\n", after);
    fflush(stdout);
    exit(EXIT_USAGE);
}

// The line the original program printed before the usage text, then the usage text.
[[noreturn]] static void failbefore(const char *plain, const char *before)
{
    fflush(stdout);
    fprintf(stderr, "quillomat: %s\n", plain);
    fflush(stderr);
    plotf("%s\n", before);
    argfail(nullptr, nullptr);
}

int takeoptions(int argc, char **argv, char **out)
{
    snprintf(xargv1, ARGBUF, "%s", argc > 0 ? argv[0] : "quillomat");
    int n = 0;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        if (i > 0 && strcmp(a, "-q") == 0) {
            quiet = 1;
            continue;
        }
        if (i > 0 && strcmp(a, "--debug") == 0) {
            debugdump = 1;
            continue;
        }
        int to = strcmp(a, "--to") == 0, from = strcmp(a, "--from") == 0;
        if (i > 0 && (to || from)) {
            if (i + 1 >= argc)
                argfail(to ? "--to needs the place on the Target: --to 'D:\\BACKUP'"
                           : "--from needs the place on the Target: --from 'C:\\SITE'",
                        nullptr);
            if (xoneremote[0] || strlen(argv[i + 1]) >= sizeof xoneremote)
                argfail(xoneremote[0] ? "give one --to or --from" : "the path after --to or --from is too long",
                        nullptr);
            snprintf(xoneremote, sizeof xoneremote, "%s", argv[i + 1]);
            xonejob = to ? ONE_SEND : ONE_FETCH;
            i++;
            continue;
        }
        out[n++] = argv[i];
    }
    out[n] = nullptr;
    return n;
}

static void upcase(char *s)
{
    for (; *s; s++)
        *s = (char)toupper((unsigned char)*s);
}

// An argument that did not fit its buffer is refused whole: a cut port or file name
// would name something the user did not type.
static void checklengths(int n)
{
    int source = toupper((unsigned char)xargv2[0]) == 'S';
    for (int i = 1; i <= n && i < 5; i++) {
        int most = (i == 2 && source) ? BATCHBUF - 1 : ARGBUF - 1;
        if (xarglen[i] > most) {
            char msg[80], plain[80];
            snprintf(msg, sizeof msg, "Argument too long: at most %d characters", most);
            snprintf(plain, sizeof plain, "argument %d is longer than %d characters", i, most);
            argfail(plain, msg);
        }
    }
}

// The words for a port the grammar refused (port as typed, upper-cased).
[[noreturn]] static void badport(const char *port, const char *after)
{
    char plain[ARGBUF + 80];
    snprintf(plain, sizeof plain, "%.40s is not a port: use COM1-COM4 or LPT1-LPT3", port);
    argfail(plain, after);
}

[[noreturn]] static void needspeed(const char *port, const char *after)
{
    char plain[ARGBUF + 80];
    snprintf(plain, sizeof plain, "%.40s needs a speed after it: HI, MED or LOW", port);
    argfail(plain, after);
}

[[noreturn]] static void badspeed(const char *speed, const char *after, int target)
{
    char plain[ARGBUF + 80];
    snprintf(plain, sizeof plain, "%.40s is not a speed%s: use HI, MED or LOW", speed,
             target ? " the Target takes" : "");
    argfail(plain, after);
}

// LPTn: only the fourth character counts (LPT2X is LPT2). 0 when it names LPT1-3.
static int takelpt(const char *port)
{
    selectedlpt = port[3] - '0';
    return selectedlpt >= 1 && selectedlpt <= 3 ? 0 : 1;
}

static void targetparms(int n)
{
    upcase(xargv3);
    if (strncmp(xargv3, "LPT", 3) == 0) {
        // A speed given with an LPT port is ignored.
        if (takelpt(xargv3))
            badport(xargv3, nullptr);
        return;
    }
    if (strncmp(xargv3, "COM", 3) != 0)
        badport(xargv3, nullptr);
    selectedcom = xargv3[3] - '0';
    if (selectedcom < 1 || selectedcom > 4)
        badport(xargv3, nullptr);
    if (n != 3)
        needspeed(xargv3, nullptr);
    // The Target wants the exact word; the Source accepts HIGH and the like.
    upcase(xargv4);
    if (strcmp(xargv4, "HI") == 0)
        speedflag = 2;
    else if (strcmp(xargv4, "MED") == 0)
        speedflag = 3;
    else if (strcmp(xargv4, "LOW") == 0)
        speedflag = 1;
    else
        badspeed(xargv4, nullptr, 1);
}

static void sourceparms(int n)
{
    sourcejob();
    upcase(xargv4);
    if (n == 3 && strncmp(xargv4, "LPT", 3) == 0) {
        if (takelpt(xargv4))
            badport(xargv4, nullptr);
        return;
    }
    if (n < 4) {
        if (strncmp(xargv4, "COM", 3) == 0)
            needspeed(xargv4, "error 1");
        badport(xargv4, "error 1");
    }
    if (strncmp(xargv4, "COM", 3) != 0) {
        if (strncmp(xargv4, "LPT", 3) == 0)
            argfail("an LPT port takes no speed: leave the speed out", "error 3");
        badport(xargv4, "error 3");
    }
    selectedcom = xargv4[3] - '0';
    if (selectedcom < 1 || selectedcom > 4)
        badport(xargv4, "error 2");
    upcase(xargv5);
    if (strncmp(xargv5, "HI", 2) == 0)
        speedflag = 2;
    else if (strncmp(xargv5, "MED", 3) == 0)
        speedflag = 3;
    else if (strncmp(xargv5, "LOW", 3) == 0)
        speedflag = 1;
    else
        badspeed(xargv5, "error 4", 0);
}

int getllinparms()
{
    int n = xargc - 1;
    if (n > 4)
        failbefore("too many arguments: quillomat S JOB PORT [SPEED] or quillomat T PORT [SPEED]",
                   "Too many parameters\n");
    if (n < 1)
        failbefore("say S (Source) with a job and a port, or T (Target) with a port; "
                   "quillomat --help shows how",
                   "Too few parameters\n");
    checklengths(n);
    upcase(xargv2);
    if (xargv2[0] == 'S')
        curmode = MODE_SOURCE;
    else if (xargv2[0] == 'T')
        curmode = MODE_TARGET;
    else
        failbefore("the first argument is S (Source) or T (Target)", "Source/Target parm error\n");
    if (curmode == MODE_TARGET && xonejob != ONE_NONE)
        argfail("--to and --from belong to the Source's job", nullptr);
    if (curmode == MODE_TARGET && n > 3)
        argfail("the Target takes a port and a speed only: quillomat T PORT [SPEED]", nullptr);
    if (curmode == MODE_SOURCE && n < 3)
        argfail("the Source needs a job and a port: quillomat S JOB PORT [SPEED]", nullptr);
    if (curmode == MODE_TARGET)
        targetparms(n);
    else
        sourceparms(n);
    return 0;
}
