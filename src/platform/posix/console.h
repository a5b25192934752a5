// The console's own calls beyond the platform interface.
#pragma once

// Writes out the progress lines gathered so far: a run that ends where
// it stands (at a bound the host sets) shows what it scanned.
void console_write_out();
