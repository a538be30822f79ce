// The Target's half of the attribute streams: an arriving stream is written to
// TEMP.EAS and joined to its file, and a file's attributes are split into TEMP.EAS and
// handed out block by block. The join (combeas) serves the Source's fetch as well.
//
// Both streams here have handles of their own rather than the loop's strm1 and
// sendfile: the Source may send attributes while a blast receive is paused, and the
// destination file of that blast is still open in strm1.
#include <cstring>

#include "common/common.h"
#include "startup/startup.h"
#include "target/target.h"

FILE *earcvstrm;
FILE *easendstrm;

int rercveas(const char *stream)
{
    if (earcvstrm)
        fclose(earcvstrm);
    earcvstrm = osfown(stream, "w+b");
    resendonly("", earcvstrm ? PK_ACK : RE_DIRREC);
    return earcvstrm ? 0 : 1;
}

int reeastart(const Packet *pk)
{
    char stream[PATHBUF];
    basefile(stream, sizeof stream, EASTREAM);
    // A name cut to fit curfilepath could name another file, whose attributes the
    // join would then replace; the program's own files get none from the link.
    int bad = pk->datalen < 0 || pk->datalen >= CURPATH;
    if (!bad) {
        memcpy(curfilepath, pk->data, pk->datalen);
        curfilepath[pk->datalen] = 0;
        stripcr(curfilepath);
        bad = refuselive(curfilepath);
    }
    if (bad) {
        curfilepath[0] = 0;
        if (earcvstrm)
            fclose(earcvstrm);
        earcvstrm = nullptr;
        resendonly("", RE_DIRREC);
        return 1;
    }
    return rercveas(stream);
}

int reeadata(const Packet *pk)
{
    if (pk->datalen > 0) {
        if (earcvstrm)
            fwrite(pk->data, 1, pk->datalen, earcvstrm);
        resendonly("", PK_ACK);
        return 0;
    }
    // Only a stream opened by LO_SENDEASTART is joined: an end without a start must not
    // put the attributes of some earlier file on this one.
    int open = earcvstrm != nullptr;
    // A stream that could not be written completely is refused by eautil as
    // truncated, so the join then reports its failure.
    if (open)
        fclose(earcvstrm);
    earcvstrm = nullptr;
    resendonly("", PK_ACK);
    if (!open)
        return 1;
    char stream[PATHBUF];
    basefile(stream, sizeof stream, EASTREAM);
    stripcr(curfilepath);
    return combeas(curfilepath, stream) == 0 ? 0 : 1;
}

int resendeastart(const char *path)
{
    char stream[PATHBUF];
    basefile(stream, sizeof stream, EASTREAM);
    if (easendstrm)
        fclose(easendstrm);
    earexx(path);
    easendstrm = osfown(stream, "rb");
    reempty(PK_ACK, 0);
    return 0;
}

int resendeadata()
{
    int b = EAFETCHBLOCK;
    if (tsendparms.pktsize >= 1 && tsendparms.pktsize <= 8)
        b = tsendparms.pktsize * 128;
    uint8_t block[1024];
    size_t n = easendstrm ? fread(block, 1, b, easendstrm) : 0;
    if (n > 0) {
        rereply(PK_ACK, 1, block, (int)n);
        return 0;
    }
    if (easendstrm)
        fclose(easendstrm);
    easendstrm = nullptr;
    rereply(PK_ACK, 0, nullptr, 0);
    return 1;
}

void reeadrop()
{
    int open = earcvstrm || easendstrm;
    if (earcvstrm)
        fclose(earcvstrm);
    if (easendstrm)
        fclose(easendstrm);
    earcvstrm = easendstrm = nullptr;
    if (!open)
        return;
    char stream[PATHBUF];
    basefile(stream, sizeof stream, EASTREAM);
    osownremove(stream);
}
