// Names in the tree stream: a user's OS/2 path below a base made the exact names on
// disk (the OS/2 rules: the exact name when it is there, else the first in byte order
// that differs only in case; trailing full stops and blanks dropped), and the OS/2
// form of a place for what is shown and for the rules that go by name.
#include <cerrno>

#include "blast/tree.h"
#include "common/common.h"
#include "startup/startup.h"

// One name of a user's path as OS/2 takes it: its trailing full stops and blanks go.
static std::string trimmed(const std::string &s)
{
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == '.' || s[n - 1] == ' '))
        n--;
    return s.substr(0, n);
}

int trexact(const std::string &base, const std::string &within, const std::string &os2rel,
            std::string *exact)
{
    *exact = within;
    int rc = 0;
    for (size_t at = 0; at <= os2rel.size();) {
        size_t cut = os2rel.find_first_of("\\/", at);
        if (cut == std::string::npos)
            cut = os2rel.size();
        std::string name = trimmed(os2rel.substr(at, cut - at));
        at = cut + 1;
        if (name.empty() || name == ".")
            continue;
        std::string found = name;
        osxmeta m;
        std::string here = exact->empty() ? name : *exact + "/" + name;
        if (rc == 0 && osxstat(base.c_str(), here, &m) != 0) {
            std::vector<std::pair<std::string, osxmeta>> ents;
            rc = ENOENT;
            if (osxlist(base.c_str(), *exact, &ents) == 0)
                for (auto &e : ents)
                    if (samename(e.first.c_str(), name.c_str())) {
                        found = e.first;
                        rc = 0;
                        break;
                    }
        }
        *exact = exact->empty() ? found : *exact + "/" + found;
    }
    return rc;
}

std::string tros2(const std::string &base, const std::string &rel)
{
    std::string s = base;
    if (!rel.empty() && !s.empty() && s.back() != '\\')
        s += '\\';
    for (char c : rel)
        s += c == '/' ? '\\' : c;
    return s;
}
