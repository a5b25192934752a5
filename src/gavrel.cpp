// Gavrel: checks an unpacked upload for files whose base names are on a
// list of suspect names, and picks up the upload's description files.
#include "capture.h"
#include "complaint.h"
#include "namelist.h"
#include "outputs.h"
#include "path.h"
#include "platform/platform.h"
#include "report.h"
#include "scan.h"
#include "text.h"
#include "version.h"

enum exit_status {
    EXIT_SCANNED = 0,        // the whole tree was scanned
    EXIT_ANSWERED = 0,       // --help or --version
    EXIT_LIST_NOT_OPENED = 1,
    EXIT_USAGE = 2,          // wrong arguments: nothing was touched
    EXIT_INCOMPLETE = 2,     // the scan could not be carried out whole
};

static const char USAGE[] = "usage: gavrel ROOT LIST WORK\n";
static const char HELP[] =
    "usage: gavrel ROOT LIST WORK\n"
    "Scans the tree under ROOT for files whose base names are listed in LIST,\n"
    "reports them in WORK\\Message.dat and copies the upload's FILE_ID.DIZ and\n"
    "DESC.SDI into WORK. On Linux ROOT may also be an archive, read in place,\n"
    "and archives inside the upload are read as folders too. A base name\n"
    "starts after any leading characters of code 0x30 or lower and ends at\n"
    "the next one: -EVIL.EXE has the base name EVIL.\n"
    "Exit status: 0 the whole tree was scanned (the report, if there, names\n"
    "what was found); 1 LIST can't be opened; 2 the scan could not be carried\n"
    "out whole (wrong arguments, ROOT can't be read, or read to its end as an\n"
    "archive, a folder can't be read or lies too deep, the report or a\n"
    "description copy can't be written whole, LIST can't be read to its end\n"
    "or holds more names than fit). Each cause of status 1 or 2 is told on\n"
    "standard error.\n";

// The outputs of an earlier run; a file that is not there is no failure.
static void clean_work_folder(const char* work)
{
    char output_path[LONG_PATH_SIZE];
    for (const char* output : OUTPUT_NAMES) {
        if (path_join(output_path, LONG_PATH_SIZE, work, output) == 0) file_remove(output_path);
    }
}

static void show_banner()
{
    console_write("\n");
    console_write("Gavrel Scanning V1.0 \n");
    console_write("Reports the files of an upload whose names are on a list of suspects.\n");
    console_write("\n");
}

// Three arguments, the scan root short enough for its search pattern and
// the work folder for the report's path; what is wrong is told.
static int arguments_fit(char** arguments)
{
    if (arguments[1] == 0 || arguments[2] == 0 || arguments[3] == 0) {
        console_error(USAGE);
        return 0;
    }
    if (!pattern_fits(arguments[1])) {
        complain(arguments[1], "the scan root's path is too long");
        return 0;
    }
    if (!output_paths_fit(arguments[3])) {
        complain(arguments[3], "the work folder's path is too long");
        return 0;
    }
    // A caller that passes more may expect them to count.
    if (arguments[4] != 0) complain(arguments[4], "the arguments from this one on are ignored");
    return 1;
}

static int same_folder(const char* first, const char* second)
{
    return folder_within(first, second) && folder_within(second, first);
}

// Whether the list is spelt as a file of the work folder named like
// `output`, whether or not that file is there yet: the run would create
// it before reading the list.
static int list_names_output(const char* list, const char* work, const char* output)
{
    int name_at = 0;
    for (int i = 0; list[i] != 0; i++) {
        if (list[i] == '\\' || list[i] == '/' || list[i] == ':') name_at = i + 1;
    }
    if (!text_same(list + name_at, output)) return 0;
    static char folder[LONG_PATH_SIZE];
    if (name_at == 0) return same_folder(".", work);
    // A root folder keeps its separator; any other loses it.
    int keep = name_at == 1 || list[name_at - 1] == ':' || (name_at >= 2 && list[name_at - 2] == ':') ? name_at
                                                                                                          : name_at - 1;
    if (keep >= LONG_PATH_SIZE) return 0;
    for (int i = 0; i < keep; i++) folder[i] = list[i];
    folder[keep] = 0;
    return same_folder(folder, work);
}

// The run must not read its own outputs as the list, nor write them
// into the upload it scans; either is a usage error, and nothing is
// touched.
static int folders_apart(const char* root, const char* list, const char* work)
{
    char output_path[LONG_PATH_SIZE];
    for (const char* output : OUTPUT_NAMES) {
        if (list_names_output(list, work, output) ||
            (path_join(output_path, LONG_PATH_SIZE, work, output) == 0 && same_file(list, output_path))) {
            complain(list, "the list is one of the outputs the run writes into the work folder");
            return 0;
        }
    }
    if (folder_within(work, root)) {
        complain(work, "the work folder lies in the scan root: the run would change the upload");
        return 0;
    }
    return 1;
}

// One line at the end of a run watched at a terminal.
static int summarize(int status, int entries, int lines, int copies)
{
    if (!console_error_is_terminal()) return status;
    char entry_count[12], line_count[12], copy_count[12], status_digit[12];
    text_number(entry_count, entries);
    text_number(line_count, lines);
    text_number(copy_count, copies);
    text_number(status_digit, status);
    const char* const pieces[COMPLAINT_PIECES] = {
        entry_count,
        " entries scanned, ",
        line_count,
        lines == 1 ? " line reported, " : " lines reported, ",
        copy_count,
        copies == 1 ? " description copied; status " : " descriptions copied; status ",
        status_digit,
        status == EXIT_SCANNED           ? ": the whole tree was scanned"
        : status == EXIT_LIST_NOT_OPENED ? ": the list can't be opened"
                                         : ": the scan could not be carried out whole"};
    complain_in_pieces(pieces);
    return status;
}

// "--help" or "--version" alone; three arguments always mean a scan.
static int answer_option(char** arguments)
{
    if (arguments[1] == 0 || arguments[2] != 0) return 0;
    if (text_same(arguments[1], "--help")) {
        console_write(HELP);
        return 1;
    }
    if (text_same(arguments[1], "--version")) {
        console_write("gavrel ");
        console_write(GAVREL_VERSION);
        console_write("\n");
        return 1;
    }
    return 0;
}

int main(int, char** arguments)
{
    if (answer_option(arguments)) return EXIT_ANSWERED;
    if (!arguments_fit(arguments)) return EXIT_USAGE;
    const char* root = arguments[1];
    const char* list = arguments[2];
    const char* work = arguments[3];
    anchor_path(root);
    anchor_path(work);
    if (!folders_apart(root, list, work)) return EXIT_USAGE;
    show_banner();

    clean_work_folder(work);
    static struct report report;
    if (report_open(&report, work) != 0) return summarize(EXIT_INCOMPLETE, 0, 0, 0);

    static struct name_table names;
    enum list_outcome loaded = load_name_list(list, &names);
    if (loaded == LIST_NOT_OPENED) {
        report_close(&report);  // empty, and it stays
        return summarize(EXIT_LIST_NOT_OPENED, 0, 0, 0);
    }
    // A run that found nothing leaves no report, however it ends.
    file_remove_if_run_ends_empty(report.path);

    static struct description_capture capture;
    capture_start(&capture, work);
    capture_root_descriptions(&capture, root);
    int entries = 0;
    enum scan_outcome scanned = scan_tree(root, &names, &report, &capture, &entries);
    int written = report_finish(&report);

    int broken = run_interrupted();
    if (broken) complain(root, "the scan was broken off at the keyboard");
    int whole = loaded == LIST_LOADED && scanned == SCAN_COMPLETE && written == 0 && !capture.failed && !broken;
    return summarize(whole ? EXIT_SCANNED : EXIT_INCOMPLETE, entries, report.lines, capture.copies);
}
