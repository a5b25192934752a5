// Paths as MS-DOS resolves them: two spellings of one file or folder
// compare equal once the kernel has made each whole.
#include "paths.h"

#include "../../ascii.h"
#include "../../text.h"
#include "../platform.h"
#include "diskette.h"
#include "int21.h"

bool searches_drive_root(const char* pattern)
{
    int size = text_size(pattern) - 3;  // before "*.*"
    if (size == 1) return is_path_separator(pattern[0]);
    return size == 3 && pattern[1] == ':' && is_path_separator(pattern[2]);
}

// Appends one part as the kernel stores its name: at most 8 characters,
// then an extension of at most 3 after a dot, none when it is empty
// ("ROOT." is ROOT). Returns the new end of `whole`, ending in "\".
static int append_part(char* whole, int n, const char* part, int size)
{
    int dot = 0;
    while (dot < size && part[dot] != '.') dot++;
    for (int i = 0; i < dot && i < 8; i++) whole[n++] = part[i];
    if (dot + 1 < size) {
        whole[n++] = '.';
        for (int i = dot + 1; i < size && i < dot + 4; i++) whole[n++] = part[i];
    }
    whole[n++] = '\\';
    return n;
}

// Appends the parts of `path` to `whole` (which ends in "\"), taking "."
// and ".." out as the kernel would.
static void append_parts(char* whole, int root, const char* path)
{
    int n = text_size(whole);
    while (*path != 0) {
        while (is_path_separator(*path)) path++;
        int size = 0;
        while (path[size] != 0 && !is_path_separator(path[size])) size++;
        if (size == 2 && path[0] == '.' && path[1] == '.') {
            if (n > root) n--;  // the "\" after the part dropped
            while (n > root && whole[n - 1] != '\\') n--;
        } else if (size > 0 && !(size == 1 && path[0] == '.') && n + 13 < 128) {
            n = append_part(whole, n, path, size);
        }
        path += size;
    }
    if (n > root) n--;  // no final "\" but the root's
    whole[n] = 0;
}

// The path from the drive's root: the kernel's whole path (MS-DOS 3 and
// later), else the drive and, for a path not from its root, the drive's
// current folder; a drive that would need its diskette swapped is not
// asked. Then its parts as the kernel stores them: a kernel built on
// MS-DOS 2 gives no whole path whatever version it reports, and a whole
// path can still spell a part "ROOT.".
static void whole_path(const char* path, char* whole)
{
    static char given[128];
    static char folder[64];
    const char* from = path;
    if (dos_major_version() >= 3 && !needs_swap(path) && truename(path, given) == 0) from = given;
    int letter = ascii_upper((unsigned char)from[0]);
    bool has_drive = from[0] != 0 && from[1] == ':' && letter >= 'A' && letter <= 'Z';
    if (!has_drive) letter = 'A' + current_drive();
    const char* rest = has_drive ? from + 2 : from;
    whole[0] = (char)letter;
    whole[1] = ':';
    whole[2] = '\\';
    whole[3] = 0;
    if (!is_path_separator(rest[0]) && !needs_swap(path) && current_folder((unsigned char)(letter - 'A' + 1), folder) == 0) {
        append_parts(whole, 3, folder);
        if (text_size(whole) > 3) text_append(whole, 128, "\\");
    }
    append_parts(whole, 3, rest);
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
