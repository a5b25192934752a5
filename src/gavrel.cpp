// Gavrel's run: checks an unpacked upload for files whose base names are
// on a list of suspect names, and picks up the upload's description files.
#include "gavrel.h"

#include "capture.h"
#include "complaint.h"
#include "namelist.h"
#include "outputs.h"
#include "path.h"
#include "platform/platform.h"
#include "progress.h"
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

// The help, as this host takes its options and shows its paths.
static void show_help()
{
    const struct host_traits* host = this_host();
    console_write("usage: gavrel [OPTIONS] ROOT LIST WORK\n"
                  "Reports in WORK");
    console_write(path_as_shown(PATH_SEPARATOR_TEXT));
    console_write("Message.dat each file under ROOT whose base name is listed\n"
                  "in LIST, and copies the upload's FILE_ID.DIZ and DESC.SDI into WORK.\n");
    if (host->reads_root_archives) console_write("ROOT may be an archive; archives in it are read as folders too.\n");
    console_write("A base name starts after leading characters of code 0x30 or lower and\n"
                  "ends at the next one: -EVIL.EXE has the base name EVIL.\n"
                  "  -q, --quiet    no progress lines\n"
                  "  --finds FILE   each find also in FILE, a line BASE<TAB>NAME<TAB>PATH\n"
                  "  -h, --help     this help\n"
                  "  -V, --version  the version\n"
                  "  --             ends the options\n");
    if (host->takes_switches) console_write("  /?             this help\n");
    console_write("Exit status: 0 scanned whole (Message.dat, if there, lists the finds);\n"
                  "1 LIST can't be opened; 2 not scanned whole: wrong arguments, or what\n"
                  "standard error tells.\n");
}

static void show_version()
{
    console_write("gavrel ");
    console_write(GAVREL_VERSION);
    console_write("\n");
}

// What the command line asks for.
struct run_request {
    const char* root;
    const char* list;
    const char* work;
    const char* finds;  // 0 for none
    int quiet;
};

enum request_outcome { REQUEST_SCAN, REQUEST_ANSWERED, REQUEST_WRONG };

enum option_kind { OPTION_HELP, OPTION_VERSION, OPTION_QUIET, OPTION_FINDS };

// Each spelling of each option; "/?", as COMMAND.COM's commands take
// it, only where the host takes switches. The finds file follows "=" or
// comes as the next argument.
struct option_spelling {
    const char* spelling;
    unsigned char kind;
    unsigned char is_switch;
};

static const struct option_spelling OPTION_SPELLINGS[] = {
    {"-h", OPTION_HELP, 0},       {"--help", OPTION_HELP, 0},   {"/?", OPTION_HELP, 1},
    {"-V", OPTION_VERSION, 0},    {"--version", OPTION_VERSION, 0},
    {"-q", OPTION_QUIET, 0},      {"--quiet", OPTION_QUIET, 0}, {"--finds", OPTION_FINDS, 0},
};

// Whether `argument` spells the option, alone or with its value, which
// `value` is then set to (0 when none follows).
static int spells(const char* argument, const struct option_spelling* option, const char** value)
{
    const char* spelling = option->spelling;
    int n = 0;
    for (; spelling[n] != 0; n++) {
        if (argument[n] != spelling[n]) return 0;
    }
    *value = 0;
    if (argument[n] == 0) return 1;
    if (option->kind != OPTION_FINDS || argument[n] != '=') return 0;
    *value = argument + n + 1;
    return 1;
}

static int looks_like_option(const char* argument, int switches)
{
    return (argument[0] == '-' && argument[1] != 0) || (switches && argument[0] == '/' && argument[1] != 0 &&
                                                        (argument[2] == 0 || argument[2] == ':'));
}

// The options, then ROOT, LIST and WORK; what is wrong is told.
static enum request_outcome read_request(char** arguments, struct run_request* request)
{
    request->finds = 0;
    request->quiet = 0;
    const int switches = this_host()->takes_switches;
    int at = 1;
    for (; arguments[at] != 0 && looks_like_option(arguments[at], switches); at++) {
        const char* argument = arguments[at];
        if (argument[0] == '-' && argument[1] == '-' && argument[2] == 0) {
            at++;
            break;
        }
        const struct option_spelling* option = 0;
        const char* value = 0;
        for (const struct option_spelling& spelling : OPTION_SPELLINGS) {
            if ((switches || !spelling.is_switch) && spells(argument, &spelling, &value)) option = &spelling;
        }
        if (option == 0) {
            const char* const pieces[COMPLAINT_PIECES] = {argument, ": no such option; gavrel --help lists them"};
            complain_in_pieces(pieces);
            return REQUEST_WRONG;
        }
        if (option->kind == OPTION_HELP || option->kind == OPTION_VERSION) {
            if (option->kind == OPTION_HELP) show_help();
            else show_version();
            return REQUEST_ANSWERED;
        }
        if (option->kind == OPTION_QUIET) request->quiet = 1;
        if (option->kind != OPTION_FINDS) continue;
        if (value == 0) value = arguments[++at];
        if (value == 0 || value[0] == 0) {
            complain(argument, "the option needs a file");
            return REQUEST_WRONG;
        }
        request->finds = value;
    }
    char** operands = arguments + at;
    if (operands[0] == 0 || operands[1] == 0 || operands[2] == 0) {
        console_error(USAGE);
        return REQUEST_WRONG;
    }
    request->root = operands[0];
    request->list = operands[1];
    request->work = operands[2];
    if (!pattern_fits(request->root)) {
        complain(request->root, "the scan root's path is too long");
        return REQUEST_WRONG;
    }
    if (!output_paths_fit(request->work)) {
        complain(request->work, "the work folder's path is too long");
        return REQUEST_WRONG;
    }
    // A caller that passes more may expect them to count.
    if (operands[3] != 0) complain(operands[3], "the arguments from this one on are ignored");
    return REQUEST_SCAN;
}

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

static int same_folder(const char* first, const char* second)
{
    return folder_within(first, second) && folder_within(second, first);
}

// Whether `path` is spelt as a file of the work folder named like
// `output`, whether or not that file is there yet: the run would create
// it before reading the list.
static int names_output(const char* path, const char* work, const char* output)
{
    if (!text_same(path + path_name_start(path), output)) return 0;
    char folder[LONG_PATH_SIZE];
    return path_folder_of(folder, LONG_PATH_SIZE, path) == 0 && same_folder(folder, work);
}

// Whether `path` is the work folder's output `output`, however spelt.
static int is_output(const char* path, const char* work, const char* output)
{
    char output_path[LONG_PATH_SIZE];
    return names_output(path, work, output) ||
           (path_join(output_path, LONG_PATH_SIZE, work, output) == 0 && same_file(path, output_path));
}

// The run must not read its own outputs as the list, nor write them
// into the upload it scans; either is a usage error, and nothing is
// touched.
static const char IS_AN_OUTPUT[] = " is one of the outputs the run writes into the work folder";
static const char IN_THE_ROOT[] = " lies in the scan root: the run would change the upload";

// "gavrel: PATH: the THING WHY".
static void tell_misplaced(const char* path, const char* thing, const char* why)
{
    const char* const pieces[COMPLAINT_PIECES] = {path_as_shown(path), ": the ", thing, why};
    complain_in_pieces(pieces);
}

static int folders_apart(const struct run_request* request)
{
    for (const char* output : OUTPUT_NAMES) {
        if (is_output(request->list, request->work, output)) {
            tell_misplaced(request->list, "list", IS_AN_OUTPUT);
            return 0;
        }
        if (request->finds != 0 && is_output(request->finds, request->work, output)) {
            tell_misplaced(request->finds, "finds file", IS_AN_OUTPUT);
            return 0;
        }
    }
    if (folder_within(request->work, request->root)) {
        tell_misplaced(request->work, "work folder", IN_THE_ROOT);
        return 0;
    }
    if (request->finds == 0) return 1;
    if (same_file(request->finds, request->list)) {
        tell_misplaced(request->finds, "finds file", " is the list");
        return 0;
    }
    char folder[LONG_PATH_SIZE];
    if (path_folder_of(folder, LONG_PATH_SIZE, request->finds) != 0) {
        complain(request->finds, "the finds file's path is too long");
        return 0;
    }
    if (folder_within(folder, request->root)) {
        tell_misplaced(request->finds, "finds file", IN_THE_ROOT);
        return 0;
    }
    return 1;
}

// One line at the end of a run watched at a terminal.
static int summarize(int status, int entries, int lines, int copies)
{
    if (!console_error_is_terminal()) return status;
    char entry_count[NUMBER_TEXT_SIZE], line_count[NUMBER_TEXT_SIZE], copy_count[NUMBER_TEXT_SIZE], status_digit[NUMBER_TEXT_SIZE];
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

int gavrel_run(char** arguments)
{
    static struct run_request request;
    enum request_outcome asked = read_request(arguments, &request);
    if (asked == REQUEST_ANSWERED) return EXIT_ANSWERED;
    if (asked == REQUEST_WRONG) return EXIT_USAGE;
    const char* root = request.root;
    const char* list = request.list;
    const char* work = request.work;
    anchor_path(root);
    anchor_path(work);
    if (!folders_apart(&request)) return EXIT_USAGE;
    show_banner();
    progress_start(request.quiet);

    clean_work_folder(work);
    static struct report report;
    if (report_open(&report, work) != 0) return summarize(EXIT_INCOMPLETE, 0, 0, 0);
    if (request.finds != 0 && report_open_finds(&report, request.finds) != 0) {
        report_close(&report);
        return summarize(EXIT_INCOMPLETE, 0, 0, 0);
    }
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
