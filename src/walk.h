// The depth-first walk over the tree under the scan root, as a source of
// entries: each call hands out the next entry, or the next reason a part
// of the tree can't be walked, with the folder it belongs to.
#pragma once

#include "platform/platform.h"

enum walk_status {
    WALK_ENTRY,            // an entry of the folder, to show, match and capture
    WALK_FOLDER,           // a subfolder, before the walk enters it; an entry of its own follows if it can't be
    WALK_ROOT_UNREADABLE,  // the scan root can't be searched, for `reason`
    WALK_TOO_DEEP,         // the folder or archive in `record` lies below the deepest level
    WALK_PATH_TOO_LONG,    // the path of the folder or archive in `record` can't be searched
    WALK_UNREADABLE,       // the folder or archive at `path` can't be searched, for `reason`
    WALK_DAMAGED,          // `reason`: a part of the tree at `path` was read in part
    WALK_WARNING,          // `reason`: the tree is whole, but a person should know it of `path`
    WALK_STOPPED,          // the run was stopped at the keyboard: nothing more is searched
    WALK_END,
};

struct walk_entry {
    enum walk_status status;
    const char* folder;                   // the walk's path of the folder `record` is in
    const struct search_record* record;   // the entry, valid until the next call
    const char* path;                     // what a status other than an entry concerns
    const char* reason;                   // why, for the statuses that say so; valid until the next call
    int in_archive;      // `record` is in an archive of the upload: its descriptions are not the upload's
    int folder_changed;  // the first entry since the walk's folder changed
    int archive;         // WALK_UNREADABLE and the too-far statuses: the folder is an archive
};

struct walk_level {
    char path[PATH_SIZE];
    int taken;       // search results taken at this level; the current one's position
    int in_archive;
};

// The walk holds a single search record. Entering a subfolder abandons
// the parent's search, so coming back restarts the parent and skips the
// entries already taken there, counted in the level's `taken`.
struct tree_walk {
    struct walk_level levels[LEVEL_COUNT];  // level 1 is the scan root
    int current;
    int deepest;  // the deepest level the walk enters
    struct search_record record;
    int found;  // SEARCH_FOUND while `record` holds an entry
    char pattern[PATH_SIZE];
    // What the next call does before it hands out anything.
    int step;
    int folder_changed;
};

// A folder the walk enters: any but "." and "..", the only 8.3 names
// that begin with a dot.
inline int is_subfolder(const struct search_record* entry)
{
    return is_folder(entry) && entry->search_name[0] != '.';
}

// `levels` 1 hands out the root's entries only, never entering, and no
// reason a part of the tree was read in part; LEVEL_COUNT - 1 walks all.
void walk_start(struct tree_walk* walk, const char* root, int levels);
void walk_next(struct tree_walk* walk, struct walk_entry* entry);
