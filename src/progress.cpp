// The progress lines on standard output.
#include "progress.h"

#include "path.h"
#include "platform/platform.h"
#include "text.h"

static const char LOADING[] = "Loading : ";
static const char SCANNING[] = "Scanning : ";
// The blanks after each kind of line at a terminal.
enum { LOADING_HOLD = 24, SCANNING_HOLD = 17 };
enum { ENTRY_NAME_SIZE = sizeof ((struct search_record*)0)->search_name };

enum {
    SCANNING_ROOM = sizeof SCANNING + PATH_SIZE + sizeof PATH_SEPARATOR_TEXT + ENTRY_NAME_SIZE + SCANNING_HOLD,
    LOADING_ROOM = sizeof LOADING + NAME_SIZE + LOADING_HOLD,
    // The longest line, its end and its terminator.
    LINE_ROOM = (SCANNING_ROOM > LOADING_ROOM ? SCANNING_ROOM : LOADING_ROOM) + 2,
};

static struct {
    char text[LINE_ROOM];
    int scanning_prefix;  // bytes of `text` that hold "Scanning : " and the folder; 0 for none
    int shown;            // characters of the line that stands at the terminal
    int quiet;
    int terminal;
} line;

void progress_start(int quiet)
{
    line.quiet = quiet;
    line.terminal = console_output_is_terminal();
    line.scanning_prefix = 0;
    line.shown = 0;
}

// Puts out the first `size` bytes of the line: at a terminal with `hold`
// blanks, and more where the line standing there is longer, then a
// carriage return; elsewhere with a line end.
static void put_out(int size, int hold)
{
    if (!line.terminal) {
        line.text[size] = '\n';
        line.text[size + 1] = 0;
        console_write(line.text);
        return;
    }
    int width = size + hold < line.shown ? line.shown : size + hold;
    if (width > LINE_ROOM - 2) width = LINE_ROOM - 2;
    for (int i = size; i < width; i++) line.text[i] = ' ';
    line.text[width] = '\r';
    line.text[width + 1] = 0;
    console_write(line.text);
    line.shown = width;
}

void progress_loading(const char* word)
{
    if (line.quiet) return;
    line.scanning_prefix = 0;
    int size = 0;
    for (const char* head = LOADING; *head != 0; head++) line.text[size++] = *head;
    for (; *word != 0 && size < LOADING_ROOM - LOADING_HOLD - 1; word++) line.text[size++] = *word;
    put_out(size, LOADING_HOLD);
}

void progress_scanning(const char* folder, const struct search_record* record, int folder_changed)
{
    if (line.quiet) return;
    if (folder_changed || line.scanning_prefix == 0) {
        text_copy(line.text, LINE_ROOM, SCANNING);
        text_append(line.text, LINE_ROOM, folder);
        text_append(line.text, LINE_ROOM, path_separator_after(folder));
        line.scanning_prefix = text_size(line.text);
    }
    // The name has at most 12 characters. Fixed-size copies compile to a few moves.
    char* end = line.text + line.scanning_prefix;
    for (int i = 0; i < ENTRY_NAME_SIZE; i++) end[i] = record->search_name[i];
    int name_size = 0;
    while (name_size < ENTRY_NAME_SIZE - 1 && end[name_size] != 0) name_size++;
    put_out(line.scanning_prefix + name_size, SCANNING_HOLD);
}

void progress_end()
{
    if (line.shown == 0) return;
    console_write("\n");
    line.shown = 0;
}
