// Whole-file copy and append, used to merge the lists and to copy a group file.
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
    FILE *in = osfopen(src, "rb");
    if (!in)
        return 0;
    FILE *out = osfopen(dst, mode);
    if (!out) {
        std::fclose(in);
        return 0;
    }
    copystream(in, out);
    std::fclose(in);
    return std::fclose(out);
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
