// The run's outputs in the work folder.
#include "outputs.h"

#include "path.h"
#include "platform/platform.h"

// Pairs each output's name with its enum index and tests path lengths by joining every name to the
// work folder.
const char* const OUTPUT_NAMES[OUTPUT_COUNT] = {"Message.dat", "FILE_ID.DIZ", "DESC.SDI"};

int output_paths_fit(const char* work)
{
    char path[LONG_PATH_SIZE];
    for (const char* name : OUTPUT_NAMES) {
        if (path_join(path, LONG_PATH_SIZE, work, name) != 0) return 0;
    }
    return 1;
}
