// Cutting paths to 8.3 for a drive that takes no long names. Two long names may map to
// the same short one; nothing checks for that, and characters FAT refuses stay.
#include <cstring>

#include "common/common.h"
#include "lists/lists.h"

enum { BASEMAX = 8, EXTMAX = 3 };

void choppath(char *name)
{
    char *dot = std::strrchr(name, '.');
    if (dot == name)
        dot = nullptr;   // a leading full stop marks no extension
    char ext[1 + EXTMAX + 1] = "";
    if (dot) {
        int i = 0;
        ext[i++] = '.';
        for (const char *p = dot + 1; *p && i <= EXTMAX; p++)
            ext[i++] = *p == ' ' ? '_' : *p;
        ext[i] = 0;
    }
    size_t base = dot ? (size_t)(dot - name) : std::strlen(name);
    if (base > BASEMAX)
        base = BASEMAX;
    for (size_t i = 0; i < base; i++)
        if (name[i] == ' ' || name[i] == '.')
            name[i] = '_';
    name[base] = 0;
    std::strcat(name, ext);   // never longer than the part it replaces
}

void doremtoshort(char *path)
{
    if (std::strlen(path) < 3)
        return;
    // Each component is cut where it stands and moved down behind the last one; the
    // writing never overtakes the reading because no component grows.
    char *out = path + 3;
    char *in = path + 3;
    while (*in) {
        char *end = std::strchr(in, '\\');
        if (end)
            *end = 0;
        choppath(in);
        size_t cl = std::strlen(in);
        std::memmove(out, in, cl);
        out += cl;
        if (!end)
            break;
        *out++ = '\\';
        in = end + 1;
    }
    *out = 0;
}

int chkfathpfs(char *path, int side)
{
    char d = path[0];
    if (d < 'C' || d > 'Z')
        return 1;
    const int32_t *table = side == 1 ? lochpfs : remhpfs;
    if (table[d - 'C'] == 1)
        doremtoshort(path);
    return 0;
}
