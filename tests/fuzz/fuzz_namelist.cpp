// Any bytes as a list file: loading never stores beyond the table or a
// record, and the whole run ends normally.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../fake_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakeUpload upload(std::string(reinterpret_cast<const char*>(data), size));
    fake::add_file(*upload.root, "HACKER.EXE");
    fake::add_file(fake::add_dir(*upload.root, "SUB"), "TOOL.COM");
    // Only a list with more names than the table, a NUL byte or a name
    // left out may end the run with 2, and then it says so.
    int status = upload.run();
    bool not_whole = fake::errors.find("the list was cut: ") != std::string::npos ||
                     fake::errors.find(": a NUL byte: the list is not plain text\n") != std::string::npos ||
                     fake::errors.find(" is left out, not checked: ") != std::string::npos;
    if (status != (not_whole ? 2 : 0)) abort();
    size_t count_at = fake::console.find("Gavrel Info loaded (");
    if (count_at == std::string::npos) abort();
    int count = atoi(fake::console.c_str() + count_at + 20);
    if (count < 0 || count > 400) abort();
    return 0;
}
