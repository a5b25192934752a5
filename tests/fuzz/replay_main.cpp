// Runs a fuzz target over the files of its corpus folders, so that every
// build checks the seeds and the findings kept from earlier fuzzing.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; i++) {
        DIR* dir = opendir(argv[i]);
        if (dir == nullptr) {
            fprintf(stderr, "can't read %s\n", argv[i]);
            return 1;
        }
        while (struct dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream file(std::string(argv[i]) + "/" + entry->d_name, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            replayed++;
        }
        closedir(dir);
    }
    printf("%d passed, 0 failed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
