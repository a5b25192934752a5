// The console's own calls beyond the platform interface.
#pragma once

// Whether Ctrl-C or Ctrl-Break was pressed: every search then ends.
bool broken_at_keyboard();
