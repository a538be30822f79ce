// One machine for the in-process tests of the work lists and the jobs: a prefix under
// the build directory with drives C:, D:, E: and G: (F: absent), the current directory
// in drive_c. Each test works in a directory of its own, which becomes basedir.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os2/os2.h"
#include "startup/startup.h"

namespace fs = std::filesystem;

inline std::string &prefixdir()
{
    static std::string p;
    return p;
}

// Drives of the machine; F: is left out so that the drive survey has a gap.
inline const char *const testdrives = "cdeg";

inline void machine()
{
    if (!prefixdir().empty())
        return;
    std::string pre = std::string(QM_BINDIR) + "/prefixes/lists-" + std::to_string(getpid());
    fs::remove_all(pre);
    fs::create_directories(pre + "/dosdevices");
    for (const char *d = testdrives; *d; d++) {
        std::string dir = pre + "/drive_" + *d;
        fs::create_directories(dir);
        fs::create_directory_symlink("../drive_" + std::string(1, *d),
                                     pre + "/dosdevices/" + *d + ":");
    }
    setenv("QUILLOMAT_PREFIX", pre.c_str(), 1);
    fs::current_path(pre + "/drive_c");
    ASSERT_EQ(osinit(), 0);
    prefixdir() = pre;
    // Only the process that made the machine removes it, not a job's child that ends.
    static pid_t owner = getpid();
    std::atexit([] {
        if (getpid() == owner)
            fs::remove_all(prefixdir());
    });
}

// Host path of an OS/2 path X:\A\B on this machine.
inline std::string host(const std::string &os2)
{
    std::string h = prefixdir() + "/drive_" + (char)std::tolower((unsigned char)os2[0]);
    for (size_t i = 2; i < os2.size(); i++)
        h += os2[i] == '\\' ? '/' : os2[i];
    return h;
}

inline void put(const std::string &os2, const std::string &text)
{
    fs::create_directories(fs::path(host(os2)).parent_path());
    std::ofstream(host(os2), std::ios::binary) << text;
}

inline std::string get(const std::string &os2)
{
    std::ifstream f(host(os2), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool exists(const std::string &os2)
{
    return fs::exists(host(os2));
}

inline void mkdirs(const std::string &os2)
{
    fs::create_directories(host(os2));
}

inline void sethidden(const std::string &os2)
{
    filestatus st;
    ASSERT_EQ(dosquerypathinfo(os2.c_str(), &st), 0) << os2;
    st.attr |= FILE_HIDDEN;
    ASSERT_EQ(dossetpathinfo(os2.c_str(), &st), 0) << os2;
}

// A fresh, empty directory C:\name (or on another drive) as basedir.
inline std::string freshbase(const std::string &name, char drive = 'C')
{
    machine();
    std::string base = std::string(1, drive) + ":\\" + name;
    fs::remove_all(host(base));
    mkdirs(base);
    std::snprintf(basedir, sizeof basedir, "%s", base.c_str());
    return base;
}

// The name of a list in basedir.
inline std::string inbase(const std::string &name)
{
    return std::string(basedir) + "\\" + name;
}

// Empties the root of a drive.
inline void cleardrive(char drive)
{
    machine();
    for (auto &e : fs::directory_iterator(host(std::string(1, drive) + ":\\")))
        fs::remove_all(e.path());
}
