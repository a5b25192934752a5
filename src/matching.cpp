// The name matching: an entry whose base name is listed gets report lines.
#include "matching.h"

#include "text.h"

// The base name starts after any leading bytes of 0x30 or lower, so
// "-EVIL.EXE" can't hide behind an empty base, and ends at the next such
// byte: the digit zero, punctuation up to the slash, blanks, controls and
// the terminator. Returns its length, or -1, with nothing taken, when it
// does not fit `size` bytes.
static int take_base_name(char* base_name, int size, const char* name)
{
    while (*name != 0 && (unsigned char)*name <= 0x30) name++;
    int n = 0;
    while ((unsigned char)name[n] > 0x30) {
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

static void report_each_listed(const struct name_table* names, const char* base_name, int base_size,
                               const char* entry_name, struct report* report)
{
    if (base_size <= 0) return;
    for (int n = count_listed(names, base_name, base_size); n > 0; n--) report_line(report, base_name, entry_name);
}

void match_entry(const struct name_table* names, const struct search_record* entry, struct report* report)
{
    char short_base[sizeof entry->search_name];
    int short_size = take_base_name(short_base, sizeof short_base, entry->search_name);
    report_each_listed(names, short_base, short_size, entry->search_name, report);

    static char host_base[HOST_NAME_SIZE];
    int host_size = take_base_name(host_base, HOST_NAME_SIZE, search_host_name(entry));
    if (host_size < 0) return;
    if (!text_same(host_base, short_base)) report_each_listed(names, host_base, host_size, entry->search_name, report);
}

void match_other_names(const struct name_table* names, const struct search_record* entry, struct report* report)
{
    static char other_base[HOST_NAME_SIZE];
    static char host_base[HOST_NAME_SIZE];
    char short_base[sizeof entry->search_name];
    // A file was matched by its own names already; a folder and "." never are.
    int matched = !(entry->search_attrib & ATTRIB_DIRECTORY);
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
        report_each_listed(names, other_base, other_size, report_as, report);
    }
}
