// The list steps that talk to the Target, against the real program over the
// simulated cable: clearing its lists, learning its base directory, making the walked
// directories there, and its own walk with the bases this side sent.
#include "test_target_env.h"

#include "lists/lists.h"

namespace {

class listlink : public withtarget {};

TEST_F(listlink, targetclearsitslistsandtellsitsbase)
{
    hostput(tpath(p, "ALLDIRS.LST"), "OLD\n");
    hostput(tpath(p, "LOCREM.LST"), "old\n");
    locleartemps();
    EXPECT_FALSE(hostexists(tpath(p, "ALLDIRS.LST")));
    EXPECT_FALSE(hostexists(tpath(p, "LOCREM.LST")));
    std::strcpy(rembasedir, "unset");
    logetrembase();
    EXPECT_STREQ(rembasedir, "C:\\");
}

TEST_F(listlink, walkeddirectoriesaremadeonthetargetparentsfirst)
{
    mkdir(tpath(p, "DEST").c_str(), 0755);
    for (const char *d : {"SRC", "SRC/FOO", "SRC/FOO/BAR", "SRC/My Dir"})
        mkdir(spath(p, d).c_str(), 0755);
    hostput(spath(p, "ALLDIRS.LST"), "FOO\nMy Dir\nFOO\\BAR\n");
    std::strcpy(curlobase, "C:\\SRC");
    std::strcpy(currebase, "C:\\DEST");
    testing::internal::CaptureStdout();
    mkemdirs();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Making Remote Directory C:\\DEST\\FOO\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Making Remote Directory C:\\DEST\\FOO\\BAR\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    struct stat hs;
    // The Target makes new directories under the names they have here.
    for (const char *d : {"DEST/FOO", "DEST/FOO/BAR", "DEST/My Dir"}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(stat(tpath(p, d).c_str(), &hs), 0);
    }
}

TEST_F(listlink, targetwalksitstreewiththebasesthissidesent)
{
    for (const char *d : {"DATA", "DATA/SUB"})
        mkdir(tpath(p, d).c_str(), 0755);
    hostput(tpath(p, "DATA/X.TXT"), "xx");
    hostput(tpath(p, "DATA/SUB/Y.TXT"), "yyy");
    // The group's FROM part, as the Source would have sent it.
    const std::string rem = "Local Dir D:\\IN\\DATA FROM Remote C:\\DATA\n";
    hostput(tpath(p, "TEMPREM.LST"), rem);
    std::strcpy(curlobase, "D:\\IN");
    std::strcpy(currebase, "C:\\");
    losendbase();
    char text[PK_RCVBUF] = "";
    EXPECT_EQ(resendcmd(text, LO_SENDREMDLIST), PK_ACK);
    EXPECT_EQ(hostget(tpath(p, "ALLDIRS.LST")), "DATA\nDATA\\SUB\n");
    EXPECT_EQ(hostget(tpath(p, "ALLFILES.LST")),
              rem +
              "Local D:\\IN\\DATA\\X.TXT FROM Remote C:\\DATA\\X.TXT\n"
              "Local D:\\IN\\DATA\\SUB\\Y.TXT FROM Remote C:\\DATA\\SUB\\Y.TXT\n");
}

}  // namespace
