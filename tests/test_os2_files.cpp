// Files through the platform layer: searches with OS/2's attribute rule and order,
// sizes, packed dates, read-only protection, the archive bit, directories.
#include "tests/os2fresh.h"
#include "os2/os2int.h"

#include <ctime>
#include <fcntl.h>
#include <vector>

// Returns the names in the order the search delivers them. rc, when given, receives the result of
// the first call only, not the code that ended the loop.
static std::vector<std::string> search(const char *pattern, uint32_t attr, int *rc = nullptr)
{
    std::vector<std::string> names;
    // Stays -1 if the first call opens no search, which is how the end of this function knows
    // whether there is a handle to close.
    int h = -1;
    findbuf fb;
    int r = dosfindfirst(pattern, &h, attr, &fb);
    if (rc)
        *rc = r;
    // Any nonzero code ends the loop. The first entry is already in fb, so it is recorded before
    // the next one is asked for.
    while (r == 0) {
        names.push_back(fb.name);
        EXPECT_EQ(fb.namelen, strlen(fb.name));
        r = dosfindnext(h, &fb);
    }
    if (h != -1)
        dosfindclose(h);
    return names;
}

// Uses a non-fatal check because the fatal kind can't be used in a function that returns a value.
static uint32_t attrof(const char *path)
{
    filestatus fs;
    EXPECT_EQ(dosquerypathinfo(path, &fs), NO_ERROR) << path;
    return fs.attr;
}

// Reads the current information first so that the fields other than date and attributes go back as
// they were.
static void setattr(const char *path, uint32_t attr)
{
    filestatus fs;
    ASSERT_EQ(dosquerypathinfo(path, &fs), NO_ERROR) << path;
    fs.wdate = fs.wtime = 0;   // leave the date
    fs.attr = attr;
    ASSERT_EQ(dossetpathinfo(path, &fs), NO_ERROR) << path;
}

// Opens through the platform layer, so its name lookup, read-only check and archive marking all
// apply. hostwrite, used elsewhere in these tests, stands for a Linux program instead.
static void oswrite(const char *path, const char *mode, const char *text)
{
    FILE *f = osfopen(path, mode);
    ASSERT_NE(f, nullptr) << path << " " << strerror(errno);
    fputs(text, f);
    fclose(f);
}

typedef std::vector<std::string> names;

TEST(find, must_have_and_may_have_bits_choose_the_entries)
{
    freshmachine();
    ASSERT_EQ(doscreatedir("C:\\T"), NO_ERROR);
    ASSERT_EQ(doscreatedir("C:\\T\\dir"), NO_ERROR);
    ASSERT_EQ(doscreatedir("C:\\T\\hdir"), NO_ERROR);
    for (const char *f : {"plain", "hidden", "system", "ronly", "done"})
        oswrite((std::string("C:\\T\\") + f).c_str(), "w", "x");
    // The directory bit isn't given here, yet hdir still reports it below: it comes from what the
    // entry is, not from what was set.
    setattr("C:\\T\\hdir", FILE_HIDDEN);
    setattr("C:\\T\\hidden", FILE_HIDDEN | FILE_ARCHIVED);
    setattr("C:\\T\\system", FILE_SYSTEM | FILE_ARCHIVED);
    setattr("C:\\T\\ronly", FILE_READONLY | FILE_ARCHIVED);
    setattr("C:\\T\\done", FILE_NORMAL);   // archive cleared
    // The low bits say what may appear: hidden, system and directory entries are left out unless
    // asked for, while read-only and archived ones appear anyway, so FILE_NORMAL still lists
    // ronly. MUST_HAVE bits then drop entries that lack the attribute. Asking for MUST_HAVE_HIDDEN
    // with 0x37 gives hdir and hidden; without the directory bit only hidden is left.
    struct {
        uint32_t attr;
        names want;
    } cases[] = {
        {FILE_NORMAL, {"done", "plain", "ronly"}},
        {FILE_HIDDEN, {"done", "hidden", "plain", "ronly"}},
        {0x27, {"done", "hidden", "plain", "ronly", "system"}},     // every file
        {0x37, {".", "..", "dir", "done", "hdir", "hidden", "plain", "ronly", "system"}},
        {FILE_DIRECTORY, {".", "..", "dir", "done", "plain", "ronly"}},
        {MUST_HAVE_DIRECTORY | FILE_DIRECTORY, {".", "..", "dir"}},  // directories
        {MUST_HAVE_DIRECTORY | FILE_DIRECTORY | FILE_HIDDEN, {".", "..", "dir", "hdir"}},
        {MUST_HAVE_HIDDEN | 0x37, {"hdir", "hidden"}},
        {MUST_HAVE_HIDDEN, {"hidden"}},                               // must implies may
        {MUST_HAVE_READONLY | 0x27, {"ronly"}},
        {MUST_HAVE_ARCHIVED | 0x27, {"hidden", "plain", "ronly", "system"}},
    };
    for (auto &k : cases)
        EXPECT_EQ(search("C:\\T\\*.*", k.attr), k.want) << std::hex << k.attr;
    // the attribute words themselves
    EXPECT_EQ(attrof("C:\\T\\hidden"), (uint32_t)(FILE_HIDDEN | FILE_ARCHIVED));
    EXPECT_EQ(attrof("C:\\T\\ronly"), (uint32_t)(FILE_READONLY | FILE_ARCHIVED));
    EXPECT_EQ(attrof("C:\\T\\hdir"), (uint32_t)(FILE_DIRECTORY | FILE_HIDDEN));
    EXPECT_EQ(attrof("C:\\T\\dir"), (uint32_t)FILE_DIRECTORY);
}

TEST(find, patterns_order_and_dot_entries)
{
    std::string c = freshmachine() + "/drive_c";
    // The host tells case apart, so b.txt and B.TXT can stand side by side in this directory,
    // which OS/2 names alone could not express.
    std::filesystem::create_directories(c + "/Sub/inner");
    for (const char *f : {"b.txt", "B.TXT", "a.TXT", "_x", "README", "Zeta.c", ".profile",
                          "abc", "ab", "abcd", "x.tar.gz"})
        hostwrite(c + "/Sub/" + f, "x");
    // The dot entries come first, then plain byte order: capitals, underscore, small letters.
    // a.TXT precedes ab because '.' sorts below 'b'. Matching ignores case, but a name without
    // wildcards yields one entry: B.txt has no exact match, so the first candidate, B.TXT, is
    // taken. A trailing dot in the pattern is ignored, so "readme." finds README.
    struct {
        const char *pattern;
        names want;
    } cases[] = {
        {"C:\\Sub\\*.*", {".", "..", ".profile", "B.TXT", "README", "Zeta.c", "_x", "a.TXT",
                          "ab", "abc", "abcd", "b.txt", "inner", "x.tar.gz"}},
        {"C:\\Sub\\*", {".", "..", ".profile", "B.TXT", "README", "Zeta.c", "_x", "a.TXT",
                        "ab", "abc", "abcd", "b.txt", "inner", "x.tar.gz"}},
        {"C:\\SUB\\*.txt", {"B.TXT", "a.TXT", "b.txt"}},
        {"C:\\Sub\\ab?", {"ab", "abc"}},                  // ? may match nothing at the end
        {"C:\\Sub\\a??d", {"abcd"}},
        {"C:\\Sub\\*.gz", {"x.tar.gz"}},
        {"C:\\Sub\\readme", {"README"}},                  // an exact name, any case
        {"C:\\Sub\\B.txt", {"B.TXT"}},                    // one entry: exact else first
        {"C:\\Sub\\readme.", {"README"}},
        {"C:\\Sub\\nothing*", {}},
        {"C:\\*.*", {"Sub"}},                             // no dot entries at a root
        {"C:\\Sub\\inner\\*.*", {".", ".."}},
    };
    for (auto &k : cases)
        EXPECT_EQ(search(k.pattern, 0x37), k.want) << k.pattern;
    int rc;
    search("C:\\Sub\\nothing*", 0x37, &rc);
    // The directory exists but nothing matches, which differs from a missing directory. A file
    // used as a directory, as in the last of these searches, counts as a missing path.
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    search("C:\\Missing\\*.*", 0x37, &rc);
    EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
    search("C:\\Sub\\README\\*.*", 0x37, &rc);
    EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(dossetcurrentdir("C:\\Sub"), NO_ERROR);
    // A pattern without a drive or directory is searched in the current directory set just before.
    EXPECT_EQ(search("*.gz", 0x37), names{"x.tar.gz"});

    // the end of a search is reported again, and a closed handle is gone
    int h;
    findbuf fb;
    // The root holds only Sub, so this call already delivers the last entry and the next one must
    // report the end.
    ASSERT_EQ(dosfindfirst("C:\\*.*", &h, 0x37, &fb), NO_ERROR);
    EXPECT_EQ(dosfindnext(h, &fb), ERROR_NO_MORE_FILES);
    EXPECT_EQ(dosfindnext(h, &fb), ERROR_NO_MORE_FILES);
    EXPECT_EQ(dosfindclose(h), NO_ERROR);
    EXPECT_EQ(dosfindnext(h, &fb), ERROR_INVALID_HANDLE);
    // a stale handle never reaches the search that reuses its slot
    int h2;
    ASSERT_EQ(dosfindfirst("C:\\Sub\\*.*", &h2, 0x37, &fb), NO_ERROR);
    // The second search may sit where the closed one was, so the handle value itself has to differ
    // for the old one to be recognised as stale.
    EXPECT_NE(h2, h);
    EXPECT_EQ(dosfindclose(h), ERROR_INVALID_HANDLE);
    // The failed close with the old handle must not have ended the new search.
    EXPECT_EQ(dosfindnext(h2, &fb), NO_ERROR);
    EXPECT_EQ(dosfindclose(h2), NO_ERROR);
}

// The notes of the last search: a name, then why, then the twin it gives way to.
static std::vector<std::string> notesof()
{
    std::vector<std::string> out;
    findnote fn;
    for (size_t i = 0; osfindnote(i, &fn) == NO_ERROR; i++)
        out.push_back(std::string(fn.name) + " " + std::to_string(fn.why) +
                      (fn.why == FINDNOTE_TWIN ? std::string(" ") + fn.twin : ""));
    return out;
}

TEST(find, what_a_search_leaves_out_or_returns_as_os2_could_not_hold_it_is_noted)
{
    std::string p = freshmachine();
    std::string c = p + "/drive_c";
    std::filesystem::create_directories(c + "/T/Docs");
    std::filesystem::create_directories(c + "/T/bad?dir");
    std::filesystem::create_directories(p + "/outside");
    for (const char *f : {"what?.txt", "dot.", "Makefile", "makefile", "docs", "plain", "tw.c", "TW.C"})
        hostwrite(c + "/T/" + f, "x");
    ASSERT_EQ(symlink("plain", (c + "/T/inlink").c_str()), 0);
    ASSERT_EQ(symlink("Docs", (c + "/T/indir").c_str()), 0);
    ASSERT_EQ(symlink("../../outside", (c + "/T/outlink").c_str()), 0);
    ASSERT_EQ(symlink("Makefile", (c + "/T/MAKEFILE").c_str()), 0);   // a link is no twin
    const std::string N = std::to_string(FINDNOTE_NAME),
                      LO = std::to_string(FINDNOTE_LINKOUT), L = std::to_string(FINDNOTE_LINK),
                      T = std::to_string(FINDNOTE_TWIN);
    struct {
        const char *pattern;
        uint32_t attr;
        names entries, notes;
    } cases[] = {
        // the entries are those of old; the notes say what a copy can't take as it is
        // (the file docs is the twin of the directory Docs)
        {"C:\\T\\*", 0x27, {"MAKEFILE", "Makefile", "TW.C", "docs", "inlink", "makefile", "plain", "tw.c"},
         {"MAKEFILE " + L, "docs " + T + " Docs", "dot. " + N, "inlink " + L,
          "makefile " + T + " Makefile", "outlink " + LO, "tw.c " + T + " TW.C", "what?.txt " + N}},
        {"C:\\T\\*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY, {".", "..", "Docs", "indir"},
         {"bad?dir " + N, "indir " + L}},
        {"C:\\T\\*.c", 0x27, {"TW.C", "tw.c"}, {"tw.c " + T + " TW.C"}},
        {"C:\\T\\makefile", 0x27, {"makefile"}, {}},   // an exact name takes no notes
        {"C:\\T\\nothing*", 0x27, {}, {}},
    };
    for (auto &k : cases) {
        int rc;
        EXPECT_EQ(search(k.pattern, k.attr, &rc), k.entries) << k.pattern;
        EXPECT_EQ(notesof(), k.notes) << k.pattern;
    }
    // a directory whose every entry is left out still says so, without a handle
    std::filesystem::create_directories(c + "/U");
    hostwrite(c + "/U/a|b", "x");
    int rc;
    EXPECT_EQ(search("C:\\U\\*.*", 0x27, &rc), names{});
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    EXPECT_EQ(notesof(), names{"a|b " + N});
}

TEST(find, sizes_of_two_gibibytes_and_more_are_marked)
{
    std::string c = freshmachine() + "/drive_c";
    // 0x7FFFFFFF is the largest size a signed 32-bit number can hold, and the first size past it
    // gets the mark. Plain truncation would turn 5 GiB into 1 GiB: 5368709120 - 4294967296 =
    // 1073741824.
    struct {
        const char *name;
        off_t size;
        uint32_t want;
    } cases[] = {
        {"small", 1234, 1234},
        {"justbelow", 0x7FFFFFFF, 0x7FFFFFFFu},
        {"twogib", 0x80000000LL, OS_BIGSIZE},
        {"fivegib", 5LL << 30, OS_BIGSIZE},
    };
    for (auto &k : cases) {
        std::string h = c + "/" + k.name;
        hostwrite(h, "");
        ASSERT_EQ(truncate(h.c_str(), k.size), 0);   // sparse
        std::string path = std::string("C:\\") + k.name;
        filestatus fs;
        ASSERT_EQ(dosquerypathinfo(path.c_str(), &fs), NO_ERROR);
        EXPECT_EQ(fs.size, k.want) << k.name;
        int hd;
        findbuf fb;
        // The size is checked through a search too, so that both ways of asking agree on the mark.
        ASSERT_EQ(dosfindfirst(path.c_str(), &hd, 0x27, &fb), NO_ERROR);
        EXPECT_EQ(fb.size, k.want) << k.name;
        dosfindclose(hd);
        unlink(h.c_str());   // sparse, but no file of gigabytes stays behind
    }
}

// Local broken-down time -> packed FAT date and time.
static void packed(int y, int mo, int d, int h, int mi, int s, uint16_t *date, uint16_t *time)
{
    *date = (uint16_t)(((y - 1980) << 9) | (mo << 5) | d);
    *time = (uint16_t)((h << 11) | (mi << 5) | (s / 2));
}

static time_t localmoment(int y, int mo, int d, int h, int mi, int s)
{
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets mktime work out whether summer time applied on that date. A fixed 0 would shift
    // summer dates by an hour in zones that have it.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

TEST(dates, modification_times_pack_to_fat_dates_within_1980_to_2107)
{
    std::string c = freshmachine() + "/drive_c";
    hostwrite(c + "/f", "x");
    // Times outside the range are clamped to its nearest end instead of wrapping. For a date
    // within it, 31 December 1999 packs to (19 << 9) | (12 << 5) | 31 = 0x279F and 23:59:58 to (23
    // << 11) | (59 << 5) | 29 = 0xBF7D. An odd second is rounded down.
    struct {
        int y, mo, d, h, mi, s;        // the file's modification time
        int py, pmo, pd, ph, pmi, ps;  // what it packs to
    } cases[] = {
        {1999, 12, 31, 23, 59, 58, 1999, 12, 31, 23, 59, 58},
        {1999, 12, 31, 23, 59, 59, 1999, 12, 31, 23, 59, 58},   // two-second units
        {1980, 1, 1, 0, 0, 0, 1980, 1, 1, 0, 0, 0},
        {2024, 2, 29, 12, 30, 10, 2024, 2, 29, 12, 30, 10},
        {1975, 6, 15, 10, 0, 0, 1980, 1, 1, 0, 0, 0},           // before 1980
        {2110, 1, 1, 0, 0, 0, 2107, 12, 31, 23, 59, 58},        // after 2107
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.y);
        // UTIME_OMIT leaves the access time alone; only the second element, the modification time,
        // is set.
        struct timespec ts[2] = {{0, UTIME_OMIT}, {localmoment(k.y, k.mo, k.d, k.h, k.mi, k.s), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (c + "/f").c_str(), ts, 0), 0);
        filestatus fs;
        ASSERT_EQ(dosquerypathinfo("C:\\f", &fs), NO_ERROR);
        uint16_t d, t;
        packed(k.py, k.pmo, k.pd, k.ph, k.pmi, k.ps, &d, &t);
        EXPECT_EQ(fs.wdate, d);
        EXPECT_EQ(fs.wtime, t);
        EXPECT_EQ(fs.cdate, d);   // creation and access report the last write
        EXPECT_EQ(fs.atime, t);
    }
}

TEST(dates, setting_a_packed_date_sets_the_modification_time_exactly)
{
    std::string c = freshmachine() + "/drive_c";
    oswrite("C:\\f", "w", "x");
    // The seconds are even, so packing loses nothing and the comparison can be exact. 2107 is the
    // last year that fits, 2107 - 1980 = 127 being the top of seven bits. The 2038 case lies at
    // the edge of signed 32-bit Unix time when local time is UTC.
    struct {
        int y, mo, d, h, mi, s;
    } cases[] = {
        {1999, 12, 31, 23, 59, 58},
        {1980, 1, 1, 0, 0, 0},
        {2107, 12, 31, 23, 59, 58},
        {2038, 1, 19, 3, 14, 8},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.y);
        filestatus fs;
        // Fills in the attributes as well, so that setting the date below writes back the
        // attributes the file already has.
        ASSERT_EQ(dosquerypathinfo("C:\\f", &fs), NO_ERROR);
        packed(k.y, k.mo, k.d, k.h, k.mi, k.s, &fs.wdate, &fs.wtime);
        ASSERT_EQ(dossetpathinfo("C:\\f", &fs), NO_ERROR);
        struct stat st;
        ASSERT_EQ(stat((c + "/f").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, localmoment(k.y, k.mo, k.d, k.h, k.mi, k.s));
        filestatus back;
        ASSERT_EQ(dosquerypathinfo("C:\\f", &back), NO_ERROR);
        EXPECT_EQ(back.wdate, fs.wdate);
        EXPECT_EQ(back.wtime, fs.wtime);
    }
    // zero date and time leave the file's date alone
    struct stat before, after;
    // Taken after the table, so the file carries a date set by the last case and not the time of
    // its creation.
    stat((c + "/f").c_str(), &before);
    filestatus fs;
    dosquerypathinfo("C:\\f", &fs);
    fs.wdate = fs.wtime = 0;
    EXPECT_EQ(dossetpathinfo("C:\\f", &fs), NO_ERROR);
    stat((c + "/f").c_str(), &after);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// Clearing the archive bit reads the path information and writes it back with only
// the attribute word changed: the date read is not a new date.
TEST(dates, writing_back_the_date_read_keeps_the_modification_time)
{
    std::string c = freshmachine() + "/drive_c";
    // Writing the packed value back literally would damage these times: 10:20:31 with a fraction
    // packs to 10:20:30, and the 1975 date would jump to 1980. The layer must see that the packed
    // date equals the one the file already reports and leave the real time alone.
    struct {
        const char *name;
        int y, mo, d, h, mi, s;
        long ns;
    } cases[] = {
        {"odd", 2024, 3, 5, 10, 20, 31, 123456789},   // an odd second and a fraction
        {"even", 2024, 3, 5, 10, 20, 30, 500000000},
        {"old", 1975, 6, 15, 10, 0, 1, 0},            // packs to 1 January 1980
        {"late", 2110, 1, 1, 0, 0, 0, 0},             // packs to the end of 2107
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        std::string h = c + "/" + k.name;
        std::string path = std::string("C:\\") + k.name;
        oswrite(path.c_str(), "w", "x");
        struct timespec ts[2] = {{0, UTIME_OMIT},
                                 {localmoment(k.y, k.mo, k.d, k.h, k.mi, k.s), k.ns}};
        ASSERT_EQ(utimensat(AT_FDCWD, h.c_str(), ts, 0), 0);
        filestatus fs;
        ASSERT_EQ(dosquerypathinfo(path.c_str(), &fs), NO_ERROR);
        // Only this bit changes; the date fields stay exactly as they were read.
        fs.attr &= ~(uint32_t)FILE_ARCHIVED;
        ASSERT_EQ(dossetpathinfo(path.c_str(), &fs), NO_ERROR);
        struct stat st;
        ASSERT_EQ(stat(h.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, ts[1].tv_sec);
        // The nanoseconds are compared too, since a whole-second comparison would miss a lost
        // fraction.
        EXPECT_EQ(st.st_mtim.tv_nsec, k.ns);
        EXPECT_EQ(attrof(path.c_str()), 0u);   // and the bit did clear
    }
    // another date is still set exactly
    filestatus fs;
    ASSERT_EQ(dosquerypathinfo("C:\\odd", &fs), NO_ERROR);
    // The file reports 10:20:30 for its real 10:20:31, so 10:20:34 counts as a new date. It
    // replaces the whole time, fraction included.
    packed(2024, 3, 5, 10, 20, 34, &fs.wdate, &fs.wtime);
    ASSERT_EQ(dossetpathinfo("C:\\odd", &fs), NO_ERROR);
    struct stat st;
    ASSERT_EQ(stat((c + "/odd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, localmoment(2024, 3, 5, 10, 20, 34));
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    // The attributes read above had the archive bit clear, and setting the new date must not bring
    // it back.
    EXPECT_EQ(attrof("C:\\odd"), 0u);
}

TEST(readonly, a_read_only_file_is_neither_changed_nor_deleted_nor_replaced)
{
    std::string c = freshmachine() + "/drive_c";
    oswrite("C:\\keep.txt", "w", "precious");
    oswrite("C:\\other.txt", "w", "other");
    setattr("C:\\keep.txt", FILE_READONLY);
    struct stat st;
    ASSERT_EQ(stat((c + "/keep.txt").c_str(), &st), 0);
    // All three write bits, for owner, group and others, have to be gone.
    EXPECT_EQ(st.st_mode & 0222, 0u);   // read-only is the missing write permission

    EXPECT_EQ(dosdelete("C:\\keep.txt"), ERROR_ACCESS_DENIED);
    // Spelled in another case, so the protection must follow the file that is found, not the
    // spelling.
    EXPECT_EQ(osremove("C:\\KEEP.TXT"), ERROR_ACCESS_DENIED);
    // The target's protection decides here: other.txt itself is writable.
    EXPECT_EQ(osrename("C:\\other.txt", "C:\\keep.txt"), ERROR_ACCESS_DENIED);
    for (const char *mode : {"w", "wb", "a", "r+", "w+", "ab"}) {
        // Reset for each mode so that EACCES can only come from this open and not from the
        // previous round.
        errno = 0;
        EXPECT_EQ(osfopen("C:\\keep.txt", mode), nullptr) << mode;
        EXPECT_EQ(errno, EACCES) << mode;
    }
    // Modes such as "w" empty a file on opening, so the text being intact shows that the refusal
    // came before the file was touched.
    EXPECT_EQ(hostread(c + "/keep.txt"), "precious");
    EXPECT_EQ(hostread(c + "/other.txt"), "other");
    FILE *f = osfopen("C:\\keep.txt", "rb");   // reading is fine
    ASSERT_NE(f, nullptr);
    fclose(f);
    // renaming the read-only file itself is allowed, as on OS/2
    EXPECT_EQ(osrename("C:\\keep.txt", "C:\\kept.txt"), NO_ERROR);
    EXPECT_EQ(attrof("C:\\kept.txt") & FILE_READONLY, (uint32_t)FILE_READONLY);

    // Clearing the attribute has to give back write permission, or the write and the replacement
    // below would fail.
    setattr("C:\\kept.txt", FILE_NORMAL);
    EXPECT_EQ(attrof("C:\\kept.txt") & FILE_READONLY, 0u);
    oswrite("C:\\kept.txt", "w", "changed");
    EXPECT_EQ(osrename("C:\\other.txt", "C:\\kept.txt"), NO_ERROR);   // replaces
    EXPECT_EQ(hostread(c + "/kept.txt"), "other");
    EXPECT_EQ(dosdelete("C:\\kept.txt"), NO_ERROR);

    // a file made read-only by a Linux program counts too
    hostwrite(c + "/linux.txt", "x");
    // Permissions alone make the file read-only here; the platform layer has recorded nothing
    // about it.
    chmod((c + "/linux.txt").c_str(), 0444);
    EXPECT_EQ(attrof("C:\\linux.txt") & FILE_READONLY, (uint32_t)FILE_READONLY);
    EXPECT_EQ(dosdelete("C:\\linux.txt"), ERROR_ACCESS_DENIED);
}

TEST(archive, set_on_write_cleared_on_request_set_again_by_any_change)
{
    std::string c = freshmachine() + "/drive_c";
    oswrite("C:\\a.txt", "w", "one");
    EXPECT_EQ(attrof("C:\\a.txt"), (uint32_t)FILE_ARCHIVED);
    setattr("C:\\a.txt", FILE_NORMAL);
    EXPECT_EQ(attrof("C:\\a.txt"), 0u);
    // A file whose archive bit is clear must also drop out of searches that demand the bit, as a
    // backup of changed files would use.
    EXPECT_EQ(search("C:\\*.*", MUST_HAVE_ARCHIVED | 0x27), names{});

    FILE *f = osfopen("C:\\a.txt", "r");   // reading changes nothing
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(attrof("C:\\a.txt"), 0u);

    // Nothing is written through this stream: opening for update is enough to set the bit.
    f = osfopen("C:\\a.txt", "r+");        // opened for writing: archived
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(attrof("C:\\a.txt"), (uint32_t)FILE_ARCHIVED);

    // cleared together with a new date, then changed by a plain Linux write
    filestatus fs;
    ASSERT_EQ(dosquerypathinfo("C:\\a.txt", &fs), NO_ERROR);
    // Setting a date is itself a change to the file, so this checks that the cleared archive bit
    // holds when both arrive in one call.
    packed(2001, 5, 6, 7, 8, 10, &fs.wdate, &fs.wtime);
    fs.attr = FILE_HIDDEN | FILE_SYSTEM;
    ASSERT_EQ(dossetpathinfo("C:\\a.txt", &fs), NO_ERROR);
    EXPECT_EQ(attrof("C:\\a.txt"), (uint32_t)(FILE_HIDDEN | FILE_SYSTEM));
    hostwrite(c + "/a.txt", "changed by another program");
    // The other program knows nothing of the bit, so its write has to be noticed from the file
    // itself. Hidden and system stay as they were.
    EXPECT_EQ(attrof("C:\\a.txt"), (uint32_t)(FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED));

    // a file no OS/2 program ever touched counts as archived
    hostwrite(c + "/fresh.txt", "x");
    // With no record that the bit was cleared, the answer is archived, so a backup would include
    // the file.
    EXPECT_EQ(attrof("C:\\fresh.txt"), (uint32_t)FILE_ARCHIVED);
    // and the bits survive read-only and a rename
    setattr("C:\\fresh.txt", FILE_READONLY | FILE_HIDDEN);
    // Renaming leaves the contents alone, so the archive bit stays clear and the hidden bit moves
    // along with the file.
    EXPECT_EQ(osrename("C:\\fresh.txt", "C:\\moved.txt"), NO_ERROR);
    EXPECT_EQ(attrof("C:\\moved.txt"), (uint32_t)(FILE_READONLY | FILE_HIDDEN));
}

TEST(attrs, without_extended_attributes_only_read_only_is_kept)
{
    std::string p = freshmachine();
    // a file system that refuses user extended attributes, when this host has one
    const char *candidates[] = {"/proc/self/fd/..", "/dev/shm", "/run", "/tmp"};
    std::string dir;
    // Tries each place until one accepts a directory but refuses the attribute. Places where the
    // directory can't be made are passed over.
    for (const char *cand : candidates) {
        // The process number keeps test runs at the same time from sharing a directory.
        std::string d = std::string(cand) + "/qm-noxattr-" + std::to_string(getpid());
        if (mkdir(d.c_str(), 0700) != 0)
            continue;
        // ENOTSUP is the one error that says the file system lacks such attributes; others, such
        // as a full disk, don't prove that.
        if (setxattr(d.c_str(), "user.qmprobe", "1", 1, 0) != 0 && errno == ENOTSUP) {
            dir = d;
            break;
        }
        // Reached when the probe attribute was stored or failed for another reason, so the
        // directory is of no use and is removed again.
        rmdir(d.c_str());
    }
    if (dir.empty())
        GTEST_SKIP() << "every writable file system here stores user extended attributes";
    // A link named after the drive letter is what makes the directory appear as drive N:.
    ASSERT_EQ(symlink(dir.c_str(), (p + "/dosdevices/n:").c_str()), 0);
    // The link was added after freshmachine had run, so the layer is started again to pick up the
    // new drive.
    ASSERT_EQ(osinit(), NO_ERROR);
    oswrite("N:\\f", "w", "x");
    EXPECT_EQ(attrof("N:\\f"), (uint32_t)FILE_ARCHIVED);
    setattr("N:\\f", FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY);
    // The call succeeds although hidden and system are lost. Read-only survives because it lives
    // in the file's permissions, and archived stays because there is nowhere to record that it was
    // cleared.
    EXPECT_EQ(attrof("N:\\f"), (uint32_t)(FILE_ARCHIVED | FILE_READONLY));
    setattr("N:\\f", FILE_NORMAL);
    EXPECT_EQ(attrof("N:\\f"), (uint32_t)FILE_ARCHIVED);
    std::filesystem::remove_all(dir);
}

TEST(dirs, creating_and_removing_directories_follows_os2)
{
    std::string c = freshmachine() + "/drive_c";
    EXPECT_EQ(doscreatedir("C:\\A"), NO_ERROR);
    // The lookup ignores case, so this is the directory just made; creating it again is refused
    // and does not count as success.
    EXPECT_EQ(doscreatedir("c:\\a"), ERROR_ACCESS_DENIED);        // exists
    EXPECT_EQ(doscreatedir("C:\\x\\y"), ERROR_PATH_NOT_FOUND);    // no parent
    EXPECT_EQ(doscreatedir("C:\\A\\B"), NO_ERROR);
    oswrite("C:\\A\\B\\f", "w", "x");
    EXPECT_EQ(doscreatedir("C:\\A\\B\\f"), ERROR_ACCESS_DENIED);   // a file of that name
    EXPECT_EQ(dosdeletedir("C:\\A\\B"), ERROR_ACCESS_DENIED);      // not empty
    EXPECT_EQ(dosdeletedir("C:\\A\\B\\f"), ERROR_ACCESS_DENIED);   // a file
    EXPECT_EQ(dosdelete("C:\\A\\B"), ERROR_ACCESS_DENIED);         // a directory
    // Only the last part is missing here, so the file is reported. When a directory on the way is
    // missing, as in the next check, the path is.
    EXPECT_EQ(dosdelete("C:\\A\\B\\g"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(dosdelete("C:\\A\\Q\\g"), ERROR_PATH_NOT_FOUND);
    // The file was created as "f", so this also shows deletion finding it in another case. It
    // empties the directory for the removals below.
    EXPECT_EQ(dosdelete("C:\\A\\B\\F"), NO_ERROR);
    EXPECT_EQ(dossetcurrentdir("C:\\A\\B"), NO_ERROR);
    // The directory is empty by now, so being current is the only reason left to refuse it. Moving
    // to the root lifts that.
    EXPECT_EQ(dosdeletedir("C:\\a\\b"), ERROR_CURRENT_DIRECTORY);
    EXPECT_EQ(dossetcurrentdir("C:\\"), NO_ERROR);
    // Trailing dots and blanks are dropped from a name, so this still means the directory B.
    EXPECT_EQ(dosdeletedir("C:\\a\\b. "), NO_ERROR);
    // A missing directory is a missing path for dosdeletedir, whereas osremove reports a missing
    // name as a file not found, as the last check shows.
    EXPECT_EQ(dosdeletedir("C:\\a\\b"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(dosdeletedir("C:\\"), ERROR_ACCESS_DENIED);
    // osremove takes directories as well as files, while dosdelete refused a directory above.
    EXPECT_EQ(osremove("C:\\A"), NO_ERROR);
    EXPECT_FALSE(hostexists(c + "/A"));
    EXPECT_EQ(osremove("C:\\A"), ERROR_FILE_NOT_FOUND);
}

TEST(streams, rename_moves_replaces_and_changes_case)
{
    std::string c = freshmachine() + "/drive_c";
    oswrite("C:\\old.txt", "w", "data");
    EXPECT_EQ(osrename("C:\\missing", "C:\\x"), ERROR_FILE_NOT_FOUND);
    // Ignoring case, the target name already exists, but it is the source itself. The rename must
    // change the spelling and not treat it as another file to be replaced.
    EXPECT_EQ(osrename("C:\\old.txt", "C:\\OLD.TXT"), NO_ERROR);
    EXPECT_TRUE(hostexists(c + "/OLD.TXT"));
    EXPECT_FALSE(hostexists(c + "/old.txt"));
    ASSERT_EQ(doscreatedir("C:\\D"), NO_ERROR);
    // Both the source and the target directory are spelled in a case that differs from the disk.
    // The new name's own case is kept, since it names nothing that exists yet.
    EXPECT_EQ(osrename("c:\\old.txt", "C:\\d\\New.txt"), NO_ERROR);
    EXPECT_EQ(hostread(c + "/D/New.txt"), "data");
    // The file is not moved into the directory, as a shell's move command would do; a full target
    // name is needed.
    EXPECT_EQ(osrename("C:\\D\\New.txt", "C:\\D"), ERROR_ACCESS_DENIED);   // onto a directory
    oswrite("C:\\D\\log", "a", "one ");
    // Appending under another spelling must reach the existing file. Otherwise a second file, LOG,
    // would appear and log would hold only the first word.
    oswrite("C:\\D\\LOG", "a", "two");
    EXPECT_EQ(hostread(c + "/D/log"), "one two");
}
