// The depth-first walk over the tree under the scan root.
//
// The walk holds a single search record. Entering a subfolder abandons
// the parent's search, so coming back restarts the parent and skips the
// entries already taken there, counted in the level's `taken`.
#include "walk.h"

#include "matching.h"
#include "pattern.h"
#include "text.h"

struct walk_level {
    char path[PATH_SIZE];
    int taken;  // search results taken at this level; the current one's position
};

struct walk_state {
    struct walk_level levels[LEVEL_COUNT];  // level 1 is the scan root
    int current;
    struct search_record record;
    int found;  // SEARCH_FOUND while `record` holds an entry
    char pattern[PATH_SIZE];
    int incomplete;
};

// Big enough to live outside the stack.
static struct walk_state walk;

static void restart(int level)
{
    if (make_pattern(walk.pattern, walk.levels[level].path) != 0) walk.found = SEARCH_NONE;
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
    return (entry->search_attrib & ATTRIB_DIRECTORY) != 0 && entry->search_name[0] != '.';
}

// Makes the entry's folder the current level. Returns 1 when its search
// started; otherwise the entry is back in the record and 0 returned.
static int enter()
{
    if (walk.current + 1 >= LEVEL_COUNT) return 0;
    struct walk_level* parent = &walk.levels[walk.current];
    struct walk_level* child = &walk.levels[walk.current + 1];
    if (text_copy(child->path, PATH_SIZE, parent->path) != 0) return 0;
    if (text_append(child->path, PATH_SIZE, "\\") != 0) return 0;
    if (text_append(child->path, PATH_SIZE, walk.record.search_name) != 0) return 0;
    if (!pattern_fits(child->path)) return 0;
    child->taken = 0;
    walk.current++;
    restart(walk.current);
    if (walk.found == SEARCH_FOUND) return 1;

    walk.current--;
    resume(walk.current, parent->taken);
    return 0;
}

// Climbs out of every level whose search has run out.
static void climb()
{
    while (walk.found != SEARCH_FOUND) {
        walk.current--;
        if (walk.current < 1) return;
        struct walk_level* level = &walk.levels[walk.current];
        resume(walk.current, level->taken + 1);
        level->taken++;
    }
}

static void show_entry()
{
    console_write("Scanning : ");
    console_write(walk.levels[walk.current].path);
    console_write("\\");
    console_write(walk.record.search_name);
    console_write("                 \r");
}

enum walk_outcome walk_tree(const char* root, const struct name_table* names, struct report* report,
                            struct description_capture* capture)
{
    walk.current = 1;
    walk.levels[0].taken = 0;
    walk.levels[1].taken = 0;
    walk.incomplete = 0;
    text_copy(walk.levels[1].path, PATH_SIZE, root);
    restart(1);
    while (walk.found == SEARCH_FOUND) {
        if (is_subfolder(&walk.record)) {
            if (enter()) continue;
            walk.incomplete = 1;
            if (walk.found != SEARCH_FOUND) {  // the folder changed under the walk
                climb();
                continue;
            }
        }
        show_entry();
        if (walk.record.search_name[0] != '.') {
            match_entry(names, walk.record.search_name, report);
            capture_entry(capture, walk.levels[walk.current].path, walk.record.search_name);
        }
        walk.found = search_next(&walk.record);
        walk.levels[walk.current].taken++;
        climb();
    }
    return walk.incomplete ? WALK_INCOMPLETE : WALK_COMPLETE;
}
