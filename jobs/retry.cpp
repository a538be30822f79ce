// A retry job: the file entries of the aborted group's LOCREM.LST that XRETRY.LST
// doesn't record as dealt with. The transfer records its send lines in the order of
// LOCREM.LST, so the n-th recorded line is compared with the n-th file entry.
#include <cstring>

#include "jobs/jobs.h"
#include "link/link.h"
#include "lists/lists.h"
#include "startup/startup.h"

static FILE *openlist(const char *name)
{
    char path[PATHBUF + 16];
    basefile(path, sizeof path, name);
    FILE *f = osfown(path, "rb");
    if (!f) {
        // The usual slip: starting the retry in another directory than the run.
        char hint[PATHBUF + 120];
        std::snprintf(hint, sizeof hint, "S r takes up the lists an aborted run left in the "
                      "directory it was started from; %s has no %s", basedir, name);
        jobfail(hint);
    }
    return f;
}

// The group of a tree stream, as its LOCREM.LST holds it: its own header lines, then
// the entry lines after those XRETRY.LST records as dealt with (a tree stream records
// each line, directory lines too, once everything of it is answered, in order).
static void treeredo(FILE *work, FILE *done)
{
    char line[LINEBUF], rec[LINEBUF];
    int headers = 0, rc;
    bool more = true;
    while ((rc = rdline(line, sizeof line, work)) != 1) {
        if (rc == 2)
            continue;
        if (headers < 3 && line[0] == '#') {
            headers++;
            if (liststrm)
                std::fputs(line, liststrm);
            continue;
        }
        if (std::strlen(line) <= 1 || line[0] == '#')
            continue;
        if (more && (rdline(rec, sizeof rec, done) == 1))
            more = false;
        if (more) {
            char a[LINEBUF], b[LINEBUF];
            std::memcpy(a, line, sizeof a);
            std::memcpy(b, rec, sizeof b);
            stripcr(a);
            stripcr(b);
            if (std::strcmp(a, b) == 0)
                continue;
            more = false;
        }
        if (liststrm)
            std::fputs(line, liststrm);
    }
}

void getxredo()
{
    jobhere();
    FILE *work = openlist(LST_LOCREM);
    FILE *done = openlist("XRETRY.LST");
    openliststrm();
    char first[LINEBUF];
    if (rdline(first, sizeof first, work) == 0 && std::strncmp(first, TREELIST_MARK, strlen(TREELIST_MARK)) == 0) {
        treeredo(work, done);
        std::fclose(work);
        std::fclose(done);
        closeliststrm();
        return;
    }
    std::rewind(work);
    std::snprintf(recwpath, sizeof recwpath, "%s", locwpath);
    locommentto();

    char line[LINEBUF], rec[LINEBUF] = "", a[LINEBUF], b[LINEBUF];
    bool more = true;
    int rc;
    while ((rc = rdline(line, sizeof line, work)) != 1) {
        // A line too long to read whole can't be written back whole: it is left out.
        if (rc == 2 || std::strlen(line) == 1 || line[0] == '#' || isdirline(line))
            continue;
        if (more) {
            // A recorded line too long to read matches nothing: its entry is retried.
            if (rdline(rec, sizeof rec, done) == 1)
                more = false;
        }
        if (std::strlen(rec) == 1)
            continue;
        std::memcpy(a, line, sizeof a);
        std::memcpy(b, rec, sizeof b);
        stripcr(a);
        stripcr(b);
        if (std::strcmp(a, b) != 0 && liststrm)
            std::fputs(line, liststrm);
    }
    std::fclose(work);
    std::fclose(done);
    closeliststrm();
}
