// The platform on MS-DOS: one small wrapper per INT 21h service, each
// turning the carry flag into a result of -1.
#include "../../ascii.h"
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

// The error code of the last call that failed, for failure_reason().
unsigned short last_error = 0;

int result_of(Result r)
{
    if (!r.failed) return r.ax;
    last_error = r.ax;
    return -1;
}

// AH = 30h: the MS-DOS version, major in AL.
int dos_major_version()
{
    unsigned short ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x3000) : "bx", "cx", "cc", "memory");
    return ax & 0xFF;
}

// AH = 60h (MS-DOS 3 and later): the whole path of DS:SI into ES:DI.
// Earlier versions keep the path as it is written.
void whole_path(const char* path, char* whole)
{
    if (dos_major_version() >= 3) {
        unsigned char failed;
        asm volatile("int $0x21; setc %0"
                     : "=qm"(failed)
                     : "a"(0x6000), "S"(path), "D"(whole)
                     : "cc", "memory");
        if (!failed) return;
    }
    int n = 0;
    for (; path[n] != 0 && n < 127; n++) whole[n] = path[n] == '/' ? '\\' : path[n];
    whole[n] = 0;
}

bool same_text(const char* a, const char* b, int count)
{
    for (int i = 0; i < count; i++) {
        if (ascii_upper((unsigned char)a[i]) != ascii_upper((unsigned char)b[i])) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

int length_of(const char* text)
{
    int n = 0;
    while (text[n] != 0) n++;
    return n;
}

// AX = 4400h: the device word of handle BX in DX.
unsigned short device_info(int handle)
{
    unsigned short dx;
    unsigned char failed;
    asm volatile("int $0x21; setc %1" : "=d"(dx), "=qm"(failed) : "a"(0x4400), "b"(handle) : "cc", "memory");
    return failed ? 0 : dx;
}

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

// "No more files" is an empty drive root; "file not found" and "path not
// found" are a folder that isn't there.
int search_first(const char* pattern, struct search_record* record, int attrib)
{
    static const unsigned short NO_MORE_FILES = 18;
    set_dta(record);
    Result r = find_first(pattern, attrib);
    if (!r.failed) return SEARCH_FOUND;
    last_error = r.ax;
    return r.ax == NO_MORE_FILES ? SEARCH_NONE : SEARCH_FAILED;
}

const char* search_host_name(const struct search_record* record) { return record->search_name; }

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

// A full disk takes fewer bytes than asked, without an error.
int file_write(int handle, const unsigned char* buffer, int size)
{
    static const unsigned short DISK_FULL = 39;
    int wrote = result_of(transfer(0x4000, handle, buffer, size));
    if (wrote == 0 && size > 0) last_error = DISK_FULL;
    return wrote;
}

int file_seek_end(int handle) { return seek_end(handle); }

int file_close(int handle) { return result_of(close_handle(handle)) < 0 ? -1 : 0; }

int file_remove(const char* path) { return result_of(path_call(0x4100, path)) < 0 ? -1 : 0; }

int same_file(const char* first, const char* second)
{
    static char whole_first[128];
    static char whole_second[128];
    whole_path(first, whole_first);
    whole_path(second, whole_second);
    return same_text(whole_first, whole_second, 128);
}

int folder_within(const char* inner, const char* outer)
{
    static char whole_inner[128];
    static char whole_outer[128];
    whole_path(inner, whole_inner);
    whole_path(outer, whole_outer);
    int size = length_of(whole_outer);
    while (size > 0 && whole_outer[size - 1] == '\\') size--;
    if (!same_text(whole_inner, whole_outer, size)) return 0;
    return whole_inner[size] == 0 || whole_inner[size] == '\\';
}

const char* failure_reason()
{
    switch (last_error) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 8: return "not enough memory";
    case 15: return "invalid drive";
    case 18: return "no more files";
    case 19: return "the disk is write-protected";
    case 21: return "the drive is not ready";
    case 29: return "write fault";
    case 30: return "read fault";
    case 39: return "the disk is full";
    case 83: return "a disk error (critical error failed)";
    default: return "MS-DOS error";
    }
}

void console_write(const char* text) { write_console(1, text); }

void console_error(const char* text) { write_console(2, text); }

// A character device that is the console's output.
int console_error_is_terminal() { return (device_info(2) & 0x82) == 0x82; }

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
