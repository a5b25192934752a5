// The depth-first walk over the tree under the scan root.
//
// The walk holds a single search record. Entering a subfolder abandons
// the parent's search, so coming back restarts the parent and skips the
// entries already taken there, counted in the level's `taken`.
#include "walk.h"

#include "complaint.h"
#include "matching.h"
#include "path.h"
#include "text.h"

struct walk_level {
    char path[PATH_SIZE];
    int taken;  // search results taken at this level; the current one's position
    int in_archive;  // an archive of the upload or a folder in one: its descriptions are not the upload's
};

struct walk_state {
    struct walk_level levels[LEVEL_COUNT];  // level 1 is the scan root
    int current;
    struct search_record record;
    int found;  // SEARCH_FOUND while `record` holds an entry
    char pattern[PATH_SIZE];
    int incomplete;
    int entries_shown;
    // The progress line: "Scanning : ", the level's path and a separator
    // stay while the level does; only the entry's name changes.
    char line[sizeof "Scanning : " + PATH_SIZE + sizeof ((struct search_record*)0)->search_name + 18];
    int line_prefix;  // bytes of `line` that belong to the current level, 0 when stale
};

// Big enough to live outside the stack.
static struct walk_state walk;

static void restart(int level)
{
    if (make_pattern(walk.pattern, walk.levels[level].path) != 0) walk.found = SEARCH_FAILED;
    else walk.found = search_first(walk.pattern, &walk.record, ATTRIB_DIRECTORY);
}

// Restarts `level` and moves its search on by `taken` entries.
static void resume(int level, int taken)
{
    restart(level);
    if (walk.found == SEARCH_FOUND && taken > 0) walk.found = search_skip(&walk.record, taken);
}

static int is_subfolder(const struct search_record* entry)
{
    return is_folder(entry) && entry->search_name[0] != '.';
}

static void tell_too_deep(const char* parent_path, const char* name)
{
    char levels[12];
    text_number(levels, LEVEL_COUNT - 2);
    const char* separator = path_ends_in_separator(parent_path) ? "" : path_as_shown("\\");
    const char* const pieces[COMPLAINT_PIECES] = {path_as_shown(parent_path), separator, name,
                                                  ": the folder lies too deep: the walk goes at most ", levels,
                                                  " levels below the scan root"};
    complain_in_pieces(pieces);
}

// Makes the entry's folder, or the archive it is, the current level.
// Returns 1 when its search started; otherwise, told why, the entry is
// back in the record and 0 returned.
static int enter(int archive)
{
    struct walk_level* parent = &walk.levels[walk.current];
    const char* name = walk.record.search_name;
    if (walk.current + 1 >= LEVEL_COUNT) {
        tell_too_deep(parent->path, name);
        return 0;
    }
    struct walk_level* child = &walk.levels[walk.current + 1];
    if (path_join(child->path, PATH_SIZE, parent->path, name) != 0 || !pattern_fits(child->path)) {
        complain_about_entry(parent->path, name, "the path is too long for the folder to be searched");
        return 0;
    }
    child->taken = 0;
    child->in_archive = archive || parent->in_archive;
    walk.current++;
    walk.line_prefix = 0;
    restart(walk.current);
    if (walk.found == SEARCH_FOUND) return 1;
    complain_with_reason(child->path, archive ? "cannot read the archive" : "cannot read the folder");

    walk.current--;
    resume(walk.current, parent->taken);
    return 0;
}

// Climbs out of every level whose search has run out.
static void climb()
{
    while (walk.found != SEARCH_FOUND) {
        walk.current--;
        walk.line_prefix = 0;
        if (walk.current < 1) return;
        struct walk_level* level = &walk.levels[walk.current];
        resume(walk.current, level->taken + 1);
        level->taken++;
    }
}

static void start_line()
{
    const char* folder = walk.levels[walk.current].path;
    text_copy(walk.line, sizeof walk.line, "Scanning : ");
    text_append(walk.line, sizeof walk.line, folder);
    if (!path_ends_in_separator(folder)) text_append(walk.line, sizeof walk.line, "\\");
    walk.line_prefix = text_size(walk.line);
}

static void show_entry()
{
    static const char HOLD[] = "                 \r";
    if (walk.line_prefix == 0) start_line();
    // The name has at most 12 characters: the buffer holds it and HOLD.
    // Fixed-size copies compile to a few moves.
    char* end = walk.line + walk.line_prefix;
    const int name_room = (int)sizeof walk.record.search_name;
    for (int i = 0; i < name_room; i++) end[i] = walk.record.search_name[i];
    int name_size = 0;
    while (name_size < name_room - 1 && end[name_size] != 0) name_size++;
    for (int i = 0; i < (int)sizeof HOLD; i++) end[name_size + i] = HOLD[i];
    console_write(walk.line);
    walk.entries_shown++;
}

enum walk_outcome walk_tree(const char* root, const struct name_table* names, struct report* report,
                            struct description_capture* capture, int* entries_shown)
{
    walk.current = 1;
    walk.levels[0].taken = 0;
    walk.levels[1].taken = 0;
    walk.levels[1].in_archive = 0;
    walk.incomplete = 0;
    walk.entries_shown = 0;
    walk.line_prefix = 0;
    text_copy(walk.levels[1].path, PATH_SIZE, root);
    restart(1);
    // An empty drive root has no entries at all; a root that can't be
    // searched is no clean upload.
    if (walk.found == SEARCH_FAILED) {
        complain_with_reason(root, "cannot read the scan root");
        walk.incomplete = 1;
    }
    while (walk.found == SEARCH_FOUND) {
        if (is_subfolder(&walk.record)) {
            // Entering replaces the record.
            match_other_names(names, walk.levels[walk.current].path, &walk.record, report);
            if (enter(0)) continue;
            walk.incomplete = 1;
            if (walk.found != SEARCH_FOUND) {  // the folder changed under the walk
                climb();
                continue;
            }
        }
        show_entry();
        if (walk.record.search_name[0] != '.') {
            match_entry(names, walk.levels[walk.current].path, &walk.record, report);
            if (!walk.levels[walk.current].in_archive)
                capture_entry(capture, walk.levels[walk.current].path, &walk.record);
        }
        if (!is_subfolder(&walk.record)) match_other_names(names, walk.levels[walk.current].path, &walk.record, report);
        // An archive in the upload is searched as the folder it would unpack to.
        if (!is_folder(&walk.record) && search_opens_as_folder(&walk.record)) {
            if (enter(1)) continue;
            walk.incomplete = 1;
            if (walk.found != SEARCH_FOUND) {
                climb();
                continue;
            }
        }
        walk.found = search_next(&walk.record);
        walk.levels[walk.current].taken++;
        climb();
    }
    // A tree read in part, such as an archive damaged part-way, has shown
    // all it had and is still no clean upload.
    const char* where = root;
    for (const char* unread = tree_read_failure(&where); unread != 0; unread = tree_read_failure(&where)) {
        complain(where, unread);
        walk.incomplete = 1;
    }
    for (const char* warning = tree_read_warning(&where); warning != 0; warning = tree_read_warning(&where))
        complain(where, warning);
    *entries_shown = walk.entries_shown;
    return walk.incomplete ? WALK_INCOMPLETE : WALK_COMPLETE;
}
