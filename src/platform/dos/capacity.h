// Capacities on MS-DOS.
#pragma once

#include "limits.h"

enum { STREAM_BUFFER_SIZE = 256 };
