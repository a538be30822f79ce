// The work lists: line grammar, 8.3 shortening, the walks of both systems on real
// trees, splitting and merging, and the block copies.
#include "test_lists_env.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "common/records.h"
#include "jobs/jobs.h"
#include "link/link.h"
#include "lists/lists.h"
#include "target/target.h"
#include "transfer/transfer.h"

namespace {

// choppath treats one component by its last dot: that one splits off the extension, earlier dots
// and spaces become underscores, then the name is cut to 8 characters and the extension to 3.
// "archive.tar.gz" gives "archive_tar" and "gz", and so "archive_.gz". A leading dot starts no
// extension and turns into an underscore, while a dot at the very end stays.
TEST(shortening, componentsandpathsfollowthecutrule)
{
    struct { const char *in, *out; } cases[] = {
        {"README", "README"},
        {".profile", "_profile"},
        {"archive.tar.gz", "archive_.gz"},
        {"name.", "name."},
        {"my file.t t", "my_file.t_t"},
        {"Long File Name.text", "Long_Fil.tex"},
        {"a.b.c", "a_b.c"},
        {"ABCDEFGHIJ", "ABCDEFGH"},
        {"x.y", "x.y"},
        {"", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        char buf[64];
        std::strcpy(buf, c.in);
        choppath(buf);
        EXPECT_STREQ(buf, c.out);
    }
    // doremtoshort applies the same rule to each component between backslashes and leaves the
    // drive prefix and a trailing backslash alone. "Another long one.text\" becomes "Another_"
    // plus ".tex" plus the backslash, and a bare root has nothing to shorten.
    struct { const char *in, *out; } paths[] = {
        {"D:\\Very Long Directory\\x.y", "D:\\Very_Lon\\x.y"},
        {"D:\\Long Directory Name\\Another long one.text\\", "D:\\Long_Dir\\Another_.tex\\"},
        {"C:\\", "C:\\"},
        {"C:\\a.b.c\\.profile", "C:\\a_b.c\\_profile"},
    };
    for (auto &c : paths) {
        SCOPED_TRACE(c.in);
        char buf[128];
        std::strcpy(buf, c.in);
        doremtoshort(buf);
        EXPECT_STREQ(buf, c.out);
    }
}

TEST(shortening, onlyfatdrivesofthatsidearecut)
{
    // Both drive tables are globals that other tests also read, so they are copied here and put
    // back at the end. The checks between are EXPECT, not ASSERT, so that a failed case still
    // reaches the restore.
    int32_t loc[HPFSDRIVES], rem[HPFSDRIVES];
    std::memcpy(loc, lochpfs, sizeof loc);
    std::memcpy(rem, remhpfs, sizeof rem);
    std::memset(lochpfs, 0, sizeof lochpfs);
    std::memset(remhpfs, 0, sizeof remhpfs);
    // The tables are indexed by drive letter counted from C, so D: is entry 1 and E: is entry 2.
    // Only the value 1 leads to shortening; 2 and 0 leave the path as it is.
    lochpfs['D' - 'C'] = 1;   // D: is FAT on the Source
    lochpfs['E' - 'C'] = 2;
    // Side 1 looks in lochpfs and side 2 in remhpfs. The return code tells whether the drive
    // letter could be looked up, not whether the name was cut: the uncut E: path still gives 0. A:
    // would be index -2 and lower case d index 33, so both are refused with 1 and the path stays
    // untouched.
    struct { const char *in; int side, rc; const char *out; } cases[] = {
        {"D:\\Long File Name.text", 1, 0, "D:\\Long_Fil.tex"},
        {"E:\\Long File Name.text", 1, 0, "E:\\Long File Name.text"},
        {"D:\\Long File Name.text", 2, 0, "D:\\Long File Name.text"},   // Target table empty
        {"A:\\Long File Name.text", 1, 1, "A:\\Long File Name.text"},
        {"d:\\Long File Name.text", 1, 1, "d:\\Long File Name.text"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        char buf[64];
        std::strcpy(buf, c.in);
        EXPECT_EQ(chkfathpfs(buf, c.side), c.rc);
        EXPECT_STREQ(buf, c.out);
    }
    std::memcpy(lochpfs, loc, sizeof loc);
    std::memcpy(remhpfs, rem, sizeof rem);
}

TEST(lines, kindcodesgiveeachlineform)
{
    // The code picks both the word after "Local" and the direction: 120 and 121 are directories,
    // 122 and 123 drives, the rest plain files. Codes 2 and 7 give the same FROM line, so the code
    // can't be recovered from the text.
    struct { int kind; const char *line; } cases[] = {
        {1, "Local C:\\A\\B.TXT TO Remote D:\\A\\B.TXT\n"},
        {2, "Local C:\\A\\B.TXT FROM Remote D:\\A\\B.TXT\n"},
        {7, "Local C:\\A\\B.TXT FROM Remote D:\\A\\B.TXT\n"},
        {120, "Local Dir C:\\A\\B.TXT TO Remote D:\\A\\B.TXT\n"},
        {121, "Local Dir C:\\A\\B.TXT FROM Remote D:\\A\\B.TXT\n"},
        {122, "Local Drive C:\\A\\B.TXT TO Remote D:\\A\\B.TXT\n"},
        {123, "Local Drive C:\\A\\B.TXT FROM Remote D:\\A\\B.TXT\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.kind);
        char out[WALKBUF];
        EXPECT_EQ(mklist("C:\\A\\B.TXT", c.kind, "D:\\A\\B.TXT", out, sizeof out), 0);
        EXPECT_STREQ(out, c.line);
    }
    // The full line takes 38 characters and its end mark, far more than 20. mklist must then
    // return 1 and leave an empty string, since a shortened line would still read like a valid
    // entry with a wrong path.
    char small[20];
    EXPECT_EQ(mklist("C:\\A\\B.TXT", 1, "D:\\A\\B.TXT", small, sizeof small), 1);
    EXPECT_STREQ(small, "");
}

// Everything written to liststrm while fn runs.
template <class F> std::string intolist(F fn)
{
    // The list functions write to the global liststrm, so a temporary file takes the place of the
    // group file. The pointer is cleared before the file is closed, which keeps later calls from
    // writing to a closed stream, and the rewind is needed between writing and reading the same
    // stream.
    FILE *f = std::tmpfile();
    liststrm = f;
    fn();
    liststrm = nullptr;
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s += (char)c;
    std::fclose(f);
    return s;
}

TEST(lines, addtolistrefusesdrivesandoverlonglines)
{
    int showab = myconfig.showab;
    // With showab off the accepted drives run from C: to Z:, in upper case only. A: and B: come in
    // when it is on, as the B: line further down shows. The setting is global and is restored
    // after the last captured list.
    myconfig.showab = 0;
    std::string got = intolist([] {
        EXPECT_EQ(addtolist("C:\\X", 1, "C:\\X"), 0);
        EXPECT_EQ(addtolist("Z:\\X", 1, "Z:\\X"), 0);
        EXPECT_EQ(addtolist("A:\\X", 1, "A:\\X"), 1);
        EXPECT_EQ(addtolist("c:\\X", 1, "c:\\X"), 1);
        EXPECT_EQ(addtolist("\\X", 1, "\\X"), 1);
        // Three characters of root plus SCANBUF more can't fit a buffer of SCANBUF. The comparison
        // after the block shows that such a refusal, like the others, writes nothing at all, not
        // even a partial line.
        std::string longpath = "C:\\" + std::string(SCANBUF, 'x');
        EXPECT_EQ(addtolist(longpath.c_str(), 1, "C:\\X"), 1);
    });
    EXPECT_EQ(got, "Local C:\\X TO Remote C:\\X\nLocal Z:\\X TO Remote Z:\\X\n");
    myconfig.showab = 1;
    got = intolist([] { EXPECT_EQ(addtolist("B:\\X", 120, "B:\\X"), 0); });
    EXPECT_EQ(got, "Local Dir B:\\X TO Remote B:\\X\n");
    myconfig.showab = showab;
    EXPECT_EQ(addtolist("C:\\X", 1, "C:\\X"), 1);   // no group file open
}

TEST(lines, rootentriesandheadersjoinbasesonce)
{
    std::string got = intolist([] {
        // locwpath and recwpath are the directories the header and entry functions join names to.
        // A root already ends in a backslash and must not get a second one, while C:\DIR needs one
        // added.
        std::strcpy(locwpath, "C:\\");
        std::strcpy(recwpath, "D:\\");
        locommentto();
        lofileto("CONFIG.SYS");
        lodirto("OS2");
        // Changing the paths within a group affects the entries that follow but writes no new
        // header: the last expected line uses C:\DIR although the header still names C:\.
        std::strcpy(locwpath, "C:\\DIR");
        std::strcpy(recwpath, "D:\\OTHER");
        lofileto("A B.TXT");
    });
    EXPECT_EQ(got,
              "#NewGroup\n#Local_BaseDir C:\\\n#Remote_BaseDir D:\\\n"
              "Local C:\\CONFIG.SYS TO Remote D:\\CONFIG.SYS\n"
              "Local Dir C:\\OS2 TO Remote D:\\OS2\n"
              "Local C:\\DIR\\A B.TXT TO Remote D:\\OTHER\\A B.TXT\n");
}

TEST(lines, anoverlonglineisreadawaywhole)
{
    // rdline returns 0 for a line, 2 for one too long for the buffer and 1 at the end of the file.
    // The 30 x's overflow the 16 bytes, and their remainder has to be read away, or the next call
    // would return the tail as a line of its own.
    FILE *f = std::tmpfile();
    std::string big(30, 'x');
    std::fputs(("short\n" + big + "\nnext\n").c_str(), f);
    // fwrite with a length is needed here because fputs would stop at the leading NUL and write
    // nothing.
    std::fwrite("\0nul\n", 1, 5, f);
    std::fputs("last", f);
    std::rewind(f);
    char buf[16];
    EXPECT_EQ(rdline(buf, sizeof buf, f), 0);
    EXPECT_STREQ(buf, "short\n");
    EXPECT_EQ(rdline(buf, sizeof buf, f), 2);
    EXPECT_EQ(rdline(buf, sizeof buf, f), 0);
    EXPECT_STREQ(buf, "next\n");
    // A line that starts with a NUL is read as an empty one, from inside the buffer.
    EXPECT_EQ(rdline(buf, sizeof buf, f), 0);
    EXPECT_STREQ(buf, "");
    // A last line without a line end still counts as a line; the end of the file is reported by
    // the call after it.
    EXPECT_EQ(rdline(buf, sizeof buf, f), 0);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(rdline(buf, sizeof buf, f), 1);
    std::fclose(f);
}

TEST(copies, blocksof79bytescopyandappendwhole)
{
    std::string base = freshbase("copies");
    // The sizes lie around the 79-byte block: nothing, a lone byte, one short of a block, exactly
    // one, one over, exactly two, and many with a partial block at the end (1000 is 12 blocks and
    // 52 bytes).
    for (int n : {0, 1, 78, 79, 80, 158, 1000}) {
        SCOPED_TRACE(n);
        // The pattern repeats only after 256 bytes, so a block that is lost, doubled or misplaced
        // changes the result. It holds a NUL at index 73 and a line feed at index 111, so a copy
        // that works by strings or lines would fail too.
        std::string data;
        for (int i = 0; i < n; i++)
            data += (char)(i * 7 + 1);
        put(base + "\\SRC", data);
        // The old 12 bytes must vanish even when the source is empty, so the copy has to truncate
        // its destination. The append that follows then starts from exactly one copy of the data.
        // Both functions take the destination first.
        put(base + "\\DST", "old contents");
        EXPECT_EQ(copyafile((base + "\\DST").c_str(), (base + "\\SRC").c_str()), 0);
        EXPECT_EQ(get(base + "\\DST"), data);
        EXPECT_EQ(catafile((base + "\\DST").c_str(), (base + "\\SRC").c_str()), 0);
        EXPECT_EQ(get(base + "\\DST"), data + data);
    }
    // A source that can't be opened changes nothing; a missing destination is made.
    EXPECT_EQ(copyafile((base + "\\DST").c_str(), (base + "\\NONE").c_str()), 0);
    // The destination still holds the doubled data of the last round. The missing source gave
    // return code 0 as well, so a caller can't tell from the code that nothing was copied.
    EXPECT_FALSE(get(base + "\\DST").empty());
    EXPECT_EQ(catafile((base + "\\NEW").c_str(), (base + "\\SRC").c_str()), 0);
    EXPECT_EQ(get(base + "\\NEW"), get(base + "\\SRC"));
}

const char *const groupheader =
    "#NewGroup\n#Local_BaseDir C:\\G\n#Remote_BaseDir D:\\G\n";

TEST(split, fromlinesapartheadersandtolineskept)
{
    const std::string group = std::string(groupheader) +
        "Local C:\\G\\A.TXT TO Remote D:\\G\\A.TXT\n"
        "Local Dir C:\\G\\SUB TO Remote D:\\G\\SUB\n"
        "Local C:\\G\\B.TXT FROM Remote D:\\G\\B.TXT\n"
        "Local Dir C:\\G\\RSUB FROM Remote D:\\G\\RSUB\r\n"
        "a stray text\n"
        "Local C:\\G\\#NewGroup TO Remote D:\\G\\#NewGroup\n";
    // splitrem sends FROM lines to LST_TEMPREM, and headers and TO lines to LST_TEMPLOC. Without
    // copysubdirs the Dir lines of both directions are dropped. A line that is neither header nor
    // entry goes to neither list, and a carriage return before the line end is kept.
    struct { int copysubdirs; const char *rem, *loc; } cases[] = {
        {1,
         "Local C:\\G\\B.TXT FROM Remote D:\\G\\B.TXT\n"
         "Local Dir C:\\G\\RSUB FROM Remote D:\\G\\RSUB\r\n",
         "Local C:\\G\\A.TXT TO Remote D:\\G\\A.TXT\n"
         "Local Dir C:\\G\\SUB TO Remote D:\\G\\SUB\n"
         "Local C:\\G\\#NewGroup TO Remote D:\\G\\#NewGroup\n"
         "Local C:\\G\\#NewGroup TO Remote D:\\G\\#NewGroup\n"},
        {0,
         "Local C:\\G\\B.TXT FROM Remote D:\\G\\B.TXT\n",
         "Local C:\\G\\A.TXT TO Remote D:\\G\\A.TXT\n"
         "Local C:\\G\\#NewGroup TO Remote D:\\G\\#NewGroup\n"
         "Local C:\\G\\#NewGroup TO Remote D:\\G\\#NewGroup\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.copysubdirs);
        freshbase("split");
        tsendparms.copysubdirs = c.copysubdirs;
        put(inbase(LST_TEMPDIRS), group);
        splitrem();
        EXPECT_EQ(get(inbase(LST_TEMPREM)), c.rem);
        EXPECT_EQ(get(inbase(LST_TEMPLOC)), std::string(groupheader) + c.loc);
        // The group file itself is replaced by the TO part, so a walk that reads it afterwards
        // meets no FROM lines.
        EXPECT_EQ(get(inbase(LST_TEMPDIRS)), get(inbase(LST_TEMPLOC)));
    }
    // freshbase doesn't reset the send parameters, so the flag is put back by hand for the tests
    // that follow.
    tsendparms.copysubdirs = 1;
}

// A hand-written batch file often ends without a line end; the group's last line must
// still stay a line of its own once the walked files are joined behind it.
TEST(split, lastlinewithoutlineendstaysalineofitsown)
{
    // The first case ends in a TO line and follows it into the Source's merge, the second ends in
    // a FROM line and follows it into the Target's. Without an added line end the first would run
    // on as "D:\SPL\DLocal C:\SPL...", one broken line in place of two.
    struct { const char *last; const char *list; const char *want; } cases[] = {
        {"Local Dir C:\\SPL\\SRC\\D TO Remote D:\\SPL\\D", LST_LOCPART,
         "Local Dir C:\\SPL\\SRC\\D TO Remote D:\\SPL\\D\n"
         "Local C:\\SPL\\SRC\\D\\f.txt TO Remote D:\\SPL\\D\\f.txt\n"},
        {"Local C:\\SPL\\SRC\\g.txt FROM Remote D:\\SPL\\g.txt", LST_ALLFILES,
         "Local C:\\SPL\\SRC\\g.txt FROM Remote D:\\SPL\\g.txt\n"
         "WALKED\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.last);
        std::string base = freshbase("SPL");
        put(base + "\\SRC\\D\\f.txt", "f");
        std::strcpy(curlobase, "C:\\SPL\\SRC");
        std::strcpy(currebase, "D:\\SPL");
        tsendparms.copysubdirs = 1;
        put(inbase(LST_TEMPDIRS), std::string("#NewGroup\n#Local_BaseDir C:\\SPL\\SRC\n"
                                              "#Remote_BaseDir D:\\SPL\n") + c.last);
        splitrem();
        // The Source's merge of its walk, and the Target's merge of its own.
        initxfer();
        recursdir();
        comboloc();
        // This stands in for the output of the Target's walk. It comes after comboloc because both
        // merges use LST_ALLFILES: comboloc reads the Source's walk from it, and comborem then
        // overwrites it with the FROM lines and the Target's walk.
        put(inbase(LST_ALLRECUR), "WALKED\n");
        comborem();
        std::string got = get(inbase(c.list));
        EXPECT_NE(got.find(c.want), std::string::npos) << got;
    }
}

TEST(merge, transferlistkeepstheorderofthework)
{
    freshbase("merge");
    // The transfer list and the partial list start with leftovers. comboloc must delete the first
    // and overwrite the second, not append to it, or work of an earlier group would be carried
    // over.
    put(inbase(LST_LOCREM), "stale\n");
    put(inbase(LST_TEMPLOC), "H\nTO1\n");
    put(inbase(LST_ALLFILES), "TO2\n");
    put(inbase(LST_ALLREM), "FROM1\nFROM2\n");
    put(inbase(LST_LOCPART), "left by a cut-off group\n");
    comboloc();
    // Until the Target's part is in, there is no transfer list to retry from.
    EXPECT_FALSE(exists(inbase(LST_LOCREM)));
    EXPECT_EQ(get(inbase(LST_LOCPART)), "H\nTO1\nTO2\n");
    // The second step puts the FROM lines behind the finished TO part and leaves no partial list
    // behind, so the existence of LST_LOCREM marks a complete merge.
    combolocrem();
    EXPECT_EQ(get(inbase(LST_LOCREM)), "H\nTO1\nTO2\nFROM1\nFROM2\n");
    EXPECT_FALSE(exists(inbase(LST_LOCPART)));

    put(inbase(LST_TEMPREM), "FROMLINE\n");
    put(inbase(LST_ALLRECUR), "WALKED\n");
    comborem();
    EXPECT_EQ(get(inbase(LST_ALLFILES)), "FROMLINE\nWALKED\n");
}

// The Source tree of the walk tests, below C:\WALK\SRC.
void sourcetree(const std::string &src)
{
    // The files the walk should take have lengths that add up to 26 with top.txt. Each file it
    // should skip holds one byte, so taking one in by mistake shows in the byte total as well as
    // in the list.
    put(src + "\\top.txt", "0123456789");
    put(src + "\\My Files\\a.txt", "aaa");
    put(src + "\\My Files\\hid.txt", "hidden");
    sethidden(src + "\\My Files\\hid.txt");
    put(src + "\\My Files\\.dotfile", "x");
    put(src + "\\My Files\\.dotdir\\x.txt", "x");
    put(src + "\\My Files\\Hidden\\h.txt", "x");
    sethidden(src + "\\My Files\\Hidden");
    put(src + "\\My Files\\L2\\b.txt", "bb");
    put(src + "\\My Files\\L2\\L3\\c.txt", "c");
    put(src + "\\B\\B1\\d.txt", "dddd");
}

TEST(sourcewalk, levelbylevelwithhiddenanddotnames)
{
    freshbase("WALK");
    std::string src = "C:\\WALK\\SRC";
    sourcetree(src);
    std::strcpy(curlobase, src.c_str());
    std::strcpy(currebase, "D:\\DST");
    put(inbase(LST_TEMPDIRS),
        "#NewGroup\n#Local_BaseDir C:\\WALK\\SRC\n#Remote_BaseDir D:\\DST\n"
        "Local Dir C:\\WALK\\SRC\\My Files TO Remote D:\\DST\\My Files\n"
        "Local Dir C:\\WALK\\SRC\\B TO Remote D:\\DST\\B\n"
        "Local Dir C:\\WALK\\SRC\\Nope TO Remote D:\\DST\\Nope\n"
        "Local C:\\WALK\\SRC\\top.txt TO Remote D:\\DST\\top.txt\n"
        "Local C:\\WALK\\SRC\\missing.txt TO Remote D:\\DST\\missing.txt\n");
    initxfer();
    EXPECT_EQ(recursdir(), 0);
    // The missing directory is named and nothing is listed for it, so nothing of it is
    // made on the Target.
    EXPECT_EQ(get(inbase(LST_ALLDIRS)),
              "My Files\nB\n"
              "My Files\\L2\nB\\B1\n"
              "My Files\\L2\\L3\n");
    auto line = [](const char *rel) {
        return std::string("Local C:\\WALK\\SRC\\") + rel + " TO Remote D:\\DST\\" + rel + "\n";
    };
    EXPECT_EQ(get(inbase(LST_ALLFILES)),
              line("My Files\\a.txt") + line("My Files\\hid.txt") +
              line("My Files\\L2\\b.txt") + line("B\\B1\\d.txt") + line("My Files\\L2\\L3\\c.txt"));
    // top.txt by its own line, five walked files.
    EXPECT_EQ(xfer_pr.totfiles, 6);
    EXPECT_EQ(xfer_pr.totbytes, 10 + 3 + 6 + 2 + 4 + 1);
}

TEST(sourcewalk, groupwithoutdirectorylinesonlycountsitsfiles)
{
    freshbase("WALK0");
    put("C:\\WALK0\\SRC\\one.txt", "12345");
    std::strcpy(curlobase, "C:\\WALK0\\SRC");
    std::strcpy(currebase, "D:\\");
    // A Drive line starts no walk. If it did, the lists would fill with the contents of C: and the
    // totals would go beyond the one file of 5 bytes.
    put(inbase(LST_TEMPDIRS),
        "#NewGroup\n#Local_BaseDir C:\\WALK0\\SRC\n#Remote_BaseDir D:\\\n"
        "Local C:\\WALK0\\SRC\\one.txt TO Remote D:\\one.txt\n"
        "Local Drive C:\\ TO Remote D:\\\n");
    initxfer();
    EXPECT_EQ(recursdir(), 0);
    EXPECT_EQ(get(inbase(LST_ALLDIRS)), "");
    EXPECT_EQ(get(inbase(LST_ALLFILES)), "");
    EXPECT_EQ(xfer_pr.totfiles, 1);
    EXPECT_EQ(xfer_pr.totbytes, 5);
}

TEST(targetwalk, fromlinesfirstthenwalkedfilesfromtheroot)
{
    freshbase("RWALK");
    put("D:\\DATA\\X.TXT", "xx");
    put("D:\\DATA\\SUB\\Y.TXT", "yyy");
    put("D:\\DATA\\.part", "temporary");
    put("D:\\one.txt", "1");
    std::strcpy(currebase, "D:\\");
    std::strcpy(curlobase, "C:\\");
    // gone.txt doesn't exist on D:. Its line still passes into LST_ALLFILES unchanged, but it
    // isn't counted, which leaves one.txt and the two walked files as the total of 3. The .part
    // file is skipped for its leading dot.
    const std::string rem =
        "Local Dir C:\\DATA FROM Remote D:\\DATA\n"
        "Local C:\\one.txt FROM Remote D:\\one.txt\n"
        "Local C:\\gone.txt FROM Remote D:\\gone.txt\n";
    put(inbase(LST_TEMPREM), rem);
    initxfer();
    EXPECT_EQ(rerecursdir(), 0);
    // Paths are relative to the base. With the base at a root only "D:\" is taken off, so the
    // entries begin with DATA and not with a backslash.
    EXPECT_EQ(get(inbase(LST_ALLDIRS)), "DATA\nDATA\\SUB\n");
    const std::string walked =
        "Local C:\\DATA\\X.TXT FROM Remote D:\\DATA\\X.TXT\n"
        "Local C:\\DATA\\SUB\\Y.TXT FROM Remote D:\\DATA\\SUB\\Y.TXT\n";
    EXPECT_EQ(get(inbase(LST_ALLRECUR)), walked);
    EXPECT_EQ(get(inbase(LST_ALLFILES)), rem + walked);
    EXPECT_EQ(xfer_pr.totfiles, 3);
    EXPECT_EQ(xfer_pr.totbytes, 2 + 3 + 1);
}

TEST(targetwalk, emptyfrompartgivesemptylists)
{
    freshbase("RWALK0");
    put(inbase(LST_TEMPREM), "");
    std::strcpy(currebase, "D:\\");
    std::strcpy(curlobase, "C:\\");
    EXPECT_EQ(rerecursdir(), 0);
    for (const char *l : {LST_ALLDIRS, LST_ALLRECUR, LST_ALLFILES}) {
        SCOPED_TRACE(l);
        // get returns an empty string for a missing file too, so the existence check is what
        // proves that the lists were really written.
        EXPECT_TRUE(exists(inbase(l)));
        EXPECT_EQ(get(inbase(l)), "");
    }
}

TEST(directories, sourcedirectoriesofthetargetwalkaremadeshortenedonfat)
{
    std::string base = freshbase("MKLOC");
    std::snprintf(curlobase, sizeof curlobase, "%s\\OUT", base.c_str());
    mkdirs(curlobase);
    // Parents come before children, as a walk writes them, and one line ends in a carriage return
    // that must not become part of the directory name.
    put(inbase(LST_TREMDIRS), "A\nA\\Long Directory\r\nB\n");
    int32_t saved = lochpfs[0];
    // Entry 0 is drive C:. The old value goes back right after the call, before any check, so the
    // other tests see the table unchanged.
    lochpfs[0] = 1;   // C: takes no long names
    mkemlocdirs();
    lochpfs[0] = saved;
    filestatus st;
    for (const char *d : {"A", "A\\Long_Dir", "B"}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(dosquerypathinfo((std::string(curlobase) + "\\" + d).c_str(), &st), 0);
    }
    EXPECT_NE(dosquerypathinfo((std::string(curlobase) + "\\A\\Long Directory").c_str(), &st), 0);
}

// The Target's lists as its own walk writes them pass the Source's check whole, for
// bases at a root or below one, and for a directory line that fetches the base itself.
TEST(remotelists, awalksownlinesarekeptwhole)
{
    struct basecase {
        const char *lo, *re, *rem;
    } cases[] = {
        {"C:\\", "D:\\", "Local Dir C:\\DATA FROM Remote D:\\DATA\nLocal C:\\one.txt FROM Remote D:\\one.txt\n"},
        {"C:\\IN", "D:\\DATA", "Local Dir C:\\IN\\SUB FROM Remote D:\\DATA\\SUB\n"},
        {"C:\\IN", "D:\\DATA", "Local Dir C:\\IN\\ FROM Remote D:\\DATA\\\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.rem);
        freshbase("RCHECK");
        // freshbase empties only its own directory on C:, so files that an earlier case or test
        // left on D: would otherwise be walked as well.
        cleardrive('D');
        put("D:\\DATA\\X.TXT", "xx");
        put("D:\\DATA\\SUB\\Y.TXT", "yyy");
        put("D:\\DATA\\SUB\\My Dir\\Z.TXT", "z");
        put("D:\\one.txt", "1");
        std::strcpy(curlobase, c.lo);
        std::strcpy(currebase, c.re);
        put(inbase(LST_TEMPREM), c.rem);
        ASSERT_EQ(rerecursdir(), 0);
        std::string files = get(inbase(LST_ALLFILES)), dirs = get(inbase(LST_ALLDIRS));
        // An empty or failed walk would pass the comparisons below without testing anything. The
        // three cases give 5, 3 and 4 lines, counting the group's own lines.
        ASSERT_GT(std::count(files.begin(), files.end(), '\n'), 1) << files;
        // The walk's results are stored under the names the Source uses for lists it received.
        // chkremlists compares them with the FROM lines in LST_TEMPREM, rewrites both in place and
        // returns how many lines it refused.
        put(inbase(LST_ALLREM), files);
        put(inbase(LST_TREMDIRS), dirs);
        EXPECT_EQ(chkremlists(), 0);
        EXPECT_EQ(get(inbase(LST_ALLREM)), files);
        EXPECT_EQ(get(inbase(LST_TREMDIRS)), dirs);
    }
}

// Every line the group did not ask for is refused; the good ones keep their place.
TEST(remotelists, linesbeyondthefetcheddirectoriesarerefused)
{
    freshbase("RREFUSE");
    std::strcpy(curlobase, "C:\\IN");
    std::strcpy(currebase, "D:\\DATA");
    // The group asks for two things: one file by its exact line, which may lie outside both bases,
    // and everything below SUB. The lists that follow are measured against these two lines.
    put(inbase(LST_TEMPREM), "Local C:\\own.txt FROM Remote D:\\elsewhere\\own.txt\r\n"
                             "Local Dir C:\\IN\\SUB FROM Remote D:\\DATA\\SUB\r\n");
    const std::string good1 = "Local C:\\own.txt FROM Remote D:\\elsewhere\\own.txt\r\n";
    const std::string good2 = "Local C:\\IN\\SUB\\A\\x.txt FROM Remote D:\\DATA\\SUB\\A\\x.txt\n";
    const char *bad[] = {
        "Local C:\\IN\\SUB\\x.txt TO Remote D:\\DATA\\SUB\\x.txt",        // sends
        "Local C:\\SECRET.TXT FROM Remote D:\\DATA\\SUB\\x.txt",          // outside the base
        "Local C:\\IN\\SUB\\y.txt FROM Remote D:\\DATA\\SUB\\x.txt",      // another name
        "Local C:\\IN\\OTHER\\x.txt FROM Remote D:\\DATA\\OTHER\\x.txt",  // not fetched
        "Local C:\\IN\\SUB\\..\\..\\x FROM Remote D:\\DATA\\SUB\\..\\..\\x",
        "Local C:\\IN\\SUB/../../x FROM Remote D:\\DATA\\SUB/../../x",
        "Local C:\\IN\\SUB\\. .\\x FROM Remote D:\\DATA\\SUB\\. .\\x",
        "Local C:\\IN\\SUB\\\\x FROM Remote D:\\DATA\\SUB\\\\x",
        "Local C:\\IN\\SUB\\C:x FROM Remote D:\\DATA\\SUB\\C:x",
        "Local Dir C:\\IN\\OTHER FROM Remote D:\\DATA\\OTHER",
        "Local C:\\own.txt FROM Remote D:\\elsewhere\\own.txt TO Remote D:\\x",
    };
    std::string list = good1;
    for (const char *b : bad)
        list += std::string(b) + "\n";
    // The overlong line stands just before the last good one, so good2 survives only if the reader
    // skips the whole line and goes on cleanly at the next.
    list += std::string(LINEBUF + 10, 'L') + "\n" + good2;
    put(inbase(LST_ALLREM), list);
    // These are relative paths, of which only SUB and SUB\A are covered. SUBX begins with the same
    // letters but is another directory, so the comparison has to end at a component boundary.
    put(inbase(LST_TREMDIRS), "SUB\nSUB\\A\n..\nSUB\\..\\..\nSUB/..\n\\SUB\nC:\\SUB\nOTHER\nSUBX\n");
    // 11 bad file lines, the overlong one and 7 directories make 19 refusals. The surviving lines
    // keep their order and their own line ends, with or without a carriage return.
    EXPECT_EQ(chkremlists(), (int)(sizeof bad / sizeof bad[0]) + 1 + 7);
    EXPECT_EQ(get(inbase(LST_ALLREM)), good1 + good2);
    EXPECT_EQ(get(inbase(LST_TREMDIRS)), "SUB\nSUB\\A\n");
}

}  // namespace
