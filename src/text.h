// Zero-terminated text in fixed-size buffers, without the C library.
#pragma once

int text_size(const char* text);
// Each returns 0, or -1 and leaves `buffer` as it was when the result
// would not fit `size` bytes, the terminator included.
int text_copy(char* buffer, int size, const char* text);
int text_append(char* buffer, int size, const char* text);
// Equal when the letters a to z count as A to Z; nothing else is folded.
int text_same(const char* a, const char* b);
// Orders texts the same way: below 0, 0 or above 0 as `a` sorts first,
// is the same, or sorts last.
int text_order(const char* a, const char* b);
// The room of a number's text: "-2147483648" and its terminator.
enum { NUMBER_TEXT_SIZE = 12 };
// Writes `value` in decimal; `buffer` holds NUMBER_TEXT_SIZE bytes.
void text_number(char* buffer, int value);
