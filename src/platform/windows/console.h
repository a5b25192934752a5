// The console's own calls beyond the platform interface.
#pragma once

// Whether Ctrl-C or Ctrl-Break was pressed: every search then ends.
bool broken_at_keyboard();
// Writes out the progress lines gathered so far: a run that ends where
// it stands (at a bound the run sets) shows what it scanned.
void console_write_out();
