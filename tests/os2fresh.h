// A fresh machine for a platform-layer test: a new prefix under the build directory
// (a file system that stores user extended attributes), the host's current directory
// in its drive_c, and osinit run there.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "os2/os2.h"

// Host path of a fresh prefix named after the running test (the last run's is
// replaced, and kept afterwards for a look at what a failed test left).
inline std::string freshprefix(const char *tag = "")
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "." + t->name() + tag;
    for (char &c : name)
        if (c == '/')
            c = '_';
    // A folder per test program: two programs may hold tests of the same name.
    std::string dir = std::string(QM_BINDIR) + "/os2-prefixes/" +
                      program_invocation_short_name + "/" + name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

// Fails the test clearly when dir's file system keeps no user extended attributes.
inline bool xattrsok(const std::string &dir)
{
    if (setxattr(dir.c_str(), "user.qmprobe", "1", 1, 0) != 0) {
        ADD_FAILURE() << "the file system of " << dir
                      << " stores no user extended attributes (" << strerror(errno)
                      << "); build in a directory on ext4, xfs or btrfs";
        return false;
    }
    removexattr(dir.c_str(), "user.qmprobe");
    return true;
}

// Makes a fresh prefix current: QUILLOMAT_PREFIX set, osinit run, the host's current
// directory in drive_c, osinit run again so C:\ is current. Returns the prefix.
inline std::string freshmachine(const char *tag = "")
{
    std::string p = freshprefix(tag);
    setenv("QUILLOMAT_PREFIX", p.c_str(), 1);
    osinit();   // creates the prefix; the host's directory is on no drive yet
    EXPECT_EQ(chdir((p + "/drive_c").c_str()), 0);
    EXPECT_EQ(osinit(), NO_ERROR);
    xattrsok(p + "/drive_c");
    return p;
}

// Writes text to a host file (plain Linux, not through the layer).
inline void hostwrite(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

inline std::string hostread(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool hostexists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
