// Gavrel: checks an unpacked upload for files whose base names are on a
// list of suspect names, and picks up the upload's description files.
#include "gavrel.h"

#include "namelist.h"
#include "text.h"
#include "treescan.h"
#include "version.h"

struct stream str;

static const char REPORT[] = "\\Message.dat";
static const char USAGE[] = "usage: gavrel ROOT LIST WORK\n";
static const char HELP[] =
    "usage: gavrel ROOT LIST WORK\n"
    "Scans the tree under ROOT for files whose base names are listed in LIST,\n"
    "reports them in WORK\\Message.dat and copies the upload's FILE_ID.DIZ and\n"
    "DESC.SDI into WORK.\n"
    "Exit status: 0 the whole tree was scanned, 1 LIST can't be opened,\n"
    "2 the scan could not be carried out whole.\n";

int del(const char* path)
{
    static const char* const outputs[] = {"\\message.dat", "\\File_Id.diz", "\\desc.sdi"};
    char pr[LONG_PATH_SIZE];
    for (const char* output : outputs) {
        if (text_copy(pr, LONG_PATH_SIZE, path) == 0 && text_append(pr, LONG_PATH_SIZE, output) == 0)
            file_remove(pr);
    }
    return 0;
}

int message(const char* sfl, const char* lfl)
{
    stream_puts(&str, "List [");
    stream_puts(&str, lfl);
    stream_puts(&str, "] found [");
    stream_puts(&str, sfl);
    stream_puts(&str, "] (Gavrel-Report)\n");
    return 0;
}

// Keeps the report when it holds a line, or when it could not be written
// whole; a report that lost lines must never look like a clean scan.
static int finish(struct run* run, const char* xx)
{
    int len = stream_length(&str);
    if (stream_close(&str) != 0 || len < 0) {
        run->incomplete = 1;
        return 0;
    }
    if (len == 0) file_remove(xx);
    return 0;
}

static void banner()
{
    console_write("\n");
    console_write("Gavrel Scanning V1.0 \n");
    console_write("Reports the files of an upload whose names are on a list of suspects.\n");
    console_write("\n");
}

static void show_open(const char* list)
{
    console_write("Open ");
    console_write(list);
    console_write(" \n");
}

// The scan root and the pattern built from it must fit a level path;
// the work directory and the report's name must fit the report's path.
static int fits(char** opt)
{
    if (opt[1] == 0 || opt[2] == 0 || opt[3] == 0) return 0;
    return text_size(opt[1]) + 4 < PATH_SIZE && text_size(opt[3]) + text_size(REPORT) < LONG_PATH_SIZE;
}

// "--help" or "--version" alone; three arguments always mean a scan.
static int answer_option(char** opt)
{
    if (opt[1] == 0 || opt[2] != 0) return 0;
    if (text_same(opt[1], "--help")) {
        console_write(HELP);
        return 1;
    }
    if (text_same(opt[1], "--version")) {
        console_write("gavrel ");
        console_write(GAVREL_VERSION);
        console_write("\n");
        return 1;
    }
    return 0;
}

int main(int, char** opt)
{
    static struct run run;
    static char xx[LONG_PATH_SIZE];
    if (answer_option(opt)) return EXIT_SCANNED;
    if (!fits(opt)) {
        console_error(USAGE);
        return EXIT_INCOMPLETE;
    }
    run.root = opt[1];
    run.work = opt[3];
    anchor_path(run.root);
    anchor_path(run.work);

    run.sub = 1;
    run.x[0].f = 0;
    run.x[1].f = 0;
    text_copy(run.x[1].path, PATH_SIZE, run.root);
    text_copy(run.pr, PATH_SIZE, run.root);
    text_append(run.pr, PATH_SIZE, "\\*.*");
    run.diz = 0;
    run.sdi = 0;
    run.t = 0;
    run.incomplete = 0;
    banner();

    del(run.work);
    text_copy(xx, LONG_PATH_SIZE, run.work);
    text_append(xx, LONG_PATH_SIZE, REPORT);
    if (stream_write(&str, file_create(xx)) != 0) return EXIT_INCOMPLETE;

    show_open(opt[2]);
    if (stream_read(&stream, file_open_list(opt[2])) != 0) {
        stream_close(&str);  // empty, and it stays
        return EXIT_NO_LIST;
    }
    load(&run);

    prepass(&run);
    walk(&run);
    finish(&run, xx);
    return run.incomplete ? EXIT_INCOMPLETE : EXIT_SCANNED;
}
