// Records and run state shared by the parts of the scanner.
#pragma once

#include "platform/platform.h"
#include "platform/stream.h"

// A name-table record (one list name, `f` unused) or a level record of
// the walk (a directory path and the search results taken there).
struct p {
    char path[PATH_SIZE];
    int f;
};

// Exit statuses.
enum {
    EXIT_SCANNED = 0,     // the whole tree was scanned
    EXIT_NO_LIST = 1,     // the list file can't be opened
    EXIT_INCOMPLETE = 2,  // the scan could not be carried out whole
};

// Everything one run knows, owned by `main` for the whole run.
struct run {
    const char* root;
    const char* work;
    int t;                     // last name-table record that takes part in matching
    struct p x[LEVEL_COUNT];   // the walk's level stack; record 1 is the scan root
    int sub;                   // current level
    struct ffblk ffblk;        // the one search record
    int done;                  // 0 while `ffblk` holds an entry
    char pr[PATH_SIZE];        // the current search pattern
    char ck[PATH_SIZE];        // base name of the current entry
    int diz, sdi;              // description files taken
    int incomplete;            // something could not be scanned or written
};

// Report stream, open from the report's creation to its finish.
extern struct stream str;

int del(const char* path);
int message(const char* sfl, const char* lfl);
