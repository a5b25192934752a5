// Zero-terminated text in fixed-size buffers, without the C library.
#include "text.h"

#include "ascii.h"

// Each function walks its text byte by byte up to the zero; copying is appending to an emptied
// buffer.
int text_size(const char* text)
{
    int n = 0;
    while (text[n] != 0) n++;
    return n;
}

int text_copy(char* buffer, int size, const char* text)
{
    if (text_size(text) >= size) return -1;
    buffer[0] = 0;
    return text_append(buffer, size, text);
}

int text_append(char* buffer, int size, const char* text)
{
    int used = text_size(buffer);
    int added = text_size(text);
    if (used + added >= size) return -1;
    // Runs to `added` itself to bring the terminator along: 3 bytes used and 4 added need a `size`
    // of at least 8.
    for (int i = 0; i <= added; i++) buffer[used + i] = text[i];
    return 0;
}

int text_same(const char* a, const char* b) { return text_order(a, b) == 0; }

int text_order(const char* a, const char* b)
{
    for (;; a++, b++) {
        int difference = ascii_upper((unsigned char)*a) - ascii_upper((unsigned char)*b);
        // One end check is enough: with no difference here, both texts end together.
        if (difference != 0 || *a == 0) return difference;
    }
}

void text_number(char* buffer, int value)
{
    char digits[NUMBER_TEXT_SIZE];
    int n = 0;
    // Negated as unsigned, since -2147483648 has no positive int.
    unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
    do {
        digits[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int at = 0;
    if (value < 0) buffer[at++] = '-';
    while (n > 0) buffer[at++] = digits[--n];
    buffer[at] = 0;
}
