// The name table and its loading from the list file.
#include "namelist.h"

#include "text.h"

struct p p[NAME_COUNT];
struct stream stream;
// Records 0 to `t` of `p` in the order of their names, so that a name is
// looked up in a few steps instead of compared with every record.
static short by_name[NAME_COUNT];

static int is_blank(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Reads the next word into `word`; a word longer than the record is cut,
// the rest of it read and dropped. Stores nothing when no word is left.
static int read_word(char* word)
{
    int c;
    do c = stream_getc(&stream);
    while (c != -1 && is_blank(c));
    int n = 0;
    for (; c != -1 && !is_blank(c); c = stream_getc(&stream)) {
        if (n < PATH_SIZE - 1) word[n++] = (char)c;
    }
    if (n > 0) word[n] = 0;
    return 0;
}

static void show_loading(const char* name)
{
    console_write("Loading : ");
    console_write(name);
    console_write("                        \r");
}

static void show_count(int count)
{
    char number[12];
    text_number(number, count);
    console_write("\nGavrel Info loaded (");
    console_write(number);
    console_write(" FileNames)\n");
}

static void sort_names(int t)
{
    for (int i = 0; i <= t; i++) {
        int j = i;
        for (; j > 0 && text_order(p[by_name[j - 1]].path, p[i].path) > 0; j--) by_name[j] = by_name[j - 1];
        by_name[j] = (short)i;
    }
}

int count_listed(const char* name, int t)
{
    int low = 0;
    int high = t + 1;
    while (low < high) {
        int middle = (low + high) / 2;
        if (text_order(p[by_name[middle]].path, name) < 0) low = middle + 1;
        else high = middle;
    }
    int count = 0;
    while (low + count <= t && text_same(p[by_name[low + count]].path, name)) count++;
    return count;
}

int load(struct run* run)
{
    int done = 0;
    int full = 0;
    for (;;) {
        read_word(p[done].path);
        show_loading(p[done].path);
        done++;
        if (stream.eof) break;
        if (done == NAME_COUNT) {
            full = 1;
            break;
        }
    }
    // A list that could not be read to its end was not checked whole.
    if (stream.error) run->incomplete = 1;
    stream_close(&stream);
    // The read that meets the end of the list stores no name of its own.
    show_count(full ? done : done - 1);
    run->t = done - 1;
    sort_names(run->t);
    return 0;
}
