// The cause of the last failed call, for the reasons the program tells.
#include "failure.h"

#include <cstring>

#include "../platform.h"

namespace {

int last_error = 0;

}  // namespace

int fail_with(int error, int result)
{
    last_error = error;
    return result;
}

const char* failure_reason() { return last_error == 0 ? "unknown failure" : strerror(last_error); }
