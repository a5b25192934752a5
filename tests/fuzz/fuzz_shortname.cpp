// Any set of host names in one folder: the short names are unique legal
// 8.3 names, the search returns each entry once, and each short name
// resolves back to its own entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "platform/platform.h"
#include "../short_names_of.h"

namespace {

// A new folder for each input: the platform keeps what it read of the
// folders it searched, as the walk needs, and what it opened of each path
// declared. A path is never used twice, so no input can meet what the
// platform kept of another's folder (mkdtemp may give a removed name again).
std::string fresh_folder()
{
    static std::string last;
    static unsigned long serial = 0;
    if (!last.empty()) std::system(("rm -rf '" + last + "'").c_str());
    last = "/tmp/gavrel-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    if (mkdir(last.c_str(), 0700) != 0) abort();
    anchor_path(last.c_str());
    return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Names are separated by '/', the one byte besides NUL no name holds.
    std::set<std::string> names;
    std::string name;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == '/') {
            if (!name.empty() && name != "." && name != ".." && name.size() < 200) names.insert(name);
            name.clear();
        } else if (data[i] != 0) {
            name += char(data[i]);
        }
    }
    if (names.size() > 64) return 0;

    std::vector<std::string> sorted(names.begin(), names.end());
    std::vector<std::string> shorts = short_names_of(sorted);
    std::set<std::string> unique;
    for (const std::string& s : shorts) {
        if (s.size() > 12 || legal_short_name_of(s) != s || !unique.insert(s).second) abort();
    }

    std::string dir = fresh_folder();
    std::map<ino_t, std::string> inodes;
    for (const std::string& host : names) {
        std::string path = dir + "/" + host;
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0) abort();
        struct stat st;
        fstat(fd, &st);
        close(fd);
        inodes[st.st_ino] = host;
    }
    std::string pattern = dir + "\\*.*";
    struct search_record found;
    std::set<ino_t> seen;
    for (int done = search_first(pattern.c_str(), &found, ATTRIB_DIRECTORY); done == 0; done = search_next(&found)) {
        std::string entry = found.search_name;
        if (entry == "." || entry == "..") continue;
        int fd = file_open_upload((dir + "\\" + entry).c_str());
        if (fd < 0) abort();
        struct stat st;
        fstat(fd, &st);
        file_close(fd);
        if (!inodes.count(st.st_ino) || !seen.insert(st.st_ino).second) abort();
    }
    if (seen.size() != names.size()) abort();
    return 0;
}
