// handlers.S: the run's own disk error and break handlers; they set these
// flags and never wait for a key.
#pragma once

extern "C" {
void disk_error_handler();
void break_handler();
extern volatile unsigned char break_seen;
extern volatile unsigned char leaving;  // the run is over: the kernel writes out its buffers
}
