// The command line: the copies of the arguments, their grammar and the usage text.
// Every refusal prints the usage text and ends the program with EXIT_USAGE; nothing
// has been opened by then.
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
    // What the parse had reached: for a developer, so off the console.
    fflush(stdout);
    fprintf(stderr, "mode %d lpt %d com %d partition %s speedflag %d\n", curmode, selectedlpt,
            selectedcom, xpartition, speedflag);
    fprintf(stderr, "xredo %d xfulldrive %d xbatchfile %d xtdrive %s\n", xredo, xfulldrive,
            xbatchfile, xtpartition);
}

void helpversion(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            usagetext(argv[0]);
            plotf("\n--help or -h shows this text, --version or -V the version; "
                  "the manual page quillomat(1) tells the rest.\n");
            exit(0);
        }
        if (strcmp(argv[i], "--version") == 0 || strcmp(argv[i], "-V") == 0) {
            plotf("quillomat %s\n", qmversion());
            exit(0);
        }
    }
}

// The usage text, then the line that says what was wrong (none when after is NULL).
static void refuse(const char *after)
{
    doargerror(xargv1);
    if (after)
        plotf("%s\n", after);
    exit(EXIT_USAGE);
}

// The usage text, then the name that was looked for; a drive letter followed by no
// backslash is what a shell leaves of an unquoted C:\DIR\FILE.
[[noreturn]] static void batchnotfound()
{
    doargerror(xargv1);
    plotf("\nBatch file was not found: %s\n", batchfilename);
    if (batchfilename[1] == ':' && !strchr(batchfilename, '\\'))
        plotf("A shell takes away unquoted backslashes: quote the name ('C:\\DIR\\JOB.QMB') "
              "or give its Linux path\n");
    exit(EXIT_USAGE);
}

// The line that says what was wrong, then the usage text.
static void refuseafter(const char *before)
{
    plotf("%s\n", before);
    refuse(nullptr);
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
            char msg[80];
            snprintf(msg, sizeof msg, "Argument too long: at most %d characters", most);
            refuse(msg);
        }
    }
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
            refuse(nullptr);
        return;
    }
    if (strncmp(xargv3, "COM", 3) != 0)
        refuse(nullptr);
    selectedcom = xargv3[3] - '0';
    if (selectedcom < 1 || selectedcom > 4)
        refuse(nullptr);
    if (n != 3)
        refuse(nullptr);
    // The Target wants the exact word; the Source accepts HIGH and the like.
    upcase(xargv4);
    if (strcmp(xargv4, "HI") == 0)
        speedflag = 2;
    else if (strcmp(xargv4, "MED") == 0)
        speedflag = 3;
    else if (strcmp(xargv4, "LOW") == 0)
        speedflag = 1;
    else
        refuse(nullptr);
}

// A shell user types a Linux path: one holding a '/', or naming a host file, is
// mapped through the drive map to the OS/2 path of the same file. X:... is always an
// OS/2 path, and so is a name no host file has (the shell may have eaten its
// backslashes, which batchnotfound points out).
static void takebatchpath()
{
    if (isalpha((unsigned char)batchfilename[0]) && batchfilename[1] == ':')
        return;
    char os2[BATCHBUF];
    int rc = osfromhost(batchfilename, os2, sizeof os2);
    if (rc == ERROR_FILE_NOT_FOUND && !strchr(batchfilename, '/'))
        return;
    if (rc == ERROR_FILE_NOT_FOUND)
        batchnotfound();
    if (rc != NO_ERROR) {
        plotf("Batch file %s is on no drive of machine %s; start it from a mapped drive "
              "or map its folder as one\n", batchfilename, osprefix());
        exit(EXIT_USAGE);
    }
    strcpy(batchfilename, os2);
}

static void sourcejob()
{
    // The job argument is taken as typed: only a lower-case r asks for a retry, so
    // that R can still be a batch file's name.
    if (strcmp(xargv3, "r") == 0) {
        xredo = 0;
        strcpy(xpartition, "C");
        strcpy(xtpartition, "C");
        batchfilename[0] = 0;
        plotf("Retrying previously aborted transfer\n");
        return;
    }
    if (strlen(xargv3) == 2 && xargv3[1] == ':') {
        xfulldrive = 0;
        xpartition[0] = (char)toupper((unsigned char)xargv3[0]);
        xpartition[1] = 0;
        strcpy(xtpartition, xpartition);
        batchfilename[0] = 0;
        return;
    }
    // batchfilename already holds the argument whole (copyargs).
    takebatchpath();
    FILE *f = osfopen(batchfilename, "rb");
    if (!f)
        batchnotfound();
    fclose(f);
    xbatchfile = 0;
    strcpy(xpartition, "C");
    strcpy(xtpartition, "C");
}

static void sourceparms(int n)
{
    sourcejob();
    upcase(xargv4);
    if (n == 3 && strncmp(xargv4, "LPT", 3) == 0) {
        if (takelpt(xargv4))
            refuse(nullptr);
        return;
    }
    if (n < 4)
        refuse("error 1");
    if (strncmp(xargv4, "COM", 3) != 0)
        refuse("error 3");
    selectedcom = xargv4[3] - '0';
    if (selectedcom < 1 || selectedcom > 4)
        refuse("error 2");
    upcase(xargv5);
    if (strncmp(xargv5, "HI", 2) == 0)
        speedflag = 2;
    else if (strncmp(xargv5, "MED", 3) == 0)
        speedflag = 3;
    else if (strncmp(xargv5, "LOW", 3) == 0)
        speedflag = 1;
    else
        refuse("error 4");
}

int getllinparms()
{
    int n = xargc - 1;
    if (n > 4)
        refuseafter("Too many parameters\n");
    if (n < 1)
        refuseafter("Too few parameters\n");
    checklengths(n);
    upcase(xargv2);
    if (xargv2[0] == 'S')
        curmode = MODE_SOURCE;
    else if (xargv2[0] == 'T')
        curmode = MODE_TARGET;
    else
        refuseafter("Source/Target parm error\n");
    if ((curmode == MODE_TARGET && n > 3) || (curmode == MODE_SOURCE && n < 3))
        refuse(nullptr);
    if (curmode == MODE_TARGET)
        targetparms(n);
    else
        sourceparms(n);
    return 0;
}
