// The name matching: an entry whose base name is listed gets report lines.
#include "matching.h"

#include "complaint.h"
#include "path.h"
#include "text.h"

// The base name starts after any leading bytes of 0x30 or lower, so
// "-EVIL.EXE" can't hide behind an empty base, and ends at the next such
// byte: the digit zero, punctuation up to the slash, blanks, controls and
// the terminator. Returns its length, or -1, with nothing taken, when it
// does not fit `size` bytes.
static int take_base_name(char* base_name, int size, const char* name)
{
    while (*name != 0 && cuts_base_name((unsigned char)*name)) name++;
    int n = 0;
    while (!cuts_base_name((unsigned char)name[n])) {
        if (n == size - 1) {
            base_name[0] = 0;
            return -1;
        }
        base_name[n] = name[n];
        n++;
    }
    base_name[n] = 0;
    return n;
}

// Where a find is: the entry of the search in `directory` (the walk's
// path of the folder) and the name, host's and 8.3, it was found by.
struct found_at {
    const char* directory;
    const struct search_record* entry;
    const char* host_name;
    const char* entry_name;
};

// A find as the report can't say it: where it is, "gavrel: PATH: listed
// as WORD", the path as the host spells it where it can; the same in the
// finds file, when there is one.
static void tell_where(const struct found_at* at, const char* found_word, struct report* report)
{
    // Printable ASCII only, as every line there: a name can hold any byte.
    static char word[HOST_NAME_SIZE];
    int n = 0;
    for (; found_word[n] != 0 && n < HOST_NAME_SIZE - 1; n++) {
        unsigned char c = (unsigned char)found_word[n];
        word[n] = c < 0x20 || c > 0x7E ? '?' : (char)c;
    }
    word[n] = 0;
    const char* host_path = search_host_path(at->entry, at->host_name);
    const char* const in_host[FIND_PATH_PIECES] = {host_path};
    const char* in_dos[SHOWN_ENTRY_PARTS];
    show_entry_path(in_dos, at->directory, at->entry_name);
    const char* const* path = host_path != 0 ? in_host : in_dos;
    const char* const pieces[COMPLAINT_PIECES] = {path[0], path[1], path[2], ": listed as ", word};
    // A path of one piece leaves the rest of the line where its others stand.
    const char* const in_one[COMPLAINT_PIECES] = {path[0], ": listed as ", word};
    complain_in_pieces(path[1] != 0 ? pieces : in_one);
    report_find(report, word, at->entry_name, path);
}

static void report_each_listed(const struct name_table* names, const char* base_name, int base_size,
                               const struct found_at* at, struct report* report)
{
    if (base_size <= 0) return;
    for (int n = count_listed(names, base_name, base_size); n > 0; n--) {
        report_line(report, base_name, at->entry_name);
        tell_where(at, base_name, report);
    }
}

void match_entry(const struct name_table* names, const char* directory, const struct search_record* entry,
                 struct report* report)
{
    const struct found_at at = {directory, entry, search_host_name(entry), entry->search_name};
    char short_base[sizeof entry->search_name];
    int short_size = take_base_name(short_base, sizeof short_base, entry->search_name);
    report_each_listed(names, short_base, short_size, &at, report);

    static char host_base[HOST_NAME_SIZE];
    int host_size = take_base_name(host_base, HOST_NAME_SIZE, at.host_name);
    if (host_size < 0) return;
    if (!text_same(host_base, short_base)) report_each_listed(names, host_base, host_size, &at, report);
}

void match_other_names(const struct name_table* names, const char* directory, const struct search_record* entry,
                       struct report* report)
{
    static char other_base[HOST_NAME_SIZE];
    static char host_base[HOST_NAME_SIZE];
    char short_base[sizeof entry->search_name];
    // A file was matched by its own names already; a folder and "." never are.
    int matched = !is_folder(entry);
    for (int index = 0;; index++) {
        const char* report_as = entry->search_name;
        const char* other = search_other_name(entry, index, &report_as);
        if (other == 0) return;
        if (matched && index == 0) {
            take_base_name(short_base, sizeof short_base, entry->search_name);
            if (take_base_name(host_base, HOST_NAME_SIZE, search_host_name(entry)) < 0) host_base[0] = 0;
        }
        int other_size = take_base_name(other_base, HOST_NAME_SIZE, other);
        if (other_size < 0) continue;
        if (matched && (text_same(other_base, short_base) || text_same(other_base, host_base))) continue;
        const struct found_at at = {directory, entry, other, report_as};
        report_each_listed(names, other_base, other_size, &at, report);
    }
}
