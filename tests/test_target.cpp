// The real Target over the simulated cable, driven command by command: each answer's
// code, parm, length and data, the console lines, and what happened to the files.
#include "test_target_env.h"

#include <chrono>
#include <map>

#include "common/common.h"

namespace {

// The length comes from datalen and not from a terminator, so a NUL inside the data stays in the
// string and shows up in a comparison. A zero or negative datalen gives an empty string, which
// keeps a negative value from turning into a huge size.
std::string text(const Packet &pk)
{
    return std::string((const char *)pk.data, pk.datalen > 0 ? pk.datalen : 0);
}

class target : public withtarget {};

// Rows are filled by position, so the order of the fields matters. A datalen of -1 and a null text
// or console switch their check off. An empty text is still a check, and a datalen of 0 also asks
// for the NUL in the first data byte.
struct want {
    int cmd;
    int parm;
    int datalen;         // -1: not checked
    const char *text;    // the data as text, when given
    const char *console; // a console line the command writes, when given
};

// The checks are EXPECTs, so one wrong field doesn't hide the others or stop a table loop. The
// console line is waited for, up to T_WAIT, because it comes from another process and need not be
// there yet when the answer arrives over the link.
void expect(tpair &p, const Packet &a, const want &w)
{
    EXPECT_EQ(a.cmd, w.cmd);
    EXPECT_EQ(a.parm, w.parm);
    if (w.datalen >= 0) {
        EXPECT_EQ(a.datalen, w.datalen);
    }
    if (w.text) {
        EXPECT_EQ(text(a), w.text);
    }
    if (w.datalen == 0) {
        EXPECT_EQ(a.data[0], 0) << "an empty answer carries a NUL";
    }
    if (w.console) {
        EXPECT_GE(hwaitline(p.tgt, w.console, T_WAIT), 0) << w.console;
    }
}

TEST_F(target, text_commands_answer_as_their_table_row_says)
{
    mkdir(tpath(p, "SUB").c_str(), 0755);
    mkdir(tpath(p, "OLD").c_str(), 0755);
    hostput(tpath(p, "DOOMED.TXT"), "x");
    hostput(tpath(p, "KEEP.TXT"), "hello");
    struct {
        int cmd;
        const char *path;
        want w;
    } cases[] = {
        {LO_CWD, "", {PK_ACK, 0, 3, "C:\\", "Current directory is C:\\"}},
        {LO_CD, "C:\\SUB", {PK_ACK, 0, 6, "C:\\SUB", "New current directory is C:\\SUB"}},
        {LO_CD, "C:\\NOSUCH", {PK_ACK, 0, 6, "C:\\SUB", "New current directory is C:\\SUB"}},
        {LO_CWD, "", {PK_ACK, 0, 6, "C:\\SUB", nullptr}},
        {LO_CD, "\\", {PK_ACK, 0, 3, "C:\\", nullptr}},
        {LO_DRIVE, "5:", {PK_ACK, 0, 0, "", nullptr}},
        {LO_DRIVE, "c:", {PK_ACK, 0, 0, "", nullptr}},
        {LO_MKDIR, "c:\\newdir", {PK_ACK, 0, 0, "", nullptr}},
        // one that is there already is no failure: nothing is said
        {LO_MKDIR, "c:\\newdir", {PK_ACK, 0, 0, "", nullptr}},
        // with the directories above it; and one that can't be made says why
        {LO_MKDIR, "C:\\Made\\with\\Parents", {PK_ACK, 0, 0, "", nullptr}},
        {LO_MKDIR, "C:\\KEEP.TXT\\sub", {PK_ACK, 0, 0, "", "Make local directory C:\\KEEP.TXT\\sub failed: Not a directory"}},
        {LO_MKDIR, "C:\\KEEP.TXT", {PK_ACK, 0, 0, "", "Make local directory C:\\KEEP.TXT failed: File exists"}},
        {LO_RMDIR, "C:\\OLD", {PK_ACK, 0, 0, "", "C:\\OLD directory deleted"}},
        {LO_RMDIR, "C:\\OLD", {PK_ACK, 0, 0, "", "Remove Directory failed.  Is the directory in use??"}},
        {LO_DELFILE, "C:\\DOOMED.TXT\r\n", {PK_ACK, 0, 0, "", "Deleting file C:\\DOOMED.TXT"}},
        {LO_DELFILE, "C:\\DOOMED.TXT", {RE_FAIL, 0, 0, "", "C:\\DOOMED.TXT file delete failed"}},
        {LO_GETREMBASE, "", {PK_ACK, 0, 3, "C:\\", nullptr}},
        {LO_SENDREMBASE, "C:\\R", {PK_ACK, 0, 0, "", nullptr}},
        {LO_SENDLOCBASE, "D:\\L", {PK_ACK, 0, 0, "", nullptr}},
        {LO_MKZEROFILE, "C:\\KEEP.TXT", {PK_ACK, 0, 0, "", nullptr}},
        {LO_CLEARTEMPS, "", {PK_ACK, 0, 0, "", nullptr}},
        {LO_SENDTEST, "anything", {LO_SENDTEST, 0, 29, "remote sending junk and stuff", nullptr}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.cmd) + " " + c.path);
        Packet a = tpathcmd(c.cmd, c.path, 0);
        expect(p, a, c.w);
    }
    struct stat st;
    EXPECT_EQ(stat(tpath(p, "newdir").c_str(), &st), 0) << "made under the name given";
    EXPECT_EQ(stat(tpath(p, "Made/with/Parents").c_str(), &st), 0);
    EXPECT_FALSE(hostexists(tpath(p, "OLD")));
    EXPECT_FALSE(hostexists(tpath(p, "DOOMED.TXT")));
    EXPECT_EQ(hostget(tpath(p, "KEEP.TXT")), "") << "LO_MKZEROFILE truncates";
}

TEST_F(target, a_read_only_file_is_not_deleted)
{
    hostput(tpath(p, "RO.TXT"), "keep me");
    // On a POSIX host, deleting a file needs write permission on its directory, not on the file,
    // so mode 0444 alone wouldn't stop the delete. The refusal has to come from the Target reading
    // the mode as its read-only attribute.
    chmod(tpath(p, "RO.TXT").c_str(), 0444);
    Packet a = tpathcmd(LO_DELFILE, "C:\\RO.TXT", 0);
    expect(p, a, {RE_FAIL, 0, 0, "", "C:\\RO.TXT file delete failed"});
    EXPECT_GE(hwaitline(p.tgt, "Delete failed.  Is the file Read Only??", T_WAIT), 0);
    EXPECT_GE(hwaitline(p.tgt, "Deleting file C:\\RO.TXT", T_WAIT), 0);
    EXPECT_EQ(hostget(tpath(p, "RO.TXT")), "keep me");
}

TEST_F(target, an_unknown_code_gets_no_reply_and_the_next_command_is_served)
{
    Packet pk;
    for (int code : {0, 1, 3, 99, 200, (int)LO_BLASTRESUME}) {
        pk.datalen = 0;
        pk.cmd = (int16_t)code;
        pk.parm = 0;
        pk.seqmark = SEQMARK_SEQ;
        pk.data[0] = 0;
        // The packet is sent bare, without the helpers that collect an answer, since none is due.
        // The console line is the sign that the Target took the code. The LO_CWD after the loop
        // then shows that the link still carries a command and its answer.
        sendpk(&pk);
        ASSERT_GE(hwaitline(p.tgt, "Received unknown command", T_WAIT), 0) << code;
    }
    Packet a = tpathcmd(LO_CWD, "", 0);
    expect(p, a, {PK_ACK, 0, 3, "C:\\", "Current directory is C:\\"});
}

// ---- the ending commands ----

struct ending {
    int cmd;
    int answered;          // 1: answered (its answer is checked by the loop's own tests)
    const char *console;   // the line it writes, when any
};

// googletest finds this function by argument type when it prints a parameter. Without it, the
// struct would be shown as raw bytes, including pointer values that tell a reader nothing.
void PrintTo(const ending &e, std::ostream *os)
{
    *os << "code " << e.cmd;
}

// googletest builds a new fixture object for each parameter. That matters here because each
// command ends the Target process, so no two cases can share one.
class ends : public withtarget, public ::testing::WithParamInterface<ending> {};

// Each ends the program with status 0; a file still being received is dropped and
// its old copy stays, with nothing of the unfinished copy left beside it.
TEST_P(ends, the_loop_and_an_unfinished_receive)
{
    const ending &e = GetParam();
    hostput(tpath(p, "PART.BIN"), "old");
    Packet a;
    ASSERT_EQ(loxchgpath(&a, LO_ACKSENDFILESTART, 1, "C:\\PART.BIN"), PK_ACK);
    std::string piece = noise(100);
    ASSERT_EQ(tcmd(LO_SENDFILEPKT, 100, piece.data(), 100).cmd, PK_ACK);
    pkfill(&a, e.cmd, 0, nullptr, 0);
    sendpk(&a);
    if (e.console) {
        EXPECT_GE(hwaitline(p.tgt, e.console, T_WAIT), 0);
    }
    EXPECT_EQ(hwaitexit(p.tgt, T_WAIT), 0);
    if (!e.answered) {
        EXPECT_EQ(getcom(&a), 1) << "no answer, got code " << a.cmd;
    } else {
        // The answer was the Target's last write before it let go of the port.
        ASSERT_EQ(getcom(&a), 0);
        EXPECT_EQ(a.cmd, PK_ACK);
    }
    EXPECT_EQ(hostget(tpath(p, "PART.BIN")), "old");
    EXPECT_TRUE(hparts(tpath(p, "PART.BIN")).empty());
}

INSTANTIATE_TEST_SUITE_P(commands, ends,
                         ::testing::Values(ending{LO_QUIT, 1, nullptr}, ending{LO_SENDEXIT, 0, nullptr},
                                           ending{LO_DISCONNECT, 0, "Disconnecting current connection"}),
                         [](const ::testing::TestParamInfo<ending> &i) {
                             // These become part of the test names, which must be unique. Any code
                             // other than LO_QUIT and LO_SENDEXIT falls through to "disconnect",
                             // so a fourth ending needs its own branch or googletest rejects the
                             // duplicate name.
                             return i.param.cmd == LO_QUIT ? "quit"
                                    : i.param.cmd == LO_SENDEXIT ? "exit" : "disconnect";
                         });

TEST_F(target, parameters_bases_and_progress_record)
{
    // A short parameter record leaves the rest of the record 0.
    uint8_t rec[TSP_BYTES];
    tparms(8, 1);
    tspencode(&tsendparms, rec);
    expect(p, tcmd(LO_SENDREMPARMS, 0, rec, TSP_BYTES), {PK_ACK, 0, 0, "", nullptr});
    expect(p, tcmd(LO_SENDREMPARMS, 0, rec, 10), {PK_ACK, 0, 0, "", nullptr});
    Packet a = tcmd(LO_GETREMFILESIZES, 0, nullptr, 0);
    EXPECT_EQ(a.cmd, PK_ACK);
    // The record has its full length even though no file has moved yet, and its totals decode as
    // 0. The length is an ASSERT because the decode below makes sense only for a complete record.
    ASSERT_EQ(a.datalen, XFER_BYTES);
    xferrec x;
    xferdecode(a.data, a.datalen, &x);
    EXPECT_EQ(x.totfiles, 0);
    EXPECT_EQ(x.cursize, 0);
    // A base too long for its buffer is refused, not cut.
    std::string big = "C:\\" + std::string(400, 'B');
    EXPECT_EQ(tpathcmd(LO_SENDREMBASE, big, 0).cmd, RE_FAIL);
    uint32_t ms = 0;
    uint8_t b[4];
    put32(b, ms);
    expect(p, tcmd(LO_BOTHSLEEP, 1, b, 4), {PK_ACK, 0, 0, "", nullptr});
    uint8_t on = 1;
    expect(p, tcmd(LO_SHOWAB, 0, &on, 1), {PK_ACK, 0, 0, "", nullptr});
}

// The Target serves again after a pause of at most 10 s (1 s at this time factor),
// however long the pause asked for.
TEST_F(target, a_pause_asked_of_both_sides_is_bounded)
{
    uint8_t b[4];
    // The value fits an unsigned 32-bit field but is above 2147483647, so a Target that kept it in
    // a signed 32-bit int would see a negative pause. It checks the upper bound and the sign
    // handling together.
    put32(b, 4000000000u);
    auto t0 = std::chrono::steady_clock::now();
    expect(p, tcmd(LO_BOTHSLEEP, 1, b, 4), {PK_ACK, 0, 0, "", nullptr});
    // LO_BOTHSLEEP may be answered before the pause is over, so its own answer doesn't measure the
    // pause. This second command gets its answer only when the Target serves again, and the
    // elapsed time is taken after it.
    EXPECT_EQ(tcmd(LO_GETREMBASE, 0, nullptr, 0).cmd, PK_ACK);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(11));
}

// Names in commands reach the Target's console and its error log escaped: no byte of
// an escape sequence, a bell or a carriage return from them gets through.
TEST_F(target, names_from_the_link_are_shown_escaped)
{
    // A hex escape takes in as many hex digits as follow it, so the characters after \x1b and \x07
    // have to be non-digits, as [, ] and t are. A text starting with a to f or a digit there would
    // be swallowed into the escape and change the byte.
    const std::string name = "C:\\\x1b[2J\x1b]0;owned\x07title\rFORGED";
    for (int cmd : {LO_SENDFILESTART, LO_MKDIR, LO_DELFILE, LO_GETREMDATE})
        tpathcmd(cmd, name + std::to_string(cmd));
    // the next command is served after all of them
    EXPECT_EQ(tcmd(LO_GETREMBASE, 0, nullptr, 0).cmd, PK_ACK);
    // Standard output, standard error and the log are searched as one text, because a name may be
    // reported in any of them. The check after the loop looks for the escaped form, so the test
    // can't pass just because nothing was shown.
    std::string out = hout(p.tgt) + herr(p.tgt) + hostget(tpath(p, "ERROR.LOG"));
    for (char c : {'\x1b', '\x07', '\r'})
        EXPECT_EQ(out.find(c), std::string::npos) << (int)c << "\n" << out;
    EXPECT_GE(hcount(p.tgt, "\\x1b[2J\\x1b]0;owned\\x07title\\x0dFORGED"), 1) << out;
}

TEST_F(target, dates_sizes_and_attribute_words_are_set_and_reported)
{
    hostput(tpath(p, "F.TXT"), "12345");
    // 1999-12-31 23:59:58, read-only and archive
    uint8_t x[16 + 16];
    put32(x, FILE_READONLY | FILE_ARCHIVED);
    // The year counts from 1980 and the seconds count in steps of two: 1980 + 19 is 1999, and 29 *
    // 2 is 58. An odd second can't be expressed in this form.
    int16_t date[3] = {19, 12, 31}, time[3] = {23, 59, 29};
    putexpdate(x + 4, date, time);
    strcpy((char *)x + 16, "C:\\F.TXT");
    // The data is a 4-byte attribute word, 12 bytes of date and time, then the path from byte 16.
    // C:\F.TXT has 8 characters, so 24 bytes are sent and the NUL stays behind; the Target has to
    // end the path by the length.
    expect(p, tcmd(LO_SENDXDATE, 1, x, 16 + 8), {PK_ACK, 0, 0, "", nullptr});

    Packet a = tpathcmd(LO_GETREMDATE, "C:\\F.TXT");
    ASSERT_EQ(a.cmd, PK_ACK);
    ASSERT_EQ(a.datalen, 16);
    EXPECT_EQ(get32(a.data), (uint32_t)(FILE_READONLY | FILE_ARCHIVED));
    int16_t d[3], t[3];
    getexpdate(a.data + 4, d, t);
    EXPECT_EQ(std::vector<int>(d, d + 3), std::vector<int>({19, 12, 31}));
    EXPECT_EQ(std::vector<int>(t, t + 3), std::vector<int>({23, 59, 29}));

    a = tpathcmd(LO_GETFILESIZE, "C:\\F.TXT");
    ASSERT_EQ(a.datalen, 4);
    EXPECT_EQ(get32(a.data), 5u);
    a = tpathcmd(LO_GETATTR, "C:\\F.TXT");
    ASSERT_EQ(a.datalen, 4);
    EXPECT_EQ(get32(a.data), (uint32_t)(FILE_READONLY | FILE_ARCHIVED));

    uint8_t s[4 + 16];
    put32(s, FILE_HIDDEN | FILE_SYSTEM);
    strcpy((char *)s + 4, "C:\\F.TXT");
    // The new word replaces the old one and isn't merged with it. After this the read-only and
    // archive bits are gone, and LO_GETATTR reports just hidden and system. Here the path starts
    // at byte 4, right after the word.
    expect(p, tcmd(LO_SETATTR, 0, s, 4 + 8), {PK_ACK, 0, 0, "", nullptr});
    a = tpathcmd(LO_GETATTR, "C:\\F.TXT");
    EXPECT_EQ(get32(a.data), (uint32_t)(FILE_HIDDEN | FILE_SYSTEM));

    // A file that is not there.
    expect(p, tpathcmd(LO_GETREMDATE, "C:\\NONE.TXT"), {RE_FAIL, 0, 0, "", nullptr});
    // A missing file is reported as size 0 with the usual 4-byte answer, so a caller can't tell it
    // from an empty file by this command. LO_GETREMDATE above does tell them apart, with RE_FAIL.
    a = tpathcmd(LO_GETFILESIZE, "C:\\NONE.TXT");
    EXPECT_EQ(a.datalen, 4);
    EXPECT_EQ(get32(a.data), 0u);
    a = tpathcmd(LO_GETATTR, "C:\\NONE.TXT");
    EXPECT_EQ(get32(a.data), 0u);
    // A path longer than any name buffer is answered as a missing file.
    a = tpathcmd(LO_GETFILESIZE, "C:\\" + std::string(900, 'L'));
    EXPECT_EQ(a.cmd, PK_ACK);
    EXPECT_EQ(get32(a.data), 0u);
}

// A Source may name the Target's settings and logs in any spelling; none of its
// commands replaces, empties, deletes or changes them. A work list in the same
// directory still arrives.
TEST_F(target, the_programs_own_files_are_refused_to_the_link)
{
    mkdir(tpath(p, "SUB").c_str(), 0755);
    const char *own[] = {"QUILLMAT.CFG", "EVENT.LOG", "ERROR.LOG", "RETRY.QMB"};
    // The Target's ERROR.LOG and RETRY.QMB start empty; give every file bytes to keep.
    hostput(tpath(p, "ERROR.LOG"), "old errors\n");
    hostput(tpath(p, "RETRY.QMB"), "old retry\n");
    std::map<std::string, std::string> before;
    std::map<std::string, std::map<std::string, std::string>> xbefore;
    std::map<std::string, mode_t> mbefore;
    struct stat st;
    // The content, the extended attributes and the mode are recorded before the first command.
    // Comparing them afterwards also catches a change that leaves the bytes alone, such as a new
    // date or attribute word.
    for (const char *n : own) {
        before[n] = hostget(tpath(p, n));
        xbefore[n] = hxattrs(tpath(p, n), true);
        ASSERT_EQ(stat(tpath(p, n).c_str(), &st), 0);
        mbefore[n] = st.st_mode;
    }
    uint8_t x[16 + 40] = {0};
    int16_t date[3] = {19, 12, 31}, time[3] = {23, 59, 29};
    putexpdate(x + 4, date, time);
    strcpy((char *)x + 16, "c:\\Quillmat.Cfg");
    uint8_t s[4 + 40] = {0};
    put32(s, FILE_READONLY | FILE_HIDDEN);
    strcpy((char *)s + 4, "C:\\SUB\\..\\EVENT.LOG");
    // The commands run while this array is being initialised, and a braced list is evaluated from
    // left to right. All eight have been answered before the loop starts, so the loop only checks.
    // The buffers x and s must be complete by this point.
    struct {
        const char *shown;
        int cmd;
        Packet answer;
    } cases[] = {
        {"C:\\QUILLMAT.CFG", RE_DIRREC, tpathcmd(LO_ACKSENDFILESTART, "C:\\QUILLMAT.CFG", 0)},
        {"c:\\sub\\..\\event.log.", RE_DIRREC, tpathcmd(LO_SENDFILESTART, "c:\\sub\\..\\event.log.", 0)},
        {"ERROR.LOG", RE_FAIL, tpathcmd(LO_DELFILE, "ERROR.LOG", 0)},
        {"C:\\RETRY.QMB", PK_ACK, tpathcmd(LO_MKZEROFILE, "C:\\RETRY.QMB", 0)},
        {"C:/retry.qmb", RE_DIRREC, tpathcmd(LO_SENDEASTART, "C:/retry.qmb", 0)},
        {"C:\\ERROR.LOG", PK_ACK, tpathcmd(LO_RMDIR, "C:\\ERROR.LOG", 0)},
        {"c:\\Quillmat.Cfg", PK_ACK, tcmd(LO_SENDXDATE, 0, x, 16 + 16)},
        {"C:\\SUB\\..\\EVENT.LOG", PK_ACK, tcmd(LO_SETATTR, 0, s, 4 + 20)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.shown);
        // Some of these commands answer PK_ACK even though they were refused, so the code alone
        // proves nothing for them. The console line, which repeats the name as it was spelled in
        // the command, and the comparison of the files below carry the proof.
        EXPECT_EQ(c.answer.cmd, c.cmd);
        std::string line = std::string("Refused: ") + c.shown + " is one of this program's own files";
        EXPECT_GE(hwaitline(p.tgt, line.c_str(), T_WAIT), 0);
    }
    for (const char *n : own) {
        SCOPED_TRACE(n);
        EXPECT_EQ(hostget(tpath(p, n)), before[n]);
        EXPECT_EQ(hxattrs(tpath(p, n), true), xbefore[n]) << "attributes or extended attributes";
        ASSERT_EQ(stat(tpath(p, n).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, mbefore[n]);
    }
    EXPECT_EQ(tpathcmd(LO_MKZEROFILE, "C:\\ALLREM.LST", 0).cmd, PK_ACK);
    EXPECT_TRUE(hostexists(tpath(p, "ALLREM.LST")));
    EXPECT_EQ(hcount(p.tgt, "Refused: C:\\ALLREM.LST"), 0);
}

// ---- the directory listing ----

struct record {
    std::string kind, name;
    int day, month, year, secs, mins, hours;
    uint32_t size;
    int attr, datalen;
};

// Plays the Source's side of LO_DIRLIST. Each RE_DIRREC is acknowledged before the next is read.
// RE_DIREND closes the list and is acknowledged too, and then comes a PK_ACK with parm 1, which
// has to be taken off the line so that the next command doesn't read it as its own answer.
std::vector<record> listing(int *endparm)
{
    std::vector<record> out;
    Packet pk;
    pkfill(&pk, LO_DIRLIST, 0, nullptr, 0);
    sendpk(&pk);
    // The limit keeps a Target that never ends its list from holding the test forever. After 100
    // records the check for RE_DIREND fails instead.
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(rcvpk(&pk), 0);
        if (pk.cmd != RE_DIRREC)
            break;
        record r;
        // The kind has a field of 6 bytes and may fill it without a NUL, so the search for its end
        // is bounded. Numbers follow from byte 6, and the name starts at byte 24 and runs to its
        // NUL.
        r.kind = std::string((const char *)pk.data, strnlen((const char *)pk.data, 6));
        r.day = get16(pk.data + 6);
        r.month = get16(pk.data + 8);
        r.year = get16(pk.data + 10);
        r.secs = get16(pk.data + 12);
        r.mins = get16(pk.data + 14);
        r.hours = get16(pk.data + 16);
        r.size = get32(pk.data + 18);
        r.attr = get16(pk.data + 22);
        r.name = (const char *)pk.data + 24;
        r.datalen = pk.datalen;
        // The record is stored before pk is filled in as the acknowledgement, because the same
        // packet serves for both directions and its old contents are lost.
        out.push_back(r);
        // the answer the listing waits for
        pk.datalen = 0;
        pk.cmd = PK_ACK;
        pk.parm = 0;
        pk.seqmark = SEQMARK_SEQ;
        sendpk(&pk);
    }
    EXPECT_EQ(pk.cmd, RE_DIREND);
    EXPECT_EQ(pk.datalen, 0);
    *endparm = pk.parm;
    pk.datalen = 0;
    pk.cmd = PK_ACK;
    pk.seqmark = SEQMARK_SEQ;
    sendpk(&pk);
    EXPECT_EQ(rcvpk(&pk), 0);
    EXPECT_EQ(pk.cmd, PK_ACK);
    EXPECT_EQ(pk.parm, 1);
    return out;
}

// This SetUp replaces the inherited one and doesn't call it, since drives A: and D: have to be
// added through the hook given to tstart. Starting a second Target on top of the usual one would
// not do that.
class listing_ : public target {
    void SetUp() override
    {
        ASSERT_TRUE(tstart(p, [](tpair &q) {
            hdrive(&q.tm, 'a', q.tm.prefix + "/floppy");
            hdrive(&q.tm, 'd', q.tm.prefix + "/drive_d");
        })) << tconsole(p);
    }
};

TEST_F(listing_, names_drives_then_directories_then_files)
{
    mkdir(tpath(p, "SUB").c_str(), 0755);
    mkdir(tpath(p, "SUB/INNER").c_str(), 0755);
    hostput(tpath(p, "SUB/TENCHARS.X"), "0123456789");
    hostput(tpath(p, "SUB/PLAIN"), "");
    hostput(tpath(p, "SUB/RO"), "r");
    ASSERT_EQ(tpathcmd(LO_CD, "C:\\SUB", 0).cmd, PK_ACK);
    // attributes as the Target's own layer records them
    uint8_t s[4 + 32];
    struct {
        const char *path;
        uint32_t attr;
    } marks[] = {{"C:\\SUB\\TENCHARS.X", FILE_HIDDEN | FILE_SYSTEM},
                 {"C:\\SUB\\PLAIN", 0},
                 {"C:\\SUB\\RO", FILE_READONLY | FILE_ARCHIVED}};
    for (auto &m : marks) {
        put32(s, m.attr);
        strcpy((char *)s + 4, m.path);
        ASSERT_EQ(tcmd(LO_SETATTR, 0, s, 4 + (int)strlen(m.path)).cmd, PK_ACK);
    }

    int endparm = 0;
    auto recs = listing(&endparm);
    EXPECT_EQ(endparm, 1);
    std::vector<std::string> got;
    for (auto &r : recs)
        got.push_back(r.kind + " " + r.name);
    // The files were made in the order TENCHARS.X, PLAIN, RO, so this order shows that the Target
    // sorts by name within each group. Attribute letters keep fixed columns with a dash for a
    // clear bit: -AR-- is archive and read-only, ---SH is system and hidden.
    std::vector<std::string> want = {"Drive [C:]\x02", "Drive [D:]\x02", "Dir ..", "Dir INNER",
                                     "----- PLAIN", "-AR-- RO", "---SH TENCHARS.X"};
    ASSERT_EQ(got, want);
    // The length grows with the name: 27 plus its characters. TENCHARS.X has 10, giving 37, and
    // [C:] with its closing \x02 byte has 5, giving 32 for the drive checked below.
    EXPECT_EQ(recs[6].datalen, 37);
    EXPECT_EQ(recs[6].size, 10u);
    EXPECT_EQ(recs[6].attr, FILE_HIDDEN | FILE_SYSTEM);
    const record &c = recs[0];
    EXPECT_EQ(c.datalen, 27 + 5);
    EXPECT_EQ(std::vector<int>({c.day, c.month, c.year, c.secs, c.mins, c.hours}),
              std::vector<int>({1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(c.size, 0u);

    uint8_t on = 1;
    // Drive A: has been mapped since SetUp but was missing from the first listing. It appears only
    // after LO_SHOWAB is sent with a 1, and then ahead of C:.
    ASSERT_EQ(tcmd(LO_SHOWAB, 0, &on, 1).cmd, PK_ACK);
    ASSERT_EQ(tpathcmd(LO_CD, "C:\\", 0).cmd, PK_ACK);
    recs = listing(&endparm);
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[0].name, "[A:]\x02");
    EXPECT_EQ(recs[1].name, "[C:]\x02");
    EXPECT_EQ(recs[2].name, "[D:]\x02");
    for (auto &r : recs)
        EXPECT_NE(r.name, "..") << "a root has no parent entry";
}

// ---- fetching a file from the Target ----

xferrec startrec(const Packet &a)
{
    xferrec x;
    // The record is cleared first, so an answer that is too short to fill it leaves zeros for the
    // callers' checks and not leftover stack bytes.
    memset(&x, 0, sizeof x);
    EXPECT_EQ(a.datalen, XFER_BYTES);
    xferdecode(a.data, a.datalen, &x);
    return x;
}

// Fetches C:\name of the Target into the Source's OUT.BIN with the Source's loop.
int fetch(tpair &p, int startcmd, const std::string &name, int *reply, xferrec *rec,
          const uint8_t *datetime = nullptr)
{
    Packet a;
    std::string path = "C:\\" + name;
    if (startcmd == LO_RCVNEWERSTART) {
        uint8_t d[12 + 300];
        memcpy(d, datetime, 12);
        strcpy((char *)d + 12, path.c_str());
        loxchg(&a, startcmd, 1, d, 12 + (int)path.size());
    } else {
        loxchgpath(&a, startcmd, 1, path.c_str());
    }
    *reply = a.cmd;
    *rec = startrec(a);
    if (a.cmd != PK_ACK && a.cmd != RE_FAIL)
        return -1;
    rcvfile = osfopen("C:\\OUT.BIN", "wb");
    EXPECT_NE(rcvfile, nullptr);
    int r = lorcvblast();
    // the copy is the caller's to close
    fclose(rcvfile);
    rcvfile = nullptr;
    return r;
}

TEST_F(target, fetched_files_arrive_whole_chunk_by_chunk)
{
    tparms(1, 0);   // chunks of 2560 bytes in 128-byte pieces
    ASSERT_EQ(tsendparms_().cmd, PK_ACK);
    struct {
        const char *name;
        size_t size;
    } cases[] = {{"MULTI.BIN", 2560 * 3 + 77}, {"EXACT.BIN", 2560 * 2}, {"EMPTY.BIN", 0}, {"ONE.BIN", 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = noise(c.size, (unsigned)c.size);
        hostput(tpath(p, c.name), bytes);
        int reply;
        xferrec rec;
        EXPECT_EQ(fetch(p, LO_RCVFILESTART, c.name, &reply, &rec), 0);
        EXPECT_EQ(reply, PK_ACK);
        EXPECT_STREQ(rec.curfile, c.name);
        EXPECT_EQ(rec.cursize, (int32_t)c.size);
        EXPECT_EQ(rec.curleft, (int32_t)c.size);
        EXPECT_EQ(rec.curdone, 0);
        EXPECT_EQ(hostget(spath(p, "OUT.BIN")), bytes);
        EXPECT_GE(hwaitline(p.tgt, (std::string("Sending file C:\\") + c.name).c_str(), T_WAIT), 0);
    }
    EXPECT_GE(hcount(p.tgt, "Send file DONE"), 3);

    // A missing file: an all-zero record, then the end at the first request.
    int reply;
    xferrec rec;
    EXPECT_EQ(fetch(p, LO_RCVFILESTART, "NONE.BIN", &reply, &rec), 0);
    // The start is acknowledged even though the file doesn't exist, and OUT.BIN ends up empty,
    // just as for EMPTY.BIN. What tells the two apart is curfile, which is empty here and holds
    // the name for a real file.
    EXPECT_EQ(reply, PK_ACK);
    EXPECT_STREQ(rec.curfile, "");
    EXPECT_EQ(rec.cursize, 0);
    EXPECT_EQ(hostget(spath(p, "OUT.BIN")), "");

    // Requests after the end, or with nothing open, are answered as at the end.
    Packet a;
    EXPECT_EQ(lorcvfilepkt(&a), 0);
    EXPECT_EQ(a.cmd, PK_ACK);
    EXPECT_EQ(a.datalen, 0);
    a = tcmd(LO_RCVFILEEND, 1, nullptr, 0);
    EXPECT_EQ(a.cmd, PK_ACK);
    EXPECT_EQ(a.parm, 1);
    EXPECT_EQ(a.datalen, 0);
}

TEST_F(target, a_chunk_the_source_cannot_write_fails_the_fetch_in_step)
{
    tparms(1, 0);
    ASSERT_EQ(tsendparms_().cmd, PK_ACK);
    hostput(tpath(p, "F.BIN"), noise(2560 * 3));
    hostput(spath(p, "RO.BIN"), "");
    Packet a;
    loxchgpath(&a, LO_RCVFILESTART, 1, "C:\\F.BIN");
    ASSERT_EQ(a.cmd, PK_ACK);
    rcvfile = osfopen("C:\\RO.BIN", "rb");   // every write fails
    ASSERT_NE(rcvfile, nullptr);
    EXPECT_EQ(lorcvblast(), 2);
    fclose(rcvfile);
    rcvfile = nullptr;
    // The Target's file was closed: the next request finds nothing, and the Target
    // serves the next command.
    EXPECT_EQ(lorcvfilepkt(&a), 0);
    EXPECT_EQ(a.cmd, PK_ACK);
    EXPECT_EQ(a.datalen, 0);
    EXPECT_EQ(tpathcmd(LO_CWD, "", 0).cmd, PK_ACK);
}

// Compressed chunks travel only between two programs of ours: this Source is one.
TEST(targetofours, compressed_fetches_expand_on_the_source)
{
    tpair p;
    ASSERT_TRUE(tstart(p, nullptr, 0)) << tconsole(p);
    tparms(8, 1);
    ASSERT_EQ(opencompress(), 0);
    ASSERT_EQ(tsendparms_().cmd, PK_ACK);
    std::string bytes;
    // Adding the current size makes each line different while the text still compresses well. The
    // 3000 bytes of noise after it hardly shrink, so one file takes both kinds of data through the
    // chunks.
    while (bytes.size() < 50000)
        bytes += "text that shrinks well, line " + std::to_string(bytes.size()) + "\n";
    bytes += noise(3000);
    hostput(tpath(p, "BIG.TXT"), bytes);
    int reply;
    xferrec rec;
    EXPECT_EQ(fetch(p, LO_RCVFILESTART, "BIG.TXT", &reply, &rec), 0);
    EXPECT_EQ(hostget(spath(p, "OUT.BIN")), bytes);
}

TEST_F(target, the_newer_and_archive_rules_decide_on_the_target)
{
    hostput(tpath(p, "N.TXT"), "newer data");
    uint8_t x[16 + 16];
    put32(x, FILE_ARCHIVED);
    int16_t date[3] = {30, 6, 15}, time[3] = {12, 30, 10};
    putexpdate(x + 4, date, time);
    strcpy((char *)x + 16, "C:\\N.TXT");
    ASSERT_EQ(tcmd(LO_SENDXDATE, 1, x, 16 + 8).cmd, PK_ACK);

    uint8_t same[12], older[12];
    putexpdate(same, date, time);
    // One step less in the seconds field is two seconds, the smallest difference the format can
    // hold: 12:30:18 against 12:30:20. The rule is therefore tested right at its edge, where an
    // equal stamp counts as not newer.
    int16_t earlier[3] = {12, 30, 9};
    putexpdate(older, date, earlier);
    int reply;
    xferrec rec;
    EXPECT_EQ(fetch(p, LO_RCVNEWERSTART, "N.TXT", &reply, &rec, same), -1);
    EXPECT_EQ(reply, RE_NOTNEWER);
    EXPECT_EQ(fetch(p, LO_RCVNEWERSTART, "N.TXT", &reply, &rec, older), 0);
    EXPECT_EQ(reply, PK_ACK);
    EXPECT_EQ(rec.cursize, 10);
    EXPECT_EQ(hostget(spath(p, "OUT.BIN")), "newer data");
    EXPECT_GE(hwaitline(p.tgt, "Sending newer file C:\\N.TXT", T_WAIT), 0);
    // A missing file gets the same RE_NOTNEWER as one that is up to date. The size of 0 in the
    // record is what differs, and fetch returns before it touches OUT.BIN.
    EXPECT_EQ(fetch(p, LO_RCVNEWERSTART, "GONE.TXT", &reply, &rec, older), -1);
    EXPECT_EQ(reply, RE_NOTNEWER);
    EXPECT_EQ(rec.cursize, 0);

    // The archive rule clears the bit before the data goes; the second asks in vain.
    EXPECT_EQ(fetch(p, LO_RCVARCHSTART, "N.TXT", &reply, &rec), 0);
    EXPECT_EQ(reply, PK_ACK);
    EXPECT_EQ(hostget(spath(p, "OUT.BIN")), "newer data");
    EXPECT_GE(hwaitline(p.tgt, "Sending archived file C:\\N.TXT", T_WAIT), 0);
    EXPECT_EQ(fetch(p, LO_RCVARCHSTART, "N.TXT", &reply, &rec), -1);
    EXPECT_EQ(reply, RE_NOTARCH);
    Packet a = tpathcmd(LO_GETATTR, "C:\\N.TXT");
    EXPECT_EQ(get32(a.data) & FILE_ARCHIVED, 0u);
}

// A file's line, then the line that ends it, whichever way the file moved; a console
// that is no terminal (a pipe, a service's journal) gets no chunk marks between them.
TEST_F(target, a_file_has_its_line_and_its_end_and_a_log_no_chunk_marks)
{
    tparms(1, 0);   // 2560-byte chunks: three full ones and a short one
    ASSERT_EQ(tsendparms_().cmd, PK_ACK);
    std::string bytes = noise(2560 * 3 + 10);
    topensend(p, bytes);
    ASSERT_EQ(losendfilestart("C:\\B.BIN"), 0);
    ASSERT_EQ(losendblast(), 0);
    topensend(p, bytes);
    ASSERT_EQ(loacksendfilestart("C:\\A.BIN"), 0);
    ASSERT_EQ(loacksendblast(), 0);
    hostput(tpath(p, "F.BIN"), bytes);
    int reply;
    xferrec rec;
    ASSERT_EQ(fetch(p, LO_RCVFILESTART, "F.BIN", &reply, &rec), 0);
    ASSERT_GE(hwaitline(p.tgt, "Send file DONE", T_WAIT), 0);

    std::vector<std::string> lines = hlines(p.tgt);
    auto from = std::find(lines.begin(), lines.end(), "Receiving file C:\\B.BIN");
    ASSERT_NE(from, lines.end()) << tconsole(p);
    std::vector<std::string> tail(from, lines.end());
    std::vector<std::string> want = {
        "Receiving file C:\\B.BIN", "Done",
        "Receiving file C:\\A.BIN", "Done",
        "Sending file C:\\F.BIN",   "Send file DONE",
    };
    EXPECT_EQ(tail, want);
}

TEST_F(target, a_work_list_moves_without_console_lines)
{
    hostput(tpath(p, "ALLFILES.LST"), "Local C:\\A FROM Remote C:\\A\n");
    int reply;
    xferrec rec;
    EXPECT_EQ(fetch(p, LO_RCVFILESTART, "ALLFILES.LST", &reply, &rec), 0);
    EXPECT_EQ(hostget(spath(p, "OUT.BIN")), "Local C:\\A FROM Remote C:\\A\n");
    // something after, to be sure the lines are in
    EXPECT_EQ(tpathcmd(LO_CWD, "", 0).cmd, PK_ACK);
    EXPECT_GE(hwaitline(p.tgt, "Current directory is", T_WAIT), 0);
    // An ordinary file fetched with the same command writes a line when it starts and one when it
    // ends. Both counts are taken after a later command's line has been seen, since a count of 0
    // taken too early would prove nothing.
    EXPECT_EQ(hcount(p.tgt, "ALLFILES.LST"), 0) << tconsole(p);
    EXPECT_EQ(hcount(p.tgt, "Send file DONE"), 0);
}

}   // namespace
