// The Target loop's dispatcher: one received command, its handler, and the console
// lines the loop writes around it. Transfers of the program's own work lists stay
// off the console.
#include <cstring>

#include "blast/blast.h"
#include "common/common.h"
#include "link/xcaps.h"
#include "lists/lists.h"
#include "startup/startup.h"
#include "target/target.h"

// The number the other side sent goes to rehisnego whatever the settings are. Only with
// autoconnect at exactly 1 are the current mydel and curconnport copied into the configuration and
// saved; otherwise the saved one stays as it was.
static void renegores(const Packet *pk)
{
    rehisnego(get16(pk->data));
    if (myconfig.autoconnect == 1) {
        myconfig.remdel = mydel;
        myconfig.connport = curconnport;
        setconfig();
    }
}

// A base too long for its buffer is not cut (a cut base names another directory):
// the base is cleared and the command refused.
static int takebase(char *base, const char *path)
{
    // A path of exactly BASELEN characters is refused too, because its closing NUL needs a byte. A
    // return of 1 means the refusal has already been sent, so the caller must not reply again.
    if (strlen(path) >= BASELEN) {
        base[0] = 0;
        reempty(RE_FAIL, 0);
        return 1;
    }
    strcpy(base, path);
    return 0;
}

// The line of a file the Target receives or hands out; its work lists go unsaid.
static void say(const char *text, const char *path)
{
    if (!chknodisp(path))
        sayheld(text, path);
}

// The file-open commands of a fetch, after their handler: the first chunk is loaded.
static void startfetch(const char *text, const char *path)
{
    // The file's record has been answered by now. The chunk is loaded here so that the first
    // LO_RCVFILEPKT finds its pieces ready for getabuf. A handler that answered RE_FAIL may also
    // lead here, with sendfile null.
    say(text, path);
    fillabuf();
}

// Strips path in place and opens the copy through rercvfile; a nonzero result ends the matter
// here. With blast set, control stays in rercvblast until the file ends or is let go. Without it,
// control returns to the loop, and the pieces come in as LO_SENDFILEPKT, LO_SENDENDBUF and
// LO_SENDENDFILE.
static void servesend(char *path, int blast)
{
    stripcr(path);
    if (rercvfile(path) != 0)
        return;
    say("Receiving file ", path);
    if (blast)
        rercvblast();
}

int reanytime(Packet *pk)
{
    char *data = (char *)pk->data;
    switch (pk->cmd & 0xFF) {
    case LO_CD:
        recd(data);
        saypathinfo("New current directory is ", locwpath);
        return 1;
    case LO_DIRLIST:
        redirlist();
        return 1;
    case LO_DRIVE:
        redrive(data);
        return 1;
    case LO_DELFILE:
        redelfile(data);
        saypathinfo("Deleting file ", data);
        return 1;
    case LO_SENDEASTART:
        reeastart(pk);
        return 1;
    case LO_SENDEADATA:
        reeadata(pk);
        return 1;
    case LO_MKDIR:
        takepath(curfilepath, CURPATH, data);
        remkdir(data);
        return 1;
    case LO_RMDIR:
        saypathinfo("Removing directory ", data);
        rermdir(data);
        return 1;
    case LO_CWD:
        recwd();
        saypathinfo("Current directory is ", locwpath);
        return 1;
    case LO_RCVEASTART:
        resendeastart(data);
        return 1;
    case LO_RCVEADATA:
        resendeadata();
        return 1;
    default:
        return 0;
    }
}

int dispatch(Packet *pk)
{
    char *data = (char *)pk->data;
    switch (pk->cmd & 0xFF) {
    case LO_RCVFILETEST:
        resendfiledata();
        logit(0, "testplot");
        return LOOP_GOON;
    case LO_RCVFILESTART:
        resendfilestart(data);
        stripcr(data);
        takepath(curfilepath, CURPATH, data);
        startfetch("Sending file ", data);
        return LOOP_GOON;
    case LO_RCVFILEPKT:
        if (resendfiledata() == CHUNK_LAST) {
            int hidden = chknodisp(curfilepath);
            if (!hidden)
                plotdot();
            if (fillabuf() == CHUNK_EOF && !hidden)
                plotdone("Send file DONE");
        }
        return LOOP_GOON;
    case LO_SENDFILESTART:
        takepath(curfilepath, CURPATH, data);
        servesend(data, 1);
        return LOOP_GOON;
    case LO_SENDFILEPKT:
        rercvfilepkt(pk);
        return LOOP_GOON;
    case LO_QUIT:
        rcvfinish(1);
        resendonly("", PK_ACK);
        return LOOP_QUIT;
    case LO_SENDEXIT:
        // The program ends with the loop: a file still arriving is dropped, as at
        // LO_QUIT, so its unfinished copy doesn't stay beside the old one.
        rcvfinish(1);
        return LOOP_END;
    case LO_RCVFILEEND:
        resendfileend();
        if (!chknodisp(data))
            plotdone("Send file DONE");
        return LOOP_GOON;
    case LO_DISCONNECT:
        logit(0, "Disconnecting current connection");
        rcvfinish(1);
        return LOOP_END;
    case LO_CONNECT:
    case RE_CONNECT:
        return LOOP_GOON;
    case LO_RCVARCHSTART:
        stripcr(data);
        takepath(curfilepath, CURPATH, data);
        if (resendarchivestart(data) == 0)
            startfetch("Sending archived file ", data);
        return LOOP_GOON;
    case LO_GETREMDATE:
        regetfiledate(data);
        return LOOP_GOON;
    case LO_RCVNEWERSTART:
        if (pk->datalen >= 12) {
            stripcr(data + 12);
            takepath(curfilepath, CURPATH, data + 12);
        }
        if (resendnewerstart(pk) == 0)
            startfetch("Sending newer file ", data + 12);
        return LOOP_GOON;
    case LO_SENDXDATE:
        resetfiledate(pk);
        return LOOP_GOON;
    case LO_SENDTEST:
        sendtest("remote sending junk and stuff");
        return LOOP_GOON;
    case LO_CHKCRC:
        chkremcrc(pk);
        return LOOP_GOON;
    case LO_SENDCRC:
        sendremcrc(pk);
        return LOOP_GOON;
    case LO_CHKEACRC:
        chkremeacrc(pk);
        return LOOP_GOON;
    case LO_SENDEACRC:
        sendremeacrc(pk);
        return LOOP_GOON;
    case LO_FAILEACRC:
        refaileacrc();
        return LOOP_GOON;
    case LO_FAILCRC:
        refailcrc();
        return LOOP_GOON;
    case LO_ACKSENDFILESTART:
        nbsub = 2;
        takepath(curfilepath, CURPATH, data);
        servesend(data, 0);
        return LOOP_GOON;
    case LO_SENDENDBUF:
        rercvfileendbuf(pk);
        return LOOP_GOON;
    case LO_SENDENDFILE:
        rercvfileendfile(pk);
        return LOOP_GOON;
    case LO_SHOWAB:
        reshowab(pk);
        return LOOP_GOON;
    case LO_BOTHSLEEP:
        redobothsleep(pk);
        return LOOP_GOON;
    case LO_GOBLAST:
        regoblast();
        return LOOP_GOON;
    case LO_GETREMBASE:
        resendbasedir();
        return LOOP_GOON;
    case LO_SENDREMBASE:
        if (takebase(currebase, data) == 0)
            regetremcurs();
        return LOOP_GOON;
    case LO_SENDLOCBASE:
        if (takebase(curlobase, data) == 0)
            regetloccurs();
        return LOOP_GOON;
    case LO_SENDREMDLIST:
        initxfer();
        restartdircurse();
        return LOOP_GOON;
    case LO_NEGORES:
        renegores(pk);
        return LOOP_GOON;
    case LO_GETREMFILESIZES:
        resendmultsizes();
        return LOOP_GOON;
    case LO_SENDREMPARMS:
        rercvparms(pk);
        return LOOP_GOON;
    case LO_SENDEND:
        rercvblastend(pk);
        return LOOP_GOON;
    case LO_CLEARTEMPS:
        recleartemps();
        return LOOP_GOON;
    case LO_MKZEROFILE:
        // Not stripped: the name is used exactly as received.
        if (strlen(data) >= CURPATH) {
            reempty(RE_FAIL, 0);
            return LOOP_GOON;
        }
        strcpy(curfilepath, data);
        doazeroremfile(curfilepath);
        return LOOP_GOON;
    case LO_GETFILESIZE:
        takepath(curfilepath, CURPATH, data);
        doaremfilesize(curfilepath);
        return LOOP_GOON;
    case LO_GETATTR:
        takepath(curfilepath, CURPATH, data);
        sendfileattr(curfilepath);
        return LOOP_GOON;
    case LO_SETATTR:
        if (pk->datalen < 4 || takepath(curfilepath, CURPATH, data + 4) != 0) {
            reempty(PK_ACK, 0);
            return LOOP_GOON;
        }
        remupdfileattr(curfilepath, get32(pk->data));
        return LOOP_GOON;
    default:
        // Ours only, and only once the exchange agreed on fast mode.
        if ((pk->cmd & 0xFF) == LO_FASTFILE && xhas(XF_FAST)) {
            refastfile(pk);
            return 1;
        }
        if ((pk->cmd & 0xFF) == LO_TREE && xhas(XF_TREE)) {
            retree(pk);
            return LOOP_GOON;
        }
        if (reresume(pk) == 0 && reanytime(pk) == 0)
            plotnott("Received unknown command");
        return LOOP_GOON;
    }
}
