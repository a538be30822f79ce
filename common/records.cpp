// The two wire records of a transfer, field by field at their fixed offsets, and the
// globals that hold them. Texts are NUL-terminated on the wire; a decoded text is
// always terminated within its field, whatever the peer sent.
#include <cstring>

#include "common/records.h"
#include "os2/bytes.h"

sendparms tsendparms;
xferrec xfer_pr;
xferrec shr_pr;
int dononfile;
uint32_t totbytesdone;

enum {
    TSP_LISTNAME = 4,
    TSP_OPTIONS = 728,   // copytype .. turbomode, nine int32
    XF_CURFILE = 24,
    XF_ERRCNT = 280,
    XF_RCVFLAG = 284,
    XF_CURDONE = 288,
    XF_CURLEFT = 292,
    XF_CURSIZE = 296,
};

static int32_t sendparms::*const tspopts[] = {
    &sendparms::copytype, &sendparms::copyeas, &sendparms::copysubdirs,
    &sendparms::idletime, &sendparms::docompress, &sendparms::pktsize,
    &sendparms::autoretry, &sendparms::doaverify, &sendparms::turbomode,
};
static_assert(TSP_OPTIONS + 4 * sizeof tspopts / sizeof tspopts[0] == TSP_BYTES,
              "options end the record");

// The counts at offsets 0 to 20.
static int32_t xferrec::*const xfcounts[] = {
    &xferrec::filesdone, &xferrec::filesleft, &xferrec::totfiles,
    &xferrec::bytesdone, &xferrec::bytesleft, &xferrec::totbytes,
};

// A text field: the characters up to the NUL, zeros behind them, and always room for
// the NUL within the field.
static void puttext(uint8_t *out, const char *text, size_t field)
{
    size_t n = strnlen(text, field - 1);
    memset(out, 0, field);
    memcpy(out, text, n);
}

static void gettext(const uint8_t *in, char *text, size_t field)
{
    memcpy(text, in, field - 1);
    text[field - 1] = 0;
}

// Decoders work on a zero-padded copy, so that bytes missing from a short record
// read as 0.
template <size_t N> static void padded(const uint8_t *in, int n, uint8_t (&b)[N])
{
    memset(b, 0, N);
    if (n > (int)N)
        n = (int)N;
    if (n > 0)
        memcpy(b, in, (size_t)n);
}

void tspencode(const sendparms *t, uint8_t out[TSP_BYTES])
{
    put32(out, 0);
    puttext(out + TSP_LISTNAME, t->listname, LISTNAME_LEN);
    for (size_t i = 0; i < sizeof tspopts / sizeof tspopts[0]; i++)
        put32(out + TSP_OPTIONS + 4 * i, (uint32_t)(t->*tspopts[i]));
}

void tspdecode(const uint8_t *in, int n, sendparms *t)
{
    uint8_t b[TSP_BYTES];
    padded(in, n, b);
    gettext(b + TSP_LISTNAME, t->listname, LISTNAME_LEN);
    for (size_t i = 0; i < sizeof tspopts / sizeof tspopts[0]; i++)
        t->*tspopts[i] = (int32_t)get32(b + TSP_OPTIONS + 4 * i);
}

void xferencode(const xferrec *x, uint8_t out[XFER_BYTES])
{
    memset(out, 0, XFER_BYTES);   // the reserved words at the end stay 0
    for (size_t i = 0; i < sizeof xfcounts / sizeof xfcounts[0]; i++)
        put32(out + 4 * i, (uint32_t)(x->*xfcounts[i]));
    puttext(out + XF_CURFILE, x->curfile, CURFILE_LEN);
    put32(out + XF_ERRCNT, (uint32_t)x->errcnt);
    put32(out + XF_RCVFLAG, (uint32_t)x->rcvflag);
    put32(out + XF_CURDONE, (uint32_t)x->curdone);
    put32(out + XF_CURLEFT, (uint32_t)x->curleft);
    put32(out + XF_CURSIZE, (uint32_t)x->cursize);
}

void xferdecode(const uint8_t *in, int n, xferrec *x)
{
    uint8_t b[XFER_BYTES];
    padded(in, n, b);
    for (size_t i = 0; i < sizeof xfcounts / sizeof xfcounts[0]; i++)
        x->*xfcounts[i] = (int32_t)get32(b + 4 * i);
    gettext(b + XF_CURFILE, x->curfile, CURFILE_LEN);
    x->errcnt = (int32_t)get32(b + XF_ERRCNT);
    x->rcvflag = (int32_t)get32(b + XF_RCVFLAG);
    x->curdone = (int32_t)get32(b + XF_CURDONE);
    x->curleft = (int32_t)get32(b + XF_CURLEFT);
    x->cursize = (int32_t)get32(b + XF_CURSIZE);
}

void initxfer()
{
    int32_t errs = xfer_pr.errcnt;
    xfer_pr = xferrec{};
    xfer_pr.errcnt = errs;
}
