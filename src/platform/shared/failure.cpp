// The cause of the last failed call, for the reasons the program tells.
#include "failure.h"

#include "../platform.h"

namespace {

HostError last_error = 0;
std::string last_reason;

}  // namespace

int fail_with(HostError error, int result)
{
    last_error = error;
    last_reason.clear();
    return result;
}

int fail_because(const std::string& reason, int result)
{
    last_error = 0;
    last_reason = reason;
    return result;
}

const char* failure_reason()
{
    if (!last_reason.empty()) return last_reason.c_str();
    return last_error == 0 ? "unknown failure" : host_error_text(last_error);
}
