// Work list files, the tree walks on both systems, splitting, merging and directory
// creation.
//
// Every list lives in basedir under a fixed name (LST_* below). Lines end in one LF;
// readers drop trailing CR and LF. An entry line reads
//   "Local " [kind word] source path " TO "|" FROM " "Remote " target path LF
// and a group file opens with the three header lines "#NewGroup",
// "#Local_BaseDir " base, "#Remote_BaseDir " base.
// The list steps report nothing: a list that can't be opened makes its step do
// nothing, and the group goes on with whatever lists exist.
#pragma once

#include <cstdio>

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

// ---- base directories of the group (basedirs.cpp) ----
// One pair on each system. Source: read from the group file's lines 2 and 3 by the
// group preparation (transfer/). Target: written by the LO_SENDLOCBASE and
// LO_SENDREMBASE handlers (target/). No trailing line end; at most BASELEN - 1.
extern char curlobase[BASELEN];   // the group's Source-side base directory
extern char currebase[BASELEN];   // the group's Target-side base directory
// Source: the Target's basedir as answered to LO_GETREMBASE (logetrembase).
extern char rembasedir[BASELEN];

// ---- line building (mklist.cpp, addtolist.cpp) ----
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

// ---- base-directory commands, Source side (basecmds.cpp) ----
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

// ---- tree walks (walk*.cpp) ----
// One walk at a time on a system: its state is these globals.
extern FILE *dirstrm;            // list being read: TEMPDIRS/TEMPREM, a level, ALLDIRS
extern FILE *cdir1strm;          // list being written: the next level list
extern FILE *allstrm;            // ALLDIRS.LST, then ALLFILES.LST or ALLRECUR.LST
extern char basestrm[BASELEN];   // full name of the current level list
extern char newstrm[BASELEN];    // full name of the next level list
extern int globdone;             // 1 when the level being listed found a subdirectory

// Source walk of TEMPDIRS.LST into ALLDIRS.LST and ALLFILES.LST, counting into
// xfer_pr.totfiles / totbytes. 0, or 1 when a next-level list can't be created.
int recursdir();
void stripdir(const char *line);        // a Dir line's last name into cdir1strm
void stripfilesize(const char *line);   // counts one TO file line
int openstrms();                        // 0, or 1 when newstrm can't be created
void doem();                            // one level below curlobase
int getsubdirs(const char *dir);
void swapclose();
void recursfiles();                     // ALLDIRS.LST -> ALLFILES.LST
void doemfiles(const char *dir);
void recurseto(const char *rel);
void addrecurs(const char *loc, int kind, const char *rem);

// Target walk of TEMPREM.LST into ALLDIRS.LST, ALLRECUR.LST and (comborem)
// ALLFILES.LST; run by the LO_SENDREMDLIST handler. 0, or 1 when a next-level list
// can't be created.
int rerecursdir();
void restripfilesize(const char *line);  // counts one FROM file line
void redoem();                           // one level below currebase
int regetsubdirs(const char *dir);
void rerecursfiles();                    // ALLDIRS.LST -> ALLRECUR.LST
void redoemfiles(const char *dir);
void rerecurseto(const char *rel);
void readdrecurs(const char *loc, int kind, const char *rem);

// ---- splitting, merging, directories (split.cpp, merge.cpp, mkdirs.cpp) ----
int splitrem();      // TEMPDIRS -> TEMPREM (FROM lines) + TEMPLOC; TEMPDIRS = TEMPLOC
int comboloc();      // LOCREM = TEMPLOC + ALLFILES
int combolocrem();   // LOCREM += ALLREM
int comborem();      // Target: ALLFILES = TEMPREM + ALLRECUR
int mkemdirs();      // every ALLDIRS.LST directory on the Target
// One directory relative to the bases on the Target, then its extended attributes.
// 0 when the Target acknowledged, 1 otherwise.
int doadir(const char *dir);
int mkemlocdirs();   // every TREMDIRS.LST directory on the Source

// ---- file copies in 79-byte blocks (copyfile.cpp) ----
enum { COPYBLOCK = 79 };
// Whole src over dst (created anew) / appended to dst (created if missing). Nothing
// happens when src can't be opened. 0, or the failed close of dst.
int copyafile(const char *dst, const char *src);
int catafile(const char *dst, const char *src);
