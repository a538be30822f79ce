// Extended attributes of the Source's files: split into the attribute stream file
// TEMP.EAS by eautil, carried over the link as opaque bytes, and joined to the copy on
// the receiving system.
#include <cctype>
#include <cstring>

#include "lists/lists.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

FILE *eastream;

// ---- exchanges ----

int losendeastart(const char *rem)
{
    Packet pk;
    int rc = loxchgpath(&pk, LO_SENDEASTART, 1, rem);
    return rc == PK_ACK ? 0 : rc;
}

int losendeadata(const uint8_t *block, int len)
{
    Packet pk;
    int rc = loxchg(&pk, LO_SENDEADATA, 0, block, len);
    return rc == PK_ACK ? 0 : rc;
}

int losendeaend()
{
    Packet pk;
    int rc = loxchg(&pk, LO_SENDEADATA, 1, nullptr, 0);
    return rc == PK_ACK ? 0 : rc;
}

int lorcveastart(const char *rem)
{
    Packet pk;
    int rc = loxchgpath(&pk, LO_RCVEASTART, 1, rem);
    return rc == PK_ACK ? 0 : rc;
}

int lorcveadata()
{
    Packet pk;
    int rc = loxchgpath(&pk, LO_RCVEADATA, 1, "");
    if (rc != PK_ACK)
        return rc;
    if (pk.parm == 0)
        return EA_END;
    if (pk.datalen > 0) {
        if (!eastream || fwrite(pk.data, 1, pk.datalen, eastream) != (size_t)pk.datalen)
            return EA_WRITEFAIL;
    }
    return 0;
}

// ---- the transfer thread's steps ----

// "text" + path + "\n", at levels 1 and 2, and the entry line for a retry.
static void eafailed(const char *text, const char *path, const char *tail)
{
    char msg[DLINE + 64];
    snprintf(msg, sizeof msg, "%s%s%s", text, path, tail);
    logit(1, msg);
    logit(2, msg);
    if (doitcom.line[0])
        logit(3, doitcom.line);
}

// Both names, each shortened where its machine's FAT drive needs it.
static void eanames(const char *loc, const char *rem, char *l, char *r)
{
    snprintf(l, DLOCNAME, "%s", loc);
    snprintf(r, DREMNAME, "%s", rem);
    chkfathpfs(l, 1);
    chkfathpfs(r, 2);
}

// A user file whose attributes did not arrive is not whole on the Target: it counts
// as failed, like one whose attributes could not be fetched.
static void sendfailed(const char *path)
{
    eafailed("Send EAs failed for file ", path, "\n");
    if (dononfile == 1)
        xfer_pr.errcnt++;
}

int tstripsendeas(const char *loc, const char *rem)
{
    if (remmachinetype == MACHINE_OLD)
        return 1;
    char l[DLOCNAME], r[DREMNAME], stream[PATHBUF];
    eanames(loc, rem, l, r);
    earexx(l);
    basefile(stream, sizeof stream, EASTREAM);
    eastream = osfown(stream, "rb");
    if (!eastream)
        return 1;
    if (losendeastart(r) != 0) {
        sendfailed(l);
    } else {
        uint8_t block[EASENDBLOCK];
        for (;;) {
            size_t n = fread(block, 1, sizeof block, eastream);
            if (n == 0) {
                if (losendeaend() != 0)
                    sendfailed(l);
                break;
            }
            if (losendeadata(block, (int)n) != 0) {
                sendfailed(l);
                break;
            }
        }
    }
    fclose(eastream);
    eastream = nullptr;
    return 0;
}

// The file's data arrived intact before its attributes were asked for, so a failed
// attribute fetch leaves the copy in place and counts the file as failed.
static void rcvfailed()
{
    if (dononfile == 1)
        xfer_pr.errcnt++;
}

int trcvemeas(const char *loc, const char *rem)
{
    if (remmachinetype == MACHINE_OLD)
        return 1;
    char l[DLOCNAME], r[DREMNAME], stream[PATHBUF];
    eanames(loc, rem, l, r);
    basefile(stream, sizeof stream, EASTREAM);
    eastream = osfown(stream, "wb");
    if (!eastream)
        return 1;
    if (lorcveastart(r) != 0) {
        fclose(eastream);
        eastream = nullptr;
        char msg[DLINE + 64];
        snprintf(msg, sizeof msg, "No EAs for received file %s\n", l);
        logit(1, msg);
        rcvfailed();
        return 1;
    }
    for (;;) {
        peerpause(EAASK_MS);
        int rc = lorcveadata();
        if (rc == 0)
            continue;
        int bad = fclose(eastream) != 0;
        eastream = nullptr;
        if (rc == EA_END && !bad) {
            combeas(l, stream);
            return 0;
        }
        eafailed("Receive EAs ", l, " failed\n");
        rcvfailed();
        return 1;
    }
}
