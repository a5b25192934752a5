// Gavrel: checks an unpacked upload for files whose base names are on a
// list of suspect names, and picks up the upload's description files.
#include "capture.h"
#include "namelist.h"
#include "pattern.h"
#include "platform/platform.h"
#include "report.h"
#include "text.h"
#include "version.h"
#include "walk.h"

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
    "DESC.SDI into WORK.\n"
    "Exit status: 0 the whole tree was scanned, 1 LIST can't be opened,\n"
    "2 the scan could not be carried out whole.\n";

// The outputs of an earlier run; a file that is not there is no failure.
static void clean_work_folder(const char* work)
{
    static const char* const outputs[] = {"\\message.dat", "\\File_Id.diz", "\\desc.sdi"};
    char output_path[LONG_PATH_SIZE];
    for (const char* output : outputs) {
        if (text_copy(output_path, LONG_PATH_SIZE, work) == 0 && text_append(output_path, LONG_PATH_SIZE, output) == 0)
            file_remove(output_path);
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
// the work folder for the report's path.
static int arguments_fit(char** arguments)
{
    if (arguments[1] == 0 || arguments[2] == 0 || arguments[3] == 0) return 0;
    return pattern_fits(arguments[1]) && report_path_fits(arguments[3]);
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
    if (!arguments_fit(arguments)) {
        console_error(USAGE);
        return EXIT_USAGE;
    }
    const char* root = arguments[1];
    const char* list = arguments[2];
    const char* work = arguments[3];
    anchor_path(root);
    anchor_path(work);
    show_banner();

    clean_work_folder(work);
    static struct report report;
    if (report_open(&report, work) != 0) return EXIT_INCOMPLETE;

    static struct name_table names;
    enum list_outcome loaded = load_name_list(list, &names);
    if (loaded == LIST_NOT_OPENED) {
        report_close(&report);  // empty, and it stays
        return EXIT_LIST_NOT_OPENED;
    }

    static struct description_capture capture;
    capture_start(&capture, work);
    capture_root(&capture, root);
    enum walk_outcome walked = walk_tree(root, &names, &report, &capture);
    int written = report_finish(&report);

    int whole = loaded == LIST_LOADED && walked == WALK_COMPLETE && written == 0 && !capture.failed;
    return whole ? EXIT_SCANNED : EXIT_INCOMPLETE;
}
