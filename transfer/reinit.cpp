// Group preparation: from the group file to the merged work list LOCREM.LST, with
// the directories both sides need and the counts of both sides.
#include <cstring>

#include "link/xcaps.h"
#include "lists/lists.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

enum {
    LOBASECOL = 15,   // length of "#Local_BaseDir "
    REBASECOL = 16,   // length of "#Remote_BaseDir "
    HEADERLINES = 3,
};

// The record is one Packet of 776 bytes, which on a noisy serial line hardly ever
// arrives whole; a Target of ours takes it in pieces, each acknowledged on its own.
int sendremparms()
{
    uint8_t b[TSP_BYTES];
    tspencode(&tsendparms, b);
    Packet pk;
    if (!xhas(XF_PARMPIECES)) {
        int rc = loxchg(&pk, LO_SENDREMPARMS, 0, b, TSP_BYTES);
        return rc == PK_ACK ? 0 : rc;
    }
    for (int off = 0; off < TSP_BYTES; off += PARMPIECE) {
        int n = TSP_BYTES - off < PARMPIECE ? TSP_BYTES - off : PARMPIECE;
        int rc = loxchg(&pk, LO_SENDREMPARMS, off + 1, b + off, n);
        if (rc != PK_ACK)
            return rc;
    }
    return 0;
}

int getremfilesizes(xferrec *rec)
{
    Packet pk;
    int rc = loxchg(&pk, LO_GETREMFILESIZES, 0, NULL, 0);
    if (rc != PK_ACK)
        return rc;
    xferdecode(pk.data, pk.datalen, rec);
    return 0;
}

// A work list of the Target, named as the Target names it: its basedir, a backslash
// and the list's name (its hidden-name test compares exactly that).
static void remlist(char *out, int n, const char *name)
{
    snprintf(out, (size_t)n, "%s\\%s", rembasedir, name);
}

int sendremdlist()
{
    char loc[PATHBUF], rem[BASELEN + 16];
    basefile(loc, sizeof loc, LST_TEMPREM);
    remlist(rem, sizeof rem, LST_TEMPREM);
    // An empty list is not sent (tsendafile's 1), and the Target walks nothing; one
    // that did not arrive leaves the Target nothing to walk either.
    filestatus fs;
    int bad = dosquerypathinfo(loc, &fs) == NO_ERROR && fs.size > 0 && tsendafile(loc, rem) != 0;
    char text[PK_RCVBUF] = "";
    return resendcmd(text, LO_SENDREMDLIST) == PK_ACK ? bad : 1;
}

int getremdlist()
{
    char loc[PATHBUF], rem[BASELEN + 16];
    basefile(loc, sizeof loc, LST_TREMDIRS);
    remlist(rem, sizeof rem, LST_ALLDIRS);
    return trcvafile(loc, rem) != 0;
}

int getremfilelist()
{
    char loc[PATHBUF], rem[BASELEN + 16];
    basefile(loc, sizeof loc, LST_ALLREM);
    remlist(rem, sizeof rem, LST_ALLFILES);
    return trcvafile(loc, rem) != 0;
}

// One header line's text after its fixed prefix, without its line end: 0, or 1 when
// it doesn't fit (cut, it would name another directory). A group file that can't be
// read leaves the bases empty: its lists then hold nothing to do.
static int takebase(char *out, const char *line, int col)
{
    out[0] = 0;
    if ((int)strlen(line) <= col)
        return 0;
    char text[LINEBUF];
    strcpy(text, line + col);
    stripcr(text);
    if (strlen(text) >= BASELEN)
        return 1;
    strcpy(out, text);
    return 0;
}

static int readbases()
{
    char line[HEADERLINES][LINEBUF];
    memset(line, 0, sizeof line);
    FILE *f = osfown(tsendparms.listname, "rb");
    if (f) {
        for (int i = 0; i < HEADERLINES && fgets(line[i], LINEBUF, f); i++) {
        }
        fclose(f);
    }
    int bad = takebase(curlobase, line[1], LOBASECOL);
    bad |= takebase(currebase, line[2], REBASECOL);
    return bad;
}

// Past the header lines, however long they are.
static void skipheaders(FILE *f)
{
    int lines = 0, c;
    while (lines < HEADERLINES && (c = fgetc(f)) != EOF)
        if (c == '\n')
            lines++;
}

int grouptree;

// A group that goes as a tree stream keeps its own lines as the work list, marked, so
// that a retry takes up its directory lines too (their files are not listed apart).
static void treelist()
{
    char path[PATHBUF];
    basefile(path, sizeof path, LST_LOCREM);
    FILE *out = osfown(path, "wb");
    FILE *in = osfown(tsendparms.listname, "rb");
    if (out && in) {
        fputs(TREELIST_MARK "\n", out);
        copystream(in, out);
    }
    if (in)
        fclose(in);
    if (out)
        fclose(out);
}

void reinit()
{
    char path[PATHBUF];
    progressstart();
    realremoveem();
    initxfer();
    totbytesdone = 0;
    if (sendliststrm) {
        fclose(sendliststrm);
        sendliststrm = NULL;
    }
    if (readbases() != 0) {
        // Nothing of the group is prepared, so it ends at once, counted as failed.
        sayerror("Base directory too long; group not copied: ", tsendparms.listname, "");
        grpfailed++;
        t1failed++;
        return;
    }
    retryhead(curlobase, currebase);
    grouptree = treeon();
    if (grouptree) {
        treelist();
        return;
    }
    basefile(path, sizeof path, LST_TEMPDIRS);
    int bad = copyafile(path, tsendparms.listname);

    // The work lists exchanged below must travel whatever the group's copy rule is,
    // on both sides.
    int copytype = tsendparms.copytype;
    tsendparms.copytype = 0;
    sendremparms();

    bad |= splitrem();
    bad |= recursdir();
    // Directories missing, and entries the walks can't copy (the drive copy's root
    // scan counted its own before the group began).
    grpfailed += walkmissing + walkrefused;
    t1failed += walkmissing + walkrefused;
    walkrefused = 0;
    bad |= comboloc();
    xferrec mine = xfer_pr;

    locleartemps();
    logetrembase();
    mkemdirs();
    losendbase();
    int walkbad = sendremdlist();
    walkbad |= getremdlist();
    walkbad |= getremfilelist();
    // Each line refused is an entry of the group that failed, and so is, after a walk
    // that failed, each directory of which nothing was listed.
    int refused = chkremlists();
    if (walkbad)
        refused += unlisted();
    grpfailed += refused;
    t1failed += refused;
    mkemlocdirs();
    bad |= combolocrem();
    if (bad) {
        // Lists this side could not write would send or fetch some part of the group
        // in silence: none of it goes.
        sayerror("Work lists could not be written in ", basedir, "; group not copied");
        grpfailed++;
        t1failed++;
        basefile(path, sizeof path, LST_LOCREM);
        osownremove(path);
    }

    // The list transfers moved the current-file fields; the counts are the walk's.
    xfer_pr = mine;
    xfer_pr.filesleft = mine.totfiles;
    xfer_pr.bytesleft = mine.totbytes;
    xferrec theirs;
    memset(&theirs, 0, sizeof theirs);
    // Without an answer the Target's part counts as nothing: the totals then cover
    // only this side, and the group still runs.
    if (getremfilesizes(&theirs) == 0) {
        xfer_pr.totfiles += theirs.totfiles;
        xfer_pr.filesleft += theirs.totfiles;
        xfer_pr.totbytes += theirs.totbytes;
        xfer_pr.bytesleft += theirs.totbytes;
    }

    tsendparms.copytype = copytype;
    sendremparms();

    basefile(path, sizeof path, LST_LOCREM);
    sendliststrm = osfown(path, "rb");
    if (sendliststrm)
        skipheaders(sendliststrm);
}

void initall()
{
    reinit();
}
