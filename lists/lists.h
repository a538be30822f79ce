// Work list files, the tree walks on both systems, splitting, merging and directory
// creation.
//
// Every list lives in basedir under a fixed name (LST_* below). Lines end in one LF;
// readers drop trailing CR and LF. An entry line reads
//   "Local " [kind word] source path " TO "|" FROM " "Remote " target path LF
// and a group file opens with the three header lines "#NewGroup",
// "#Local_BaseDir " base, "#Remote_BaseDir " base.
// Every list is a work file of the platform layer (osfown): written as a new file
// over its name, read only when it is this program's own. The steps that walk and
// merge report a list that can't be read or written whole (1), so that what was asked
// of them counts as failed; a list that is simply missing holds nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

// ---- sizes (characters, NUL included) ----
enum {
    BASELEN = 300,    // curlobase, currebase, rembasedir, basestrm, newstrm
    SCANBUF = 304,    // a line or one path of the partition scan
    WALKBUF = 608,    // a line built by the tree walks
    LINEBUF = 600,    // a line read by the walks, the merges and the retry
    SPLITBUF = 700,   // a line read while splitting a group
    MKDIRBUF = 1050,  // a line read while making directories
};

// ---- kind codes of an entry line (mklist) ----
enum {
    KIND_FILETO = 1,     // "Local " path " TO Remote " path
    KIND_FILEFROM = 2,   // " FROM "; also every code not listed here
    KIND_DIRTO = 120,    // "Local Dir " ... " TO "
    KIND_DIRFROM = 121,  // "Local Dir " ... " FROM "
    KIND_DRIVETO = 122,  // "Local Drive " ... " TO " (no step acts on it)
    KIND_DRIVEFROM = 123,
};

// ---- fixed list names in basedir ----
#define LST_TEMPDIRS "TEMPDIRS.LST"
#define LST_TEMPLOC "TEMPLOC.LST"
#define LST_TEMPREM "TEMPREM.LST"
#define LST_CDIRS1 "CDIRS1.LST"
#define LST_CDIRS2 "CDIRS2.LST"
#define LST_ALLDIRS "ALLDIRS.LST"
#define LST_ALLFILES "ALLFILES.LST"
#define LST_ALLRECUR "ALLRECUR.LST"
#define LST_TREMDIRS "TREMDIRS.LST"
#define LST_ALLREM "ALLREM.LST"
#define LST_LOCREM "LOCREM.LST"
// LOCREM.LST while it is being merged (comboloc, combolocrem); renamed when whole.
#define LST_LOCPART "LOCREM.NEW"
// The first line of a LOCREM.LST that holds a tree stream's group as it stands (its
// header lines and its own entry lines, directory lines included).
#define TREELIST_MARK "#TreeStream"

// ---- base directories of the group (basedirs.cpp) ----
// One pair on each system. Source: read from the group file's lines 2 and 3 by the
// group preparation (transfer/). Target: written by the LO_SENDLOCBASE and
// LO_SENDREMBASE handlers (target/). No trailing line end; at most BASELEN - 1.
extern char curlobase[BASELEN];   // the group's Source-side base directory
extern char currebase[BASELEN];   // the group's Target-side base directory
// Source: the Target's basedir as answered to LO_GETREMBASE (logetrembase).
extern char rembasedir[BASELEN];

// ---- reading lines, joining paths (rdline.cpp) ----
// One line of at most n - 1 characters, line end included, into buf. 0 with the line;
// 1 at end of file; 2 when the line is longer (the rest of it is read away, buf "").
int rdline(char *buf, int n, FILE *f);
// base, a backslash unless base is empty or ends in one, rel. 0, or 1 when it doesn't
// fit n (out is then "").
int joinpath(char *out, int n, const char *base, const char *rel);

// ---- line building (mklist.cpp) ----
// The group file being written (opened and queued by openliststrm, closed by
// closeliststrm); NULL when none.
extern FILE *liststrm;
// Builds one entry line (with its LF) into out of size n. 0, or 1 when it doesn't fit
// (out is then "").
int mklist(const char *loc, int kind, const char *rem, char *out, int n);
// Appends an entry line to liststrm. 0, or 1 when refused: the local path doesn't
// start with a drive letter C-Z (A-Z when myconfig.showab is set), the line would not
// fit SCANBUF, or no group file is open.
int addtolist(const char *loc, int kind, const char *rem);
// Partition scan: locwpath\name TO recwpath\name (no doubled backslash at a root),
// as a file line (lofileto) or a directory line (lodirto). addtolist's result.
int lofileto(const char *name);
int lodirto(const char *name);
// Appends the three header lines to liststrm from locwpath and recwpath.
void locommentto();

// ---- base-directory commands, Source side (basedirs.cpp) ----
void losendbase();     // LO_SENDREMBASE currebase, then LO_SENDLOCBASE curlobase
void locleartemps();   // LO_CLEARTEMPS: the Target deletes its lists
void logetrembase();   // LO_GETREMBASE: the answer's text into rembasedir

// ---- FAT shortening (shorten.cpp) ----
// Shortens path in place when the side's table (1 lochpfs, 2 remhpfs) holds 1 (FAT)
// for its drive. 1 when the drive letter isn't C-Z (nothing changed), else 0.
int chkfathpfs(char *path, int side);
// Cuts every component after "X:\" to 8.3 (choppath); never lengthens the path.
void doremtoshort(char *path);
// One component in place: base of at most 8, blanks and full stops to '_', then a
// full stop and at most 3 characters of the extension (blanks to '_').
void choppath(char *name);

// ---- tree walks (walk.cpp: the shared machinery; lowalk.cpp, rewalk.cpp) ----
// One walk at a time on a system: its state is these globals, written by the walk.
extern FILE *dirstrm;            // list being read: TEMPDIRS/TEMPREM, then a level list
extern FILE *cdir1strm;          // list being written: CDIRS1.LST, then the next level
extern FILE *allstrm;            // ALLDIRS.LST, then ALLFILES.LST or ALLRECUR.LST
extern char basestrm[BASELEN];   // full name of the current level list
extern char newstrm[BASELEN];    // full name of the next level list
extern int globdone;             // 1 when the level being listed found a subdirectory
// TO directory lines of the group whose directory the Source walk did not find
// (each reported); set by recursdir, read by the group preparation.
extern int walkmissing;

// Source walk of TEMPDIRS.LST into ALLDIRS.LST and ALLFILES.LST, counting into
// xfer_pr.totfiles / totbytes. 0, or 1 when a list can't be read or written whole.
int recursdir();
// Target walk of TEMPREM.LST into ALLDIRS.LST and ALLRECUR.LST, then comborem; run by
// the LO_SENDREMDLIST handler. 0, or 1 when a list can't be read or written whole.
int rerecursdir();

// The pieces. A walk's side is 1 on the Source (below curlobase, TO lines, files into
// ALLFILES.LST) and 2 on the Target (below currebase, FROM lines, ALLRECUR.LST).
// 0, or 1 when a list can't be read or written whole.
int walktree(int side);
int isdirline(const char *line);        // "Dir" at offset 6
// A TO directory line whose directory is missing below curlobase: reported ("Local
// directory not found "), its line kept for retry, counted in walkmissing; 1 then,
// else 0.
int chklocdir(const char *line);
// The space in front of the line's first " TO Remote" or " FROM Remote"; NULL if none.
const char *pathend(const char *p);
void stripdir(const char *line);        // a Dir line's last name into cdir1strm
// That name into out (size n): 0, or 1 when the line has no direction or the name
// doesn't fit (out is then "").
int dirlinename(const char *line, char *out, int n);
void stripfilesize(const char *line);   // counts one TO file line
void restripfilesize(const char *line); // counts one FROM file line
void countpath(const char *path);       // counts the file if a search finds it
void countfile(uint32_t size);          // one file into totfiles / totbytes
int openstrms();                        // 0, or 1 when a level list can't be opened
// Closes both level lists; the next level list becomes the current one. 0, or 1 when
// the one written did not reach the disk whole.
int swapclose();
// The level step of both sides (doem, redoem), the subdirectory listing (getsubdirs,
// regetsubdirs), the file listing (recursfiles, rerecursfiles) and its directory step
// (doemfiles, redoemfiles) are one routine each, taking the side.
void walklevel(int side);               // one level: copy to ALLDIRS, list below it
int listsubdirs(const char *dir, int side);   // subdirectories into cdir1strm
int walkfiles(int side);                // ALLDIRS.LST -> the side's file list; 0 or 1
void listfiles(const char *dir, int side);   // files of one directory into allstrm
// One walked file as an entry line into allstrm. 0, or 1 when refused as too long.
int addrel(const char *rel, int kind);
int recurseto(const char *rel);         // a TO line
int rerecurseto(const char *rel);       // a FROM line
// appends one entry line to allstrm; 0, or 1 when it does not fit
int addrecurs(const char *loc, int kind, const char *rem);

// ---- entries a walk can't copy over the original protocol (refuse.cpp) ----
enum { LISTROOM = 4 };   // "\*.*": a directory's search pattern is this much longer than it
// Source: entries refused since the group's preparation last took the count (the drive
// copy's root scan and the walk add to it; the preparation adds it to the group's
// failures and clears it).
extern int walkrefused;
// Names the entry rel (relative to both bases; a directory when isdir) on the console
// and in ERROR.LOG with why, as its side knows it. On the Source (side 1) it is also
// counted in walkrefused and its entry line goes to RETRY.QMB (unless a byte of it
// would cut the line).
void refuseentry(int side, const char *locbase, const char *rembase, const char *rel, int isdir,
                 const char *why);
// Refuses rel (refuseentry) when one of its paths is longer than OS/2 takes: 259
// characters, and for a directory on the walking side 255, so that its search
// pattern fits. 1 when refused, else 0.
int refuselong(int side, const char *locbase, const char *rembase, const char *rel, int isdir);
// After a search of the directory dir (relative to the side's base): refuses each
// entry its notes name, the directories (dirs 1) or the other entries (dirs 0), but
// those the walk passes over anyway (passover gives 1), and puts into skip the names
// the search returned that the walk must pass over too (a link, a twin).
void takenotes(int side, const char *locbase, const char *rembase, const char *dir, int dirs,
               int (*passover)(const char *name), std::set<std::string> *skip);
// The walks' passover: a name beginning with a full stop ("." and "..", and the copies
// in flight) is never walked.
int dotname(const char *name);

// ---- splitting and merging (split.cpp, merge.cpp); each 0, or 1 when a list
// could not be read or written whole ----
int splitrem();      // TEMPDIRS -> TEMPREM (FROM lines) + TEMPLOC; TEMPDIRS = TEMPLOC
int comboloc();      // LOCREM.NEW = TEMPLOC + ALLFILES (LOCREM.LST removed)
int combolocrem();   // LOCREM.NEW += ALLREM, then renamed LOCREM.LST
int comborem();      // Target: ALLFILES = TEMPREM + ALLRECUR

// ---- file copies in 79-byte blocks (copyfile.cpp) ----
enum { COPYBLOCK = 79 };
// Whole src over dst (created anew) / appended to dst (created if missing). Nothing
// happens when there is no src. 0, or 1 when src is not one of ours or dst could not
// be written whole.
int copyafile(const char *dst, const char *src);
int catafile(const char *dst, const char *src);
// The rest of in written to out, block by block; both streams stay open.
void copystream(FILE *in, FILE *out);
