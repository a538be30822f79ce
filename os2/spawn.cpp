// Running a helper program. Only programs installed beside this executable run, with
// an argument vector and no command processor: a file name from the link reaches the
// helper as one argument whatever quotes, blanks or ; it holds.
#include "os2/os2int.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

int osspawn(const char *const argv[])
{
    if (!argv || !argv[0] || !argv[0][0] || osexepath.empty())
        return -1;
    std::string prog = argv[0];
    if (osnameeq(prog.c_str(), "EAUTIL"))
        prog = "eautil";
    if (prog.find_first_of("/\\") != std::string::npos || prog == "." || prog == "..")
        return -1;
    std::string path = osexepath + "/" + prog;
    std::vector<char *> args;
    args.push_back(&path[0]);
    for (int i = 1; argv[i]; i++)
        args.push_back((char *)argv[i]);
    args.push_back(nullptr);
    pid_t pid;
    int e = sysspawn(&pid, path.c_str(), args.data(), environ);
    if (e) {
        oserrlog("posix_spawn", path.c_str(), e);
        return -1;
    }
    int status;
    if (syswaitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
