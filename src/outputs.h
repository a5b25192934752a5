// The run's outputs in the work folder: the report and the description
// copies, by the names boards look for. The clean-up, the list check, the
// report and the capture all take the names from here.
#pragma once

enum { OUTPUT_REPORT, OUTPUT_FILE_ID, OUTPUT_DESC, OUTPUT_COUNT };
extern const char* const OUTPUT_NAMES[OUTPUT_COUNT];

// Whether the path of every output in `work` fits a path buffer: checked
// once, before anything is touched, so no output's path can be too long.
int output_paths_fit(const char* work);
