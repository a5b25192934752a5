// The wall around an archive reader process: from here on the kernel
// grants it only what reading open descriptors and answering over its
// socket need. No path can be opened (but an unnamed file in
// `unnamed_file_folder`), no program run, no socket made or connected;
// any other call ends the process with SIGSYS.
#pragma once

// False, with errno, when the filter can't be set: then nothing may be read.
bool enter_reader_sandbox(int unnamed_file_folder);

// True only where this system has no seccomp() call at all, as under an
// emulator of user space such as qemu-user (which refuses filters: they
// would wall in the emulator's own calls), and GAVREL_UNWALLED_READERS=1
// asks that archives be read there all the same, without the wall. On a
// kernel with seccomp() the variable changes nothing.
bool readers_may_go_unwalled();
