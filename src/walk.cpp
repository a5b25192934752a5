// The depth-first walk over the tree under the scan root, one entry per
// call. Where a call has to go next is kept in `step`, so that the walk
// moves on only once the caller is done with what it handed out.
#include "walk.h"

#include "path.h"
#include "text.h"

enum walk_step {
    STEP_START,
    STEP_DECIDE,               // `record` holds the next entry, or the walk climbed out of the root
    STEP_ENTER_FOLDER,         // the subfolder in `record` was handed out
    STEP_AFTER_ENTRY,          // the entry in `record` was handed out
    STEP_ENTRY_AGAIN,          // a subfolder that can't be entered: hand it out as an entry
    STEP_RESUME_THEN_ENTRY,    // a subfolder's search failed: back to the parent, hand the folder out
    STEP_RESUME_THEN_NEXT,     // an archive's search failed: back to the parent, move on
    STEP_NEXT,
    STEP_FAILURES,
    STEP_WARNINGS,
    STEP_END,
};

static void restart(struct tree_walk* walk, int level)
{
    if (make_pattern(walk->pattern, walk->levels[level].path) != 0) walk->found = SEARCH_FAILED;
    else walk->found = search_first(walk->pattern, &walk->record, ATTRIB_DIRECTORY);
}

// Restarts `level` and moves its search on by `taken` entries.
static void resume(struct tree_walk* walk, int level, int taken)
{
    restart(walk, level);
    if (walk->found == SEARCH_FOUND && taken > 0) walk->found = search_skip(&walk->record, taken);
}

// A stopped run leaves the walk where it is: past the root, with
// nothing more to search.
static int stopped(struct tree_walk* walk)
{
    if (walk->found != SEARCH_STOPPED) return 0;
    walk->current = 0;
    walk->folder_changed = 1;
    return 1;
}

// Climbs out of every level whose search has run out.
static void climb(struct tree_walk* walk)
{
    while (walk->found != SEARCH_FOUND && !stopped(walk)) {
        walk->current--;
        walk->folder_changed = 1;
        if (walk->current < 1) return;
        struct walk_level* level = &walk->levels[walk->current];
        resume(walk, walk->current, level->taken + 1);
        level->taken++;
    }
}

static void hand_out(struct tree_walk* walk, struct walk_entry* entry, enum walk_status status)
{
    // Past the root's search, what is handed out concerns the whole tree.
    const struct walk_level* level = &walk->levels[walk->current < 1 ? 1 : walk->current];
    entry->status = status;
    entry->folder = level->path;
    entry->record = &walk->record;
    entry->path = entry->folder;
    entry->reason = 0;
    entry->in_archive = level->in_archive;
    entry->folder_changed = walk->folder_changed;
    entry->archive = 0;
    walk->folder_changed = 0;
}

// Makes the entry's folder, or the archive it is, the current level.
// WALK_ENTRY when its search started or the run stopped; otherwise the
// status handed out, with the entry back in the record unless the search
// was what failed.
static enum walk_status enter(struct tree_walk* walk, int archive)
{
    struct walk_level* parent = &walk->levels[walk->current];
    if (walk->current + 1 > walk->deepest) return WALK_TOO_DEEP;
    struct walk_level* child = &walk->levels[walk->current + 1];
    if (path_join(child->path, PATH_SIZE, parent->path, walk->record.search_name) != 0 || !pattern_fits(child->path))
        return WALK_PATH_TOO_LONG;
    child->taken = 0;
    child->in_archive = archive || parent->in_archive;
    walk->current++;
    walk->folder_changed = 1;
    restart(walk, walk->current);
    if (walk->found == SEARCH_FOUND || stopped(walk)) return WALK_ENTRY;
    walk->current--;
    return WALK_UNREADABLE;
}

// Hands out why the entry in the record can't be entered, and sets where
// the walk goes on from.
static void refuse(struct tree_walk* walk, struct walk_entry* entry, enum walk_status status, int archive)
{
    hand_out(walk, entry, status);
    entry->archive = archive;
    if (status == WALK_UNREADABLE) {
        entry->path = walk->levels[walk->current + 1].path;
        entry->reason = failure_reason();  // the search's, before the walk moves on
        walk->step = archive ? STEP_RESUME_THEN_NEXT : STEP_RESUME_THEN_ENTRY;
    } else {
        walk->step = archive ? STEP_NEXT : STEP_ENTRY_AGAIN;
    }
}

void walk_start(struct tree_walk* walk, const char* root, int levels)
{
    walk->current = 1;
    walk->deepest = levels;
    walk->levels[0].taken = 0;
    walk->levels[1].taken = 0;
    walk->levels[1].in_archive = 0;
    walk->folder_changed = 1;
    text_copy(walk->levels[1].path, PATH_SIZE, root);
    walk->step = STEP_START;
}

void walk_next(struct tree_walk* walk, struct walk_entry* entry)
{
    const int descends = walk->deepest > 1;
    for (;;) {
        switch (walk->step) {
        case STEP_START:
            restart(walk, 1);
            walk->step = STEP_DECIDE;
            // An empty drive root has no entries at all; a root that can't
            // be searched is no clean upload.
            if (walk->found == SEARCH_FAILED) {
                hand_out(walk, entry, WALK_ROOT_UNREADABLE);
                entry->reason = failure_reason();
                climb(walk);
                return;
            }
            climb(walk);
            break;
        case STEP_DECIDE:
            if (walk->current < 1) {
                walk->step = descends ? STEP_FAILURES : STEP_END;
                if (walk->found != SEARCH_STOPPED) break;
                // What was read in part before the stop is still told.
                walk->found = SEARCH_NONE;
                hand_out(walk, entry, WALK_STOPPED);
                return;
            }
            if (descends && is_subfolder(&walk->record)) {
                hand_out(walk, entry, WALK_FOLDER);
                walk->step = STEP_ENTER_FOLDER;
                return;
            }
            hand_out(walk, entry, WALK_ENTRY);
            walk->step = STEP_AFTER_ENTRY;
            return;
        case STEP_ENTER_FOLDER: {
            enum walk_status entered = enter(walk, 0);
            if (entered == WALK_ENTRY) {
                walk->step = STEP_DECIDE;
                break;
            }
            refuse(walk, entry, entered, 0);
            return;
        }
        case STEP_ENTRY_AGAIN:
            hand_out(walk, entry, WALK_ENTRY);
            walk->step = STEP_AFTER_ENTRY;
            return;
        case STEP_AFTER_ENTRY:
            // An archive in the upload is searched as the folder it would unpack to.
            if (descends && !is_folder(&walk->record) && search_opens_as_folder(&walk->record)) {
                enum walk_status entered = enter(walk, 1);
                if (entered == WALK_ENTRY) {
                    walk->step = STEP_DECIDE;
                    break;
                }
                refuse(walk, entry, entered, 1);
                return;
            }
            walk->step = STEP_NEXT;
            break;
        case STEP_RESUME_THEN_ENTRY:
        case STEP_RESUME_THEN_NEXT: {
            // The folder may have changed under the walk since it was read.
            const int then = walk->step == STEP_RESUME_THEN_ENTRY ? STEP_ENTRY_AGAIN : STEP_NEXT;
            resume(walk, walk->current, walk->levels[walk->current].taken);
            walk->folder_changed = 1;
            if (walk->found == SEARCH_FOUND) {
                walk->step = then;
            } else {
                climb(walk);
                walk->step = STEP_DECIDE;
            }
            break;
        }
        case STEP_NEXT:
            walk->found = search_next(&walk->record);
            walk->levels[walk->current].taken++;
            climb(walk);
            walk->step = STEP_DECIDE;
            break;
        case STEP_FAILURES:
        case STEP_WARNINGS: {
            // A tree read in part, such as an archive damaged part-way, has
            // shown all it had and is still no clean upload.
            const int failures = walk->step == STEP_FAILURES;
            const char* where = walk->levels[1].path;
            const char* reason = failures ? tree_read_failure(&where) : tree_read_warning(&where);
            if (reason == 0) {
                walk->step = failures ? STEP_WARNINGS : STEP_END;
                break;
            }
            hand_out(walk, entry, failures ? WALK_DAMAGED : WALK_WARNING);
            entry->path = where;
            entry->reason = reason;
            return;
        }
        case STEP_END:
        default:
            hand_out(walk, entry, WALK_END);
            return;
        }
    }
}
