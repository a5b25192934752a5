// The platform on MS-DOS: one small wrapper per INT 21h service, each
// turning the carry flag into a result of -1.
#include "../platform.h"

namespace {

struct Result {
    unsigned short ax;
    unsigned char failed;
};

// AH = 1Ah: the disk transfer area, which searches fill.
void set_dta(void* dta)
{
    asm volatile("int $0x21" : : "a"(0x1A00), "d"(dta) : "cc", "memory");
}

// AH = 4Eh: find first; DS:DX pattern, CX attributes.
Result find_first(const char* pattern, int attrib)
{
    Result r;
    asm volatile("int $0x21; setc %1"
                 : "=a"(r.ax), "=qm"(r.failed)
                 : "a"(0x4E00), "c"(attrib), "d"(pattern)
                 : "cc", "memory");
    return r;
}

// AH = 4Fh: find next, from the state in the transfer area.
Result find_next()
{
    Result r;
    asm volatile("int $0x21; setc %1" : "=a"(r.ax), "=qm"(r.failed) : "a"(0x4F00) : "cc", "memory");
    return r;
}

// AH = 3Ch create (CX attributes), 3Dh open (AL access), 41h delete: DS:DX path.
Result path_call(unsigned short ax, const char* path)
{
    Result r;
    asm volatile("int $0x21; setc %1" : "=a"(r.ax), "=qm"(r.failed) : "a"(ax), "c"(0), "d"(path) : "cc", "memory");
    return r;
}

// AH = 3Fh read, 40h write: BX handle, CX count, DS:DX buffer.
Result transfer(unsigned short ax, int handle, const void* buffer, int size)
{
    Result r;
    asm volatile("int $0x21; setc %1"
                 : "=a"(r.ax), "=qm"(r.failed)
                 : "a"(ax), "b"(handle), "c"(size), "d"(buffer)
                 : "cc", "memory");
    return r;
}

// AH = 3Eh: close BX.
Result close_handle(int handle)
{
    Result r;
    asm volatile("int $0x21; setc %1" : "=a"(r.ax), "=qm"(r.failed) : "a"(0x3E00), "b"(handle) : "cc", "memory");
    return r;
}

// AX = 4202h: move BX's position to its end; the new position in DX:AX.
int seek_end(int handle)
{
    unsigned short low, high;
    unsigned char failed;
    asm volatile("int $0x21; setc %2"
                 : "=a"(low), "=d"(high), "=qm"(failed)
                 : "a"(0x4202), "b"(handle), "c"(0), "d"(0)
                 : "cc", "memory");
    return failed ? -1 : (int)(((unsigned)high << 16) | low);
}

int result_of(Result r) { return r.failed ? -1 : r.ax; }

void write_console(int handle, const char* text)
{
    // Standard output of a DOS program ends its lines with CR LF.
    static const char crlf[] = "\r\n";
    while (*text != 0) {
        int n = 0;
        while (text[n] != 0 && text[n] != '\n') n++;
        if (n > 0) transfer(0x4000, handle, text, n);
        if (text[n] == '\n') {
            transfer(0x4000, handle, crlf, 2);
            n++;
        }
        text += n;
    }
}

}  // namespace

int search_first(const char* pattern, struct search_record* record, int attrib)
{
    set_dta(record);
    return find_first(pattern, attrib).failed ? SEARCH_NONE : SEARCH_FOUND;
}

int search_next(struct search_record* record)
{
    set_dta(record);
    return find_next().failed ? SEARCH_NONE : SEARCH_FOUND;
}

int search_skip(struct search_record* record, int count)
{
    for (int i = 0; i < count; i++) {
        if (search_next(record) != SEARCH_FOUND) return SEARCH_NONE;
    }
    return SEARCH_FOUND;
}

// MS-DOS names are its own: nothing to resolve.
void anchor_path(const char*) {}

int file_open_list(const char* path) { return result_of(path_call(0x3D00, path)); }

int file_open_upload(const char* path) { return result_of(path_call(0x3D00, path)); }

int file_create(const char* path) { return result_of(path_call(0x3C00, path)); }

int file_read(int handle, unsigned char* buffer, int size) { return result_of(transfer(0x3F00, handle, buffer, size)); }

int file_write(int handle, const unsigned char* buffer, int size)
{
    return result_of(transfer(0x4000, handle, buffer, size));
}

int file_seek_end(int handle) { return seek_end(handle); }

int file_close(int handle) { return close_handle(handle).failed ? -1 : 0; }

int file_remove(const char* path) { return path_call(0x4100, path).failed ? -1 : 0; }

void console_write(const char* text) { write_console(1, text); }

void console_error(const char* text) { write_console(2, text); }

// The command tail at PSP:80h: a length byte, at most 126 characters, CR.
// It is copied before anything can overwrite it and split at blanks and tabs.
extern "C" {
extern const volatile unsigned char __psp_tail[128];  // placed by the linker script
char* dos_argv[66];

int dos_arguments()
{
    static char tail[128];
    static char program[] = "GAVREL";
    int length = __psp_tail[0];
    if (length > 126) length = 126;
    for (int i = 0; i < length; i++) tail[i] = (char)__psp_tail[1 + i];
    tail[length] = 0;

    int argc = 0;
    dos_argv[argc++] = program;
    for (int i = 0; i < length && argc < 65;) {
        while (i < length && (tail[i] == ' ' || tail[i] == '\t')) tail[i++] = 0;
        if (i == length || tail[i] == '\r') break;
        dos_argv[argc++] = &tail[i];
        while (i < length && tail[i] != ' ' && tail[i] != '\t' && tail[i] != '\r') i++;
        if (i < length) tail[i++] = 0;
    }
    dos_argv[argc] = 0;
    return argc;
}

// What g++ may call for block moves and fills.
void* memset(void* dest, int c, unsigned long n)
{
    unsigned char* d = (unsigned char*)dest;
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
