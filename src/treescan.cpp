// The walk over the tree, the name matching and the description capture.
//
// The walk holds a single search record. Entering a subdirectory abandons
// the parent's search, so coming back restarts the parent and skips the
// entries already taken there, counted in the level's `f`.
#include "treescan.h"

#include "namelist.h"
#include "text.h"

static const char PATTERN[] = "\\*.*";
static const char FILE_ID[] = "FILE_ID.DIZ";
static const char DESC[] = "DESC.SDI";

static void restart(struct run* run, int level)
{
    text_copy(run->pr, PATH_SIZE, run->x[level].path);
    text_append(run->pr, PATH_SIZE, PATTERN);
    run->done = findfirst(run->pr, &run->ffblk, FA_DIREC);
}

// Restarts `level` and moves its search on by `taken` entries.
static void resume(struct run* run, int level, int taken)
{
    restart(run, level);
    if (run->done == 0 && taken > 0) run->done = findskip(&run->ffblk, taken);
}

static int is_subdirectory(const struct ffblk* entry)
{
    return (entry->ff_attrib & FA_DIREC) != 0 && entry->ff_name[0] != '.';
}

// Makes the entry's directory the current level. Returns 1 when its
// search started; otherwise the entry is back in `ffblk` and 0 returned.
static int enter(struct run* run)
{
    if (run->sub + 1 >= LEVEL_COUNT) return 0;
    struct p* parent = &run->x[run->sub];
    struct p* child = &run->x[run->sub + 1];
    int room = text_size(parent->path) + 1 + text_size(run->ffblk.ff_name) + text_size(PATTERN);
    if (room >= PATH_SIZE) return 0;

    text_copy(child->path, PATH_SIZE, parent->path);
    text_append(child->path, PATH_SIZE, "\\");
    text_append(child->path, PATH_SIZE, run->ffblk.ff_name);
    child->f = 0;
    run->sub++;
    restart(run, run->sub);
    if (run->done == 0) return 1;

    run->sub--;
    resume(run, run->sub, parent->f);
    return 0;
}

// Climbs out of every level whose search has run out.
static void climb(struct run* run)
{
    while (run->done != 0) {
        run->sub--;
        if (run->sub < 1) return;
        struct p* level = &run->x[run->sub];
        resume(run, run->sub, level->f + 1);
        level->f++;
    }
}

static void show(const struct run* run)
{
    console_write("Scanning : ");
    console_write(run->x[run->sub].path);
    console_write("\\");
    console_write(run->ffblk.ff_name);
    console_write("                 \r");
}

int walk(struct run* run)
{
    restart(run, 1);
    while (run->done == 0) {
        if (is_subdirectory(&run->ffblk)) {
            if (enter(run)) continue;
            run->incomplete = 1;
            if (run->done != 0) {  // the directory changed under the walk
                climb(run);
                continue;
            }
        }
        show(run);
        if (run->ffblk.ff_name[0] != '.') {
            match(run);
            capture(run, run->x[run->sub].path);
        }
        run->done = findnext(&run->ffblk);
        run->x[run->sub].f++;
        climb(run);
    }
    return 0;
}

// The base name ends at the first byte of 0x30 or lower: the digit zero,
// punctuation up to the slash, blanks, controls and the terminator.
static void cut_base_name(char* name)
{
    while ((unsigned char)*name > 0x30) name++;
    *name = 0;
}

int match(struct run* run)
{
    text_copy(run->ck, PATH_SIZE, run->ffblk.ff_name);
    cut_base_name(run->ck);
    if (run->ck[0] == 0) return 0;
    // Every listed record equal to the base name yields its own line.
    for (int n = count_listed(run->ck, run->t); n > 0; n--) message(run->ffblk.ff_name, run->ck);
    return 0;
}

int capture(struct run* run, const char* directory)
{
    const char* name = run->ffblk.ff_name;
    // The flag goes up before the copy: a copy that fails is not tried again.
    if (!run->diz && text_same(name, FILE_ID)) {
        run->diz = 1;
        if (copy(directory, FILE_ID, run->work) != 0) run->incomplete = 1;
    }
    if (!run->sdi && text_same(name, DESC)) {
        run->sdi = 1;
        if (copy(directory, DESC, run->work) != 0) run->incomplete = 1;
    }
    return 0;
}

int prepass(struct run* run)
{
    run->done = findfirst(run->pr, &run->ffblk, FA_DIREC);
    while (run->done == 0) {
        capture(run, run->root);
        run->done = findnext(&run->ffblk);
    }
    return 0;
}

static int join(char* buffer, const char* directory, const char* file)
{
    if (text_copy(buffer, LONG_PATH_SIZE, directory) != 0) return -1;
    if (text_append(buffer, LONG_PATH_SIZE, "\\") != 0) return -1;
    return text_append(buffer, LONG_PATH_SIZE, file);
}

// Copies `file` of directory `path` into `desd` as text. A source that
// can't be used (a link, a pipe, a directory) leaves no copy behind; a
// copy that can't be written whole is removed and -1 returned.
int copy(const char* path, const char* file, const char* desd)
{
    static char sr[LONG_PATH_SIZE];
    static char de[LONG_PATH_SIZE];
    static struct stream in;
    static struct stream out;
    if (join(sr, path, file) != 0 || join(de, desd, file) != 0) return 0;
    if (stream_read(&in, file_open_upload(sr)) != 0) return 0;
    if (stream_write(&out, file_create(de)) != 0) {
        stream_close(&in);
        return -1;
    }
    for (int c = stream_getc(&in); c != -1; c = stream_getc(&in)) {
        if (stream_putc(&out, c) < 0) break;
    }
    stream_close(&in);
    if (stream_close(&out) == 0) return 0;
    file_remove(de);
    return -1;
}
