// The name table: the suspect names of the list file, looked up by name.
#include "namelist.h"

#include "ascii.h"
#include "complaint.h"
#include "progress.h"
#include "text.h"
#include "text_stream.h"

static int is_blank(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The list as text, however an editor saved it: plain bytes, UTF-8 with
// its mark, or UTF-16 with its mark in either byte order.
enum list_encoding { LIST_BYTES, LIST_UTF16_LE, LIST_UTF16_BE };

static const int CTRL_Z = 0x1A;
// What a UTF-16 character beyond ASCII reads as: no DOS name holds it,
// and the word that holds it is left out.
static const int NOT_A_DOS_CHARACTER = '?';

struct list_reader {
    struct text_stream stream;
    enum list_encoding encoding;
    int line;              // of the character read last, from 1
    int line_start;        // the next word is the first of its line
    int ended;             // a Ctrl-Z in UTF-16 text
    int nul_line;          // the first line with a NUL, 0 for none
    int foreign_in_word;   // the word read last holds a character beyond ASCII
    int word_line;         // the line the word read last starts on
};

static int reader_eof(const struct list_reader* reader) { return reader->stream.eof || reader->ended; }

static void reader_start(struct list_reader* reader)
{
    reader->line = 1;
    reader->line_start = 1;
    reader->ended = 0;
    reader->nul_line = 0;
    reader->foreign_in_word = 0;
    reader->word_line = 0;
    reader->encoding = LIST_BYTES;
    if (stream_skip_prefix(&reader->stream, "\xEF\xBB\xBF")) return;
    if (stream_skip_prefix(&reader->stream, "\xFF\xFE")) reader->encoding = LIST_UTF16_LE;
    else if (stream_skip_prefix(&reader->stream, "\xFE\xFF")) reader->encoding = LIST_UTF16_BE;
}

// The next character of the text, carriage returns dropped, -1 at the
// end or a failed read. A NUL is no part of any name: it separates, and
// its line is kept to be told.
static int list_getc(struct list_reader* reader)
{
    int c;
    if (reader->encoding == LIST_BYTES) {
        c = stream_getc(&reader->stream);
    } else {
        do {
            if (reader->ended) return -1;
            int first = stream_get_byte(&reader->stream);
            int second = first == -1 ? -1 : stream_get_byte(&reader->stream);
            if (second == -1) return -1;  // an odd last byte is no character
            c = reader->encoding == LIST_UTF16_LE ? second << 8 | first : first << 8 | second;
            if (c == CTRL_Z) {
                reader->ended = 1;
                return -1;
            }
        } while (c == '\r');
        if (c >= 0x80) c = NOT_A_DOS_CHARACTER;
    }
    if (c == 0) {
        if (reader->nul_line == 0) reader->nul_line = reader->line;
        c = ' ';
    }
    if (c == '\n') reader->line++;
    return c;
}

// Reads the next word into `word`, at most `room` - 1 bytes of it; the
// rest of a longer word is read and dropped. Stores nothing when no word
// is left. Returns the length of the word found, 0 for none. From a word
// that begins with "#" to the end of its line is a comment: such a word
// could never match a name, so no list that worked before reads
// differently.
static int read_word(struct list_reader* list, char* word, int room)
{
    int c;
    for (;;) {
        do c = list_getc(list);
        while (c != -1 && is_blank(c));
        if (c != '#') break;
        while (c != -1 && c != '\n') c = list_getc(list);
        if (c == -1) break;
    }
    list->word_line = list->line;
    list->foreign_in_word = 0;
    int found = 0;
    int stored = 0;
    for (; c != -1 && !is_blank(c); c = list_getc(list)) {
        if (c == NOT_A_DOS_CHARACTER && list->encoding != LIST_BYTES) list->foreign_in_word = 1;
        if (stored < room - 1) word[stored++] = (char)c;
        found++;
    }
    if (stored > 0) word[stored] = 0;
    return found;
}

static const char* name_of(const struct name_table* table, int record) { return table->text + table->starts[record]; }

static void show_open(const char* path)
{
    console_write("Open ");
    console_write(path);
    console_write(" \n");
}

static void show_count(int count)
{
    char number[NUMBER_TEXT_SIZE];
    text_number(number, count);
    progress_end();
    console_write("Gavrel Info loaded (");
    console_write(number);
    console_write(" FileNames)\n");
}

// Heap sort of the record numbers: no extra room, and no quadratic case
// for a list of a hundred thousand names.
static int sorts_after(const struct name_table* table, int a, int b)
{
    return text_order(name_of(table, a), name_of(table, b)) > 0;
}

static void sift_down(struct name_table* table, int top, int count)
{
    int* order = table->by_name;
    for (;;) {
        int child = 2 * top + 1;
        if (child >= count) return;
        if (child + 1 < count && sorts_after(table, order[child + 1], order[child])) child++;
        if (!sorts_after(table, order[child], order[top])) return;
        int held = order[top];
        order[top] = order[child];
        order[child] = held;
        top = child;
    }
}

static void sort_names(struct name_table* table)
{
    int count = table->last + 1;
    for (int i = 0; i < count; i++) table->by_name[i] = i;
    for (int top = count / 2 - 1; top >= 0; top--) sift_down(table, top, count);
    for (int end = count - 1; end > 0; end--) {
        int held = table->by_name[0];
        table->by_name[0] = table->by_name[end];
        table->by_name[end] = held;
        sift_down(table, 0, end);
    }
}

// A name's bit comes from its length and its first three and last
// characters, folded so that case twins share it: every entry of a walk
// is looked for twice, and none pays for hashing its whole name. A name
// the filter lets through is looked up in full.
static unsigned filter_bit(const char* name, int size)
{
    unsigned long key = 0;
    for (int i = 0; i < 3 && i < size; i++) key = key << 8 | (unsigned)ascii_upper((unsigned char)name[i]);
    unsigned long last = size > 0 ? (unsigned)ascii_upper((unsigned char)name[size - 1]) : 0;
    key = ((key << 8 | last) ^ ((unsigned long)size * 0x9E3779B1ul)) & 0xFFFFFFFFul;
    key = ((key ^ (key >> 16)) * 0x45D9F3Bul) & 0xFFFFFFFFul;
    return (unsigned)((key ^ (key >> 16)) % NAME_FILTER_BITS);
}

static void build_filter(struct name_table* table)
{
    for (int i = 0; i < NAME_FILTER_BITS / 8; i++) table->filter[i] = 0;
    for (int record = 0; record <= table->last; record++) {
        const char* name = name_of(table, record);
        unsigned bit = filter_bit(name, text_size(name));
        table->filter[bit / 8] = (unsigned char)(table->filter[bit / 8] | (1u << (bit % 8)));
    }
}

int count_listed(const struct name_table* table, const char* name, int size)
{
    unsigned bit = filter_bit(name, size);
    if ((table->filter[bit / 8] & (1u << (bit % 8))) == 0) return 0;
    int low = 0;
    int high = table->last + 1;
    while (low < high) {
        int middle = (low + high) / 2;
        if (text_order(name_of(table, table->by_name[middle]), name) < 0) low = middle + 1;
        else high = middle;
    }
    int count = 0;
    while (low + count <= table->last && text_same(name_of(table, table->by_name[low + count]), name)) count++;
    return count;
}

// A base name ends at its first byte of 0x30 or lower, and is no longer
// than the names the platform gives: a word that breaks either rule is
// never equal to one.
static void warn_if_unmatchable(const char* list_path, const char* name, int length)
{
    if (length == 0) return;
    int cut = 0;
    for (int i = 0; name[i] != 0; i++) {
        if (cuts_base_name((unsigned char)name[i])) cut = 1;
    }
    if (!cut && length <= LONGEST_BASE_NAME) return;
    char longest[NUMBER_TEXT_SIZE];
    text_number(longest, LONGEST_BASE_NAME);
    const char* const why_cut[COMPLAINT_PIECES] = {
        list_path, ": ", name, " can never match: a base name ends at its first character of code 0x30 or lower"};
    const char* const why_long[COMPLAINT_PIECES] = {
        list_path, ": ", name, " can never match: a base name has at most ", longest, " characters"};
    complain_in_pieces(cut ? why_cut : why_long);
}

// Reads the words that did not fit, to tell how many were left out.
static int count_left_out(struct list_reader* list)
{
    int left_out = 0;
    char nothing[1];
    while (!reader_eof(list) && !list->stream.error) {
        if (read_word(list, nothing, 0) > 0) left_out++;
    }
    return left_out;
}

static void tell_line(const char* list_path, int line, const char* what, const char* word)
{
    char number[NUMBER_TEXT_SIZE];
    text_number(number, line);
    const char* const pieces[COMPLAINT_PIECES] = {list_path, ": line ", number, ": ", word, what};
    complain_in_pieces(pieces);
}

enum list_outcome load_name_list(const char* path, struct name_table* table)
{
    show_open(path);
    // On the stack: the walk's tables are not in use yet, and MS-DOS's
    // one segment has no room to keep it.
    struct list_reader list;
    if (stream_attach_reading(&list.stream, file_open_list(path)) != 0) {
        complain_with_reason(path, "cannot open the list");
        return LIST_NOT_OPENED;
    }
    reader_start(&list);
    table->text_used = 0;
    int reads = 0;
    int full = 0;
    int names = 0;
    int foreign = 0;
    for (;;) {
        char* word = table->text + table->text_used;
        table->starts[reads] = table->text_used;
        word[0] = 0;  // a read that finds no word leaves the record empty
        int length = read_word(&list, word, NAME_SIZE);
        if (list.foreign_in_word) {
            tell_line(path, list.word_line, " is left out, not checked: UTF-16 names are ASCII", word);
            word[0] = 0;
            length = 0;
            foreign++;
        }
        int stored = text_size(word);
        table->text_used += stored + 1;
        if (length > 0) names++;
        warn_if_unmatchable(path, word, length);
        progress_loading(word);
        reads++;
        if (reader_eof(&list) || list.stream.error) break;
        if (reads == NAME_COUNT || NAME_TEXT_SIZE - table->text_used < NAME_SIZE) {
            full = 1;
            break;
        }
    }
    int left_out = full ? count_left_out(&list) : 0;
    int read_whole = !list.stream.error;
    stream_close(&list.stream);
    // The read that meets the end of the list stores no name of its own.
    show_count(full ? reads : reads - 1);
    table->last = reads - 1;
    sort_names(table);
    build_filter(table);
    if (!read_whole) complain_with_reason(path, "the list could not be read to its end");
    if (left_out > 0) {
        char count[NUMBER_TEXT_SIZE];
        text_number(count, left_out);
        const char* const pieces[COMPLAINT_PIECES] = {path, ": the list was cut: ", count, " names left out, not checked"};
        complain_in_pieces(pieces);
    }
    if (list.nul_line != 0) tell_line(path, list.nul_line, "a NUL byte: the list is not plain text", "");
    if (names == 0 && read_whole) complain(path, "the list holds no names: nothing can match");
    int whole = read_whole && left_out == 0 && foreign == 0 && list.nul_line == 0;
    return whole ? LIST_LOADED : LIST_NOT_READ_WHOLE;
}
