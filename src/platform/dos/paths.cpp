// Paths as MS-DOS resolves them: two spellings of one file or folder
// compare equal once the kernel has made each whole.
#include "paths.h"

#include "../../ascii.h"
#include "../../text.h"
#include "../platform.h"
#include "diskette.h"
#include "int21.h"

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool searches_drive_root(const char* pattern)
{
    int size = text_size(pattern) - 3;  // before "*.*"
    if (size == 1) return is_separator(pattern[0]);
    return size == 3 && pattern[1] == ':' && is_separator(pattern[2]);
}

// The whole path from the kernel (MS-DOS 3 and later); earlier versions
// keep the path as it is written. A drive that would need its diskette
// swapped is not asked.
static void whole_path(const char* path, char* whole)
{
    if (dos_major_version() >= 3 && !needs_swap(path) && truename(path, whole) == 0) return;
    int n = 0;
    for (; path[n] != 0 && n < 127; n++) whole[n] = path[n] == '/' ? '\\' : path[n];
    whole[n] = 0;
}

static bool same_text(const char* a, const char* b, int count)
{
    for (int i = 0; i < count; i++) {
        if (ascii_upper((unsigned char)a[i]) != ascii_upper((unsigned char)b[i])) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

int same_file(const char* first, const char* second)
{
    static char whole_first[128];
    static char whole_second[128];
    whole_path(first, whole_first);
    whole_path(second, whole_second);
    return same_text(whole_first, whole_second, 128);
}

int folder_within(const char* inner, const char* outer)
{
    static char whole_inner[128];
    static char whole_outer[128];
    whole_path(inner, whole_inner);
    whole_path(outer, whole_outer);
    int size = text_size(whole_outer);
    while (size > 0 && whole_outer[size - 1] == '\\') size--;
    if (!same_text(whole_inner, whole_outer, size)) return 0;
    return whole_inner[size] == 0 || whole_inner[size] == '\\';
}
