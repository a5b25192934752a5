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
    // Only a list with more names than the table may end the run with 2.
    int status = upload.run();
    bool cut = fake::errors.find("the list was cut: ") != std::string::npos;
    if (status != (cut ? 2 : 0)) abort();
    size_t count_at = fake::console.find("Gavrel Info loaded (");
    if (count_at == std::string::npos) abort();
    int count = atoi(fake::console.c_str() + count_at + 20);
    if (count < 0 || count > 400) abort();
    return 0;
}
