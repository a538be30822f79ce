// quillomat: one program for both ends of the cable. The Source prepares a job,
// connects and drives the transfer; the Target serves the Source's commands until
// it is stopped. main only follows the start-up sequence of each; the work is done
// by the folders it calls.
#include <cstdio>
#include <cstdlib>

#include "jobs/jobs.h"
#include "link/link.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"
#include "target/target.h"
#include "transfer/transfer.h"

enum {
    POPUPS_OFF = 2,          // doserror flag: no hard-error or exception pop-ups
    STOPPOLL_MS = 100,       // how often a waiting main looks for a stop signal
    ARGMAX = 16,             // arguments looked at: the grammar takes 4, the switches 4 more
};

// The port chosen, by its name ("COM1", "LPT2").
static const char *portname()
{
    static char name[8];
    snprintf(name, sizeof name, selectedlpt ? "LPT%d" : "COM%d", selectedlpt ? selectedlpt : selectedcom);
    return name;
}

// The machine (prefix) and the current drive and directory. A current directory on
// no drive would leave every relative name pointing at some other drive's root.
static void startmachine()
{
    int rc = osinit();
    if (rc == ERROR_PATH_NOT_FOUND) {
        plotf("The current directory is on no drive of machine %s; map one with: "
              "ln -s /host/dir %s/dosdevices/d:\n", osprefix(), osprefix());
        if (*osdriveroot(3))
            plotf("or start in drive C: with: cd %s\n", osdriveroot(3));
        exit(EXIT_NODRIVE);
    }
    if (rc != NO_ERROR)
        exit(EXIT_NODRIVE);   // the layer has said why on standard error
}

// basedir, the home of the configuration, the logs and the work lists.
static void startenv()
{
    if (getmyenv() != 0) {
        plotf("The current directory can't be read or is too long for a base directory\n");
        exit(EXIT_NODRIVE);
    }
    initstats();
}

// One copy per machine: two would share QUILLMAT.CFG, the logs and the work lists.
static void singleinstance()
{
    static hsem dup;   // held until the process ends
    if (doscreatemutexsem("\\sem32\\duptest2", &dup, 0) != NO_ERROR) {
        plotf("Quillomat is already running; only one instance is allowed\n\n");
        exit(EXIT_RUNNING);
    }
}

// Exactly one job kind was chosen on the command line; it becomes a queued group.
// RETRY.QMB is opened (and so emptied) only then: the job may be RETRY.QMB itself.
static void preparejob()
{
    if (xredo == 0)
        getxredo();
    if (xfulldrive == 0)
        getxpartition();
    if (xbatchfile == 0)
        doabatchfile();
    if (xonejob != ONE_NONE)
        getxone();
    openretry();
}

// Without the connect thread nobody would ever clear negoended.
static void startconnect(int code)
{
    if (thrgencmd(code) != 0) {
        plotf("The connection could not be started\n");
        exit(EXIT_PORT);
    }
}

// The connect thread's own steps (the parallel calibration included, done before
// it starts) set the pace; main only waits for it to say it is done.
static void waitnego()
{
    while (negoended == 1)
        if (doswaiteventsem(hevnego, STOPPOLL_MS) != NO_ERROR && osstopsig() != 0)
            endstopped();
}

static void waitdone()
{
    unsigned long posted = 0;
    dosqueryeventsem(t1isdone, &posted);
    if (posted != 0)
        return;
    while (doswaiteventsem(t1isdone, STOPPOLL_MS) != NO_ERROR) {
        if (osstopsig() != 0)
            endstopped();
        progressidle();   // a resized terminal gets the line at its new width
    }
}

static void runsource()
{
    getconfig();              // configuration and logs
    getlocstartdir();         // the current directory again
    preparejob();             // retry, partition copy or batch file
    doserror(POPUPS_OFF);     // pop-ups off again
    negoended = 1;            // the connect thread is about to run
    doscreateeventsem(nullptr, &hevnego, 0);   // and posts this when it is done
    initt1send();             // the transfer engine's named semaphores
    int code = getportcode(); // 1-3 LPT, 4-7 COM
    if (code <= 3)
        plotinfo("Negotiating Speed...\n\n");
    startconnect(code);       // thrgencmd: opens the port, starts the connect thread
    waitnego();               // until the connect thread has negotiated
    startt1();                // the transfer and feeder threads
    waitdone();               // until the group is done
}

static void runtarget(int code)
{
    static const char *const comname[4] = {"COM1", "COM2", "COM3", "COM4"};
    initrem();                // configuration and logs
    if (code <= 3) {
        // The open has said what failed; a Target that can't receive has no loop.
        if (initremlpt(lptaddr[code - 1]) != 0)
            exit(portexit(portname()));
    } else if (initremcom(comname[code - 4]) != 0) {
        plotf("%s Open Error\n", comname[code - 4]);
        saycomwhy(comname[code - 4]);
        exit(portexit(comname[code - 4]));
    }
    connected = 1;
    reparse();                // serves the Source until an ending command
}

static void closelink()
{
    if (txmeth == TX_COM)
        closecom();
    else if (txmeth == TX_PAR)
        closepar();
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);   // each console line reaches a pipe at once
    helpversion(argc, argv);               // --help, --version: no machine needed
    startmachine();                        // the prefix, its drives, the current directory
    osstopsignals();                       // SIGINT, SIGTERM, SIGHUP end the run cleanly
    doserror(POPUPS_OFF);                  // no hard-error pop-ups
    static char *args[ARGMAX + 1];
    if (argc > ARGMAX)
        argc = ARGMAX;                     // more than the grammar takes: refused anyway
    argc = takeoptions(argc, argv, args);  // -q, --debug, --to, --from
    copyargs(argc, args);                  // the fixed argument buffers
    getllinparms();                        // mode, job, port and speed, or the usage text
    if (!quiet)
        fprintf(stderr, "quillomat %s\n", qmversion());   // which program a log came from
    plotinfo("Connecting %s\n", portname()); // the port, where the original said LPTX
    connected = 1;                         // not connected yet
    startenv();                            // basedir
    singleinstance();                      // one copy per machine
    if (curmode == MODE_SOURCE)
        runsource();                       // Source: job, connection, transfer
    int code = getportcode();              // again, for both modes
    if (curmode == MODE_TARGET)
        runtarget(code);                   // Target: port, command loop
    closelink();                           // the port of either kind; a serial close
                                           // waits until the last bytes have left
    // The Source's transfer and feeder threads still wait on their semaphores; the
    // platform keeps those for the whole process, so the exit is not held up.
    if (curmode == MODE_TARGET && osstopsig() != 0)
        return STOP_STATUS_BASE + osstopsig();   // the Target let its operation go first
    return curmode == MODE_SOURCE && t1failed != 0 ? EXIT_FAILED : 0;
}
