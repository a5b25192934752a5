// The one case rule of names: only a to z fold to A to Z.
#pragma once

inline int ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
