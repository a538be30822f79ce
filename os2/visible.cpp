// Text for a person's screen or a log from bytes that may hold a name from the link
// or the disk: a control character in a name could clear the screen, retitle the
// window or forge a line with CR, so each one is shown as \xNN instead. UTF-8 passes
// through, except the C1 controls it can encode; a byte that is not UTF-8 passes too,
// unless it is a C1 control itself.
#include <cstdio>

#include "os2/os2.h"

// Length of the well-formed UTF-8 sequence at s (2 to 4), or 0.
static int utf8len(const unsigned char *s)
{
    int n = s[0] >= 0xc2 && s[0] <= 0xdf ? 2 : s[0] >= 0xe0 && s[0] <= 0xef ? 3
          : s[0] >= 0xf0 && s[0] <= 0xf4 ? 4 : 0;
    for (int i = 1; i < n; i++)
        if ((s[i] & 0xc0) != 0x80)
            return 0;
    return n;
}

size_t osvisible(char *out, size_t n, const char *text)
{
    const unsigned char *s = (const unsigned char *)text;
    size_t len = 0;
    auto put = [&](char c) {
        if (len + 1 < n)
            out[len] = c;
        len++;
    };
    while (*s) {
        int k = *s < 0x80 ? 1 : utf8len(s);
        bool control = *s < 0x20 || *s == 0x7f || (k == 0 && *s < 0xa0) ||
                       (k == 2 && s[0] == 0xc2 && s[1] < 0xa0);
        if (k == 0)
            k = 1;
        for (int i = 0; i < k; i++) {
            if (!control) {
                put((char)s[i]);
                continue;
            }
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", s[i]);
            for (const char *h = hex; *h; h++)
                put(*h);
        }
        s += k;
    }
    if (n > 0)
        out[len < n ? len : n - 1] = 0;
    return len;
}
