// Failures and warnings on standard error, one line each, naming the
// path they concern: "gavrel: PATH: WHAT".
#include "complaint.h"

#include "path.h"
#include "platform/platform.h"
#include "text.h"

static void start(const char* path)
{
    console_error("gavrel: ");
    console_error(path);
    console_error(": ");
}

void complain(const char* path, const char* what)
{
    start(path);
    console_error(what);
    console_error("\n");
}

void complain_with_reason(const char* path, const char* what)
{
    start(path);
    console_error(what);
    console_error(": ");
    console_error(failure_reason());
    console_error("\n");
}

void complain_about_entry(const char* directory, const char* name, const char* what)
{
    console_error("gavrel: ");
    console_error(directory);
    if (!path_ends_in_separator(directory)) console_error("\\");
    console_error(name);
    console_error(": ");
    console_error(what);
    console_error("\n");
}

void complain_with_number(const char* path, const char* what, int number, const char* rest)
{
    char digits[12];
    text_number(digits, number);
    start(path);
    console_error(what);
    console_error(digits);
    console_error(rest);
    console_error("\n");
}
