// The scan: the walk's entries shown, matched and captured.
#include "scan.h"

#include "complaint.h"
#include "matching.h"
#include "path.h"
#include "progress.h"
#include "text.h"
#include "walk.h"

// Big enough to live outside the stack.
static struct tree_walk walk;

static void tell_too_deep(const char* parent_path, const char* name)
{
    char levels[NUMBER_TEXT_SIZE];
    text_number(levels, LEVEL_COUNT - 2);
    const char* where[SHOWN_ENTRY_PARTS];
    show_entry_path(where, parent_path, name);
    const char* const pieces[COMPLAINT_PIECES] = {where[0], where[1], where[2],
                                                  ": the folder lies too deep: the walk goes at most ", levels,
                                                  " levels below the scan root"};
    complain_in_pieces(pieces);
}

// Every entry of the root goes through the check, folders and "." alike:
// a folder named like a description takes its turn and gives no copy.
void capture_root_descriptions(struct description_capture* capture, const char* root)
{
    struct walk_entry entry;
    walk_start(&walk, root, 1);
    for (walk_next(&walk, &entry); entry.status != WALK_END; walk_next(&walk, &entry)) {
        if (entry.status == WALK_ENTRY) capture_entry(capture, entry.folder, entry.record);
    }
}

enum scan_outcome scan_tree(const char* root, const struct name_table* names, struct report* report,
                            struct description_capture* capture, int* entries_shown)
{
    int incomplete = 0;
    int shown = 0;
    int folder_changed = 0;  // since the last entry shown: other statuses may come between
    struct walk_entry entry;
    walk_start(&walk, root, LEVEL_COUNT - 1);
    for (walk_next(&walk, &entry); entry.status != WALK_END; walk_next(&walk, &entry)) {
        const struct search_record* record = entry.record;
        folder_changed |= entry.folder_changed;
        switch (entry.status) {
        case WALK_ENTRY:
            progress_scanning(entry.folder, record, folder_changed);
            folder_changed = 0;
            shown++;
            if (record->search_name[0] != '.') {
                match_entry(names, entry.folder, record, report);
                if (!entry.in_archive) capture_entry(capture, entry.folder, record);
            }
            // A subfolder's other names were matched before the walk tried to enter it.
            if (!is_subfolder(record)) match_other_names(names, entry.folder, record, report);
            break;
        case WALK_FOLDER:
            match_other_names(names, entry.folder, record, report);
            break;
        case WALK_ROOT_UNREADABLE:
            complain_because(root, "cannot read the scan root", entry.reason);
            incomplete = 1;
            break;
        case WALK_TOO_DEEP:
            tell_too_deep(entry.folder, record->search_name);
            incomplete = 1;
            break;
        case WALK_PATH_TOO_LONG:
            complain_about_entry(entry.folder, record->search_name,
                                 "the path is too long for the folder to be searched");
            incomplete = 1;
            break;
        case WALK_UNREADABLE:
            complain_because(entry.path, entry.archive ? "cannot read the archive" : "cannot read the folder",
                             entry.reason);
            incomplete = 1;
            break;
        case WALK_DAMAGED:
            complain(entry.path, entry.reason);
            incomplete = 1;
            break;
        case WALK_WARNING:
            complain(entry.path, entry.reason);
            break;
        case WALK_STOPPED:  // the run tells of the stop itself
            incomplete = 1;
            break;
        case WALK_END:
            break;
        }
    }
    *entries_shown = shown;
    return incomplete ? SCAN_INCOMPLETE : SCAN_COMPLETE;
}
