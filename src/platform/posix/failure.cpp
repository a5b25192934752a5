// A failure's words on Linux: the C library's for its errno value.
#include "failure.h"

#include <cstring>

const char* host_error_text(HostError error) { return strerror(int(error)); }
