// Where archives are read in this process (the back end's tests and fuzz
// targets), none is read ahead: each is read when the walk reaches it.
#include "reader_client.h"

#include <unistd.h>

bool reader_ahead_idle() { return false; }

void read_archive_ahead(int fd, const std::string&) { close(fd); }
