// Any bytes as an archive scan root: the tree is read without a crash or
// a leak, every entry of every folder resolves through its short name to
// itself, folders open as folders, archives inside it open as folders in
// turn within the run's bounds, other names are text, and members read to
// a bound.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive_tree.h"
#include "failure.h"
#include "platform/platform.h"

namespace {

void check(bool holds)
{
    if (!holds) abort();
}

// Reads at most a bounded number of members, a bounded amount each, so
// an input that is a small bomb still runs quickly.
int members_to_read = 0;

void read_member(const Listing& folder, const Entry& entry)
{
    if (members_to_read <= 0) return;
    members_to_read--;
    int handle = archive_open_member(folder, entry.name);
    if (handle < 0) return;
    check(is_member_handle(handle));
    unsigned char buffer[4096];
    for (int total = 0; total < 65536;) {
        int got = member_read(handle, buffer, sizeof buffer);
        check(got <= int(sizeof buffer));
        if (got <= 0) break;
        total += got;
    }
    check(member_close(handle) == 0);
    check(!is_member_handle(handle));
}

void visit(ListingPtr top)
{
    std::vector<ListingPtr> pending;
    pending.push_back(std::move(top));
    size_t folders = 0;
    while (!pending.empty() && folders++ < 2000) {
        ListingPtr folder = std::move(pending.back());
        pending.pop_back();
        check(folder->shown == folder->entries.size());
        for (uint32_t at = 0; at < folder->shown; at++) {
            const Entry& entry = folder->shown_at(at);
            std::string host = folder->host_of(entry);
            if (host == "." || host == "..") continue;
            check(entry.name[0] != 0 && strlen(entry.name) <= 12);
            check(lookup(*folder, entry.name) == &entry);
            for (int index = 0; index < 64; index++) {
                const char* report_as = entry.name;
                const char* other = archive_other_name(*folder, entry, index, &report_as);
                if (other == nullptr) break;
                check(strlen(report_as) <= 12);
            }
            bool inner = entry.attrib != ATTRIB_DIRECTORY && archive_entry_is_archive(*folder, entry);
            ListingPtr child = archive_child_listing(*folder, entry.name, folder->key + "\\" + entry.name);
            if (!inner) check((child != nullptr) == (entry.attrib == ATTRIB_DIRECTORY));
            if (child != nullptr) {
                pending.push_back(std::move(child));
            } else {
                read_member(*folder, entry);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0) abort();
    if (size > 0 && write(fd, data, size) != ssize_t(size)) abort();
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    members_to_read = 8;
    fail_with(0, 0);  // no reason yet
    ListingPtr top = archive_top_listing(path, "UPLOAD");
    if (top == nullptr) {
        // A failure has its reason, in printable ASCII.
        const char* failure = failure_reason();
        check(strcmp(failure, "unknown failure") != 0);
        for (const char* c = failure; *c != 0; c++) check(*c >= 0x20 && *c <= 0x7E);
    } else {
        visit(std::move(top));
    }
    archive_close();
    close(fd);
    return 0;
}
