// What g++ may call for block moves and fills: there is no C library.
extern "C" {
void* memset(void* dest, int c, unsigned long n)
{
    unsigned char* d = (unsigned char*)dest;
    // The instruction advances the pointer and counts n down to 0, so both are in-out operands and
    // `dest` stays intact for the return.
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dest;
}

void* memcpy(void* dest, const void* src, unsigned long n)
{
    void* d = dest;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dest;
}

void* memmove(void* dest, const void* src, unsigned long n)
{
    unsigned char* d = (unsigned char*)dest;
    const unsigned char* s = (const unsigned char*)src;
    // Copying forward is right unless `dest` starts inside the source: with d = s + 1, it would
    // overwrite s[1] before reading it, so that case runs from the end.
    if (d <= s || d >= s + n) return memcpy(dest, src, n);
    while (n-- > 0) d[n] = s[n];
    return dest;
}

int memcmp(const void* a, const void* b, unsigned long n)
{
    const unsigned char* left = (const unsigned char*)a;
    const unsigned char* right = (const unsigned char*)b;
    for (unsigned long i = 0; i < n; i++) {
        if (left[i] != right[i]) return left[i] - right[i];
    }
    return 0;
}
}
