// The program: the run, as every host starts it.
#include "gavrel.h"

int main(int, char** arguments) { return gavrel_run(arguments); }
