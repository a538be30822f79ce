// Whole-file copy and append, used to merge the lists and to copy a group file.
#include <cerrno>

#include "lists/lists.h"
#include "os2/os2.h"

void copystream(FILE *in, FILE *out)
{
    char block[COPYBLOCK];
    size_t got;
    do {
        got = std::fread(block, 1, sizeof block, in);
        std::fwrite(block, 1, got, out);
    } while (got == sizeof block);
}

static int copyto(const char *dst, const char *mode, const char *src)
{
    FILE *in = osfown(src, "rb");
    if (!in)
        return errno == ENOENT ? 0 : 1;
    FILE *out = osfown(dst, mode);
    if (!out) {
        std::fclose(in);
        return 1;
    }
    copystream(in, out);
    int bad = std::ferror(in) != 0 || std::ferror(out) != 0;
    std::fclose(in);
    bad |= std::fclose(out) != 0;
    return bad;
}

int copyafile(const char *dst, const char *src)
{
    return copyto(dst, "wb", src);
}

int catafile(const char *dst, const char *src)
{
    // "a" writes at the end whatever the position.
    return copyto(dst, "a+b", src);
}
