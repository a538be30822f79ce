// Splitting a group into what the Source sends (TEMPLOC.LST, which keeps the header
// lines) and what it fetches (TEMPREM.LST, FROM lines only); a line with neither
// direction is dropped.
#include <cstring>

#include "lists/lists.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "common/records.h"

// Opens the group for reading and out for writing; both or neither.
static int openpair(FILE **in, FILE **out, const char *outname)
{
    char name[BASELEN];
    basefile(name, sizeof name, LST_TEMPDIRS);
    *in = osfown(name, "rb");
    if (!*in)
        return 1;
    basefile(name, sizeof name, outname);
    *out = osfown(name, "wb");
    if (!*out) {
        std::fclose(*in);
        return 1;
    }
    return 0;
}

// A group's last line may lack its line end (a batch file is written by hand); the
// lists are joined end to end later, and the next list's first line must not be
// glued to it.
static void putline(const char *line, FILE *out)
{
    std::fputs(line, out);
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] != '\n')
        std::fputc('\n', out);
}

// Next line of the group that takes part; 1 at end of file.
static int nextline(char *line, FILE *in)
{
    int rc;
    while ((rc = rdline(line, SPLITBUF, in)) != 1)
        if (rc == 0 && !(tsendparms.copysubdirs == 0 && isdirline(line)))
            return 0;
    return 1;
}

// Closes both; 1 when out did not reach the disk whole.
static int closepair(FILE *in, FILE *out)
{
    std::fclose(in);
    int bad = std::ferror(out) != 0;
    return bad | (std::fclose(out) != 0);
}

int splitrem()
{
    FILE *in, *out;
    char line[SPLITBUF];
    if (openpair(&in, &out, LST_TEMPREM))
        return 1;
    while (nextline(line, in) == 0)
        if (std::strstr(line, "FROM Remote"))
            putline(line, out);
    if (closepair(in, out))
        return 1;

    if (openpair(&in, &out, LST_TEMPLOC))
        return 1;
    static const char *const keep[] = {"TO Remote", "#NewGroup", "#Local_BaseDir",
                                       "#Remote_BaseDir"};
    while (nextline(line, in) == 0)
        for (const char *k : keep)
            if (std::strstr(line, k))
                putline(line, out);
    if (closepair(in, out))
        return 1;

    char a[BASELEN], b[BASELEN];
    basefile(a, sizeof a, LST_TEMPDIRS);
    basefile(b, sizeof b, LST_TEMPLOC);
    return copyafile(a, b);
}
