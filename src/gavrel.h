// Gavrel's run, from the command line to the exit status.
#pragma once

// `arguments` as main gets them, the program's name first, ended by 0.
int gavrel_run(char** arguments);
