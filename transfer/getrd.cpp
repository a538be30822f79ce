// The entry-line reader of the transfer thread: the next file line of LOCREM.LST,
// split into its two paths and its direction.
#include <cstring>

#include "startup/startup.h"
#include "transfer/transfer.h"

entryline doitcom;
FILE *sendliststrm;

enum { LOCCOL = 6 };   // first character after "Local "

static const char TOWORD[] = " TO Remote ";
static const char FROMWORD[] = " FROM Remote ";

// A line we can't take is named on the console: its head is enough to find it.
static void refuse(const char *why, const char *line)
{
    char msg[160];
    char head[101];
    size_t n = strcspn(line, "\r\n");
    if (n > 100)
        n = 100;
    memcpy(head, line, n);
    head[n] = 0;
    snprintf(msg, sizeof msg, "%s%s%s", why, head, n == 100 ? "..." : "");
    logit(1, msg);
    logit(2, msg);
}

int bklist(int lineno)
{
    (void)lineno;
    const char *l = doitcom.line;
    size_t len = strlen(l);
    if (len < 4)
        return RD_SHORT;
    // Header lines and blank lines name no file: skipped like the short ones.
    if (l[0] == '#' || l[strspn(l, " \t\r\n")] == 0)
        return RD_SHORT;
    if (len >= LOCCOL + 5 && strncmp(l + LOCCOL, "Drive", 5) == 0)
        return RD_DRIVE;
    if (len >= LOCCOL + 3 && strncmp(l + LOCCOL, "Dir", 3) == 0)
        return RD_DIR;
    if (len <= LOCCOL)
        return RD_BAD;

    // The source path ends at the first blank that begins a direction word; paths
    // may hold blanks, but not one followed by "TO Remote" or "FROM Remote".
    const char *to = strstr(l + LOCCOL, " TO Remote");
    const char *from = strstr(l + LOCCOL, " FROM Remote");
    const char *cut;
    int dir;
    if (to && (!from || to < from)) {
        cut = to;
        dir = 1;
    } else if (from) {
        cut = from;
        dir = 2;
    } else {
        return RD_BAD;
    }
    size_t n = (size_t)(cut - (l + LOCCOL));
    const char *rem = cut + (dir == 1 ? strlen(TOWORD) : strlen(FROMWORD));
    if (rem > l + len)
        rem = l + len;   // "TO Remote" at the very end: an empty target path
    size_t rn = strlen(rem);
    // At most the last two characters are a line end.
    for (int i = 0; i < 2 && rn > 0 && (rem[rn - 1] == '\r' || rem[rn - 1] == '\n'); i++)
        rn--;
    if (n == 0 || rn == 0)
        return RD_BAD;
    if (n >= DLOCNAME || rn >= DREMNAME)
        return RD_LONG;
    memcpy(doitcom.locname, l + LOCCOL, n);
    doitcom.locname[n] = 0;
    memcpy(doitcom.remname, rem, rn);
    doitcom.remname[rn] = 0;
    doitcom.direction = dir;
    return RD_FILE;
}

// Reads the rest of a line longer than the buffer, so that its tail is not taken
// for a line of its own.
static void skiprest(FILE *f)
{
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
}

int getrd()
{
    int rc = RD_SHORT;
    for (int count = 0; count < RD_MAXSKIP; count++) {
        if (!sendliststrm)
            return RD_END;
        if (!fgets(doitcom.line, DLINE, sendliststrm)) {
            fclose(sendliststrm);
            sendliststrm = NULL;
            return RD_END;
        }
        size_t len = strlen(doitcom.line);
        if (len == DLINE - 1 && doitcom.line[len - 1] != '\n' && !feof(sendliststrm)) {
            skiprest(sendliststrm);
            refuse("Entry line too long; not copied: ", doitcom.line);
            doitcom.line[0] = 0;
            return RD_LONG;
        }
        rc = bklist(count);
        if (rc == RD_FILE)
            return RD_FILE;
        if (rc == RD_BAD) {
            refuse("Entry line not understood; not copied: ", doitcom.line);
            return RD_BAD;
        }
        if (rc == RD_LONG) {
            refuse("Entry line too long; not copied: ", doitcom.line);
            return RD_LONG;
        }
    }
    return rc;
}
