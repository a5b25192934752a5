// The name table: the suspect names of the list file, looked up by name.
#include "namelist.h"

#include "text.h"
#include "text_stream.h"

static int is_blank(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Reads the next word into `word`; a word longer than the record is cut,
// the rest of it read and dropped. Stores nothing when no word is left.
static void read_word(struct text_stream* list, char* word)
{
    int c;
    do c = stream_getc(list);
    while (c != -1 && is_blank(c));
    int n = 0;
    for (; c != -1 && !is_blank(c); c = stream_getc(list)) {
        if (n < NAME_SIZE - 1) word[n++] = (char)c;
    }
    if (n > 0) word[n] = 0;
}

static void show_open(const char* path)
{
    console_write("Open ");
    console_write(path);
    console_write(" \n");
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

static void sort_names(struct name_table* table)
{
    for (int i = 0; i <= table->last; i++) {
        int j = i;
        for (; j > 0 && text_order(table->names[table->by_name[j - 1]], table->names[i]) > 0; j--)
            table->by_name[j] = table->by_name[j - 1];
        table->by_name[j] = (short)i;
    }
}

int count_listed(const struct name_table* table, const char* name)
{
    int low = 0;
    int high = table->last + 1;
    while (low < high) {
        int middle = (low + high) / 2;
        if (text_order(table->names[table->by_name[middle]], name) < 0) low = middle + 1;
        else high = middle;
    }
    int count = 0;
    while (low + count <= table->last && text_same(table->names[table->by_name[low + count]], name)) count++;
    return count;
}

enum list_outcome load_name_list(const char* path, struct name_table* table)
{
    show_open(path);
    static struct text_stream list;
    if (stream_attach_reading(&list, file_open_list(path)) != 0) return LIST_NOT_OPENED;
    int reads = 0;
    int full = 0;
    for (;;) {
        table->names[reads][0] = 0;  // a read that finds no word leaves it empty
        read_word(&list, table->names[reads]);
        show_loading(table->names[reads]);
        reads++;
        if (list.eof) break;
        if (reads == NAME_COUNT) {
            full = 1;
            break;
        }
    }
    int read_whole = !list.error;
    stream_close(&list);
    // The read that meets the end of the list stores no name of its own.
    show_count(full ? reads : reads - 1);
    table->last = reads - 1;
    sort_names(table);
    return read_whole ? LIST_LOADED : LIST_NOT_READ_WHOLE;
}
