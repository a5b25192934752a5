// The platform on MS-DOS: one small wrapper per INT 21h service, each
// turning the carry flag into a result of -1.
#include "../../ascii.h"
#include "../../text.h"
#include "../platform.h"

extern "C" {
// handlers.S: they set these and never wait for a key.
void disk_error_handler();
void break_handler();
volatile unsigned char break_seen;
volatile unsigned char leaving;  // the run is over: the kernel writes out its buffers
}

namespace {

struct Result {
    unsigned short ax;
    unsigned char failed;
};

// AH = 19h: the current drive, 0 for A:.
unsigned char current_drive()
{
    unsigned short ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x1900) : "cc", "memory");
    return (unsigned char)ax;
}

// AX = 440Eh (MS-DOS 3.2 on): the letter, 1 for A:, that last used the
// physical drive of drive BL; AL = 0 when the drive has no other letter.
Result last_letter_of(unsigned char drive)
{
    Result r;
    asm volatile("int $0x21; setc %1" : "=a"(r.ax), "=qm"(r.failed) : "a"(0x440E), "b"(drive) : "cc", "memory");
    return r;
}

// INT 11h: the BIOS's equipment list; floppy drives in bits 6 and 7.
int floppy_drive_count()
{
    unsigned short equipment;
    asm volatile("int $0x11" : "=a"(equipment) : : "cc");
    return (equipment & 1) ? ((equipment >> 6) & 3) + 1 : 0;
}

// Drive 1 for A:, of a path or else the current one.
unsigned char drive_of(const char* path)
{
    unsigned char letter = (unsigned char)ascii_upper((unsigned char)path[0]);
    if (path[0] != 0 && path[1] == ':' && letter >= 'A' && letter <= 'Z') return (unsigned char)(letter - 'A' + 1);
    return (unsigned char)(current_drive() + 1);
}

// One diskette drive can serve two letters. Reaching the one that did not
// serve last makes the kernel ask at the console for the diskette to be
// swapped and wait for a key; an unattended run fails the call instead.
bool needs_swap(const char* path)
{
    unsigned char drive = drive_of(path);
    Result r = last_letter_of(drive);
    unsigned char last = (unsigned char)r.ax;
    if (!r.failed) return last != 0 && last != drive;
    // Kernels that can't tell: B: of a machine with one diskette drive is A:.
    return drive == 2 && floppy_drive_count() == 1;
}

// MS-DOS's error codes (AX after a call that set the carry), and this
// back end's own beyond them; DOS_ERRORS gives the reason each is told by.
enum : unsigned short {
    FILE_NOT_FOUND = 2,
    PATH_NOT_FOUND = 3,
    TOO_MANY_OPEN_FILES = 4,
    ACCESS_DENIED = 5,
    NOT_ENOUGH_MEMORY = 8,
    INVALID_DRIVE = 15,
    NO_MORE_FILES = 18,
    WRITE_PROTECTED = 19,
    DRIVE_NOT_READY = 21,
    WRITE_FAULT = 29,
    READ_FAULT = 30,
    GENERAL_FAILURE = 31,
    DISK_FULL = 39,
    CRITICAL_ERROR_FAILED = 83,
    SWAP_NEEDED = 0xFFFE,  // not MS-DOS's: a drive not touched
    BROKEN_OFF = 0xFFFF,   // not MS-DOS's: a run broken off
};

const struct {
    unsigned short code;
    const char* reason;
} DOS_ERRORS[] = {
    {FILE_NOT_FOUND, "file not found"},
    {PATH_NOT_FOUND, "path not found"},
    {TOO_MANY_OPEN_FILES, "too many open files"},
    {ACCESS_DENIED, "access denied"},
    {NOT_ENOUGH_MEMORY, "not enough memory"},
    {INVALID_DRIVE, "invalid drive"},
    {NO_MORE_FILES, "no more files"},
    {WRITE_PROTECTED, "the disk is write-protected"},
    {DRIVE_NOT_READY, "the drive is not ready"},
    {WRITE_FAULT, "write fault"},
    {READ_FAULT, "read fault"},
    {GENERAL_FAILURE, "general failure"},
    {DISK_FULL, "the disk is full"},
    {CRITICAL_ERROR_FAILED, "a disk error (critical error failed)"},
    {SWAP_NEEDED, "the drive would need its diskette swapped in by hand"},
    {BROKEN_OFF, "broken off at the keyboard"},
};
const Result SWAP_REFUSED = {SWAP_NEEDED, 1};

// AH = 1Ah: the disk transfer area, which searches fill.
void set_dta(void* dta)
{
    asm volatile("int $0x21" : : "a"(0x1A00), "d"(dta) : "cc", "memory");
}

// AH = 4Eh: find first; DS:DX pattern, CX attributes.
Result find_first(const char* pattern, int attrib)
{
    if (needs_swap(pattern)) return SWAP_REFUSED;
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
    if (needs_swap(path)) return SWAP_REFUSED;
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
// Earlier versions keep the path as it is written. A kernel built on
// MS-DOS 2 may report a later version and answer 60h with nothing at all,
// so an empty answer counts as none. A drive that would need its diskette
// swapped is not asked.
void whole_path(const char* path, char* whole)
{
    if (dos_major_version() >= 3 && !needs_swap(path)) {
        unsigned char failed;
        whole[0] = 0;
        asm volatile("int $0x21; setc %0"
                     : "=qm"(failed)
                     : "a"(0x6000), "S"(path), "D"(whole)
                     : "cc", "memory");
        if (!failed && whole[0] != 0) return;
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

// AX = 4400h: the device word of handle BX in DX.
unsigned short device_info(int handle)
{
    unsigned short dx;
    unsigned char failed;
    asm volatile("int $0x21; setc %1" : "=d"(dx), "=qm"(failed) : "a"(0x4400), "b"(handle) : "cc", "memory");
    return failed ? 0 : dx;
}

// An interrupt vector as INT 21h gives and takes it.
struct Vector {
    unsigned short offset;
    unsigned short segment;
};

// AH = 35h: the vector of interrupt AL, in ES:BX.
Vector get_vector(unsigned char number)
{
    Vector v;
    asm volatile("pushw %%es; int $0x21; movw %%es, %1; popw %%es"
                 : "=b"(v.offset), "=r"(v.segment)
                 : "a"(0x3500 | number)
                 : "cc", "memory");
    return v;
}

// AH = 25h: sets the vector of interrupt AL to DS:DX.
void set_vector(unsigned char number, Vector v)
{
    asm volatile("pushw %%ds; movw %1, %%ds; int $0x21; popw %%ds"
                 :
                 : "a"(0x2500 | number), "r"(v.segment), "d"(v.offset)
                 : "cc", "memory");
}

unsigned short our_segment()
{
    unsigned short cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

const unsigned char BREAK_INTERRUPT = 0x23;
const unsigned char DISK_ERROR_INTERRUPT = 0x24;
Vector earlier_break, earlier_disk_error;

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

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// Whether `pattern` searches a drive's root: "A:\*.*" or "\*.*", with
// either separator.
static bool searches_drive_root(const char* pattern)
{
    int size = text_size(pattern) - 3;  // before "*.*"
    if (size == 1) return is_separator(pattern[0]);
    return size == 3 && pattern[1] == ':' && is_separator(pattern[2]);
}

// "No more files" is an empty drive root; "file not found" and "path not
// found" are a folder that isn't there. Kernels built on MS-DOS 2 say "no
// more files" for a folder that isn't there too, but any other folder
// has "." and "..": a search for folders that finds nothing at all below
// a drive's root found no folder.
// After a break every search fails: the walk stops at once.
int search_first(const char* pattern, struct search_record* record, int attrib)
{
    if (break_seen) {
        last_error = BROKEN_OFF;
        return SEARCH_FAILED;
    }
    set_dta(record);
    Result r = find_first(pattern, attrib);
    if (break_seen) r = {BROKEN_OFF, 1};
    if (!r.failed) return SEARCH_FOUND;
    last_error = r.ax;
    if (r.ax != NO_MORE_FILES) return SEARCH_FAILED;
    if (searches_drive_root(pattern) || !(attrib & ATTRIB_DIRECTORY)) return SEARCH_NONE;
    last_error = PATH_NOT_FOUND;
    return SEARCH_FAILED;
}

const char* search_host_name(const struct search_record* record) { return record->search_name; }

int search_next(struct search_record* record)
{
    set_dta(record);
    return find_next().failed || break_seen ? SEARCH_NONE : SEARCH_FOUND;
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

// Every failed search on MS-DOS shows in the walk itself.
const char* tree_read_failure(const char**) { return 0; }

const char* tree_read_warning(const char**) { return 0; }

// MS-DOS reads no archives, and every entry has its one name.
int search_opens_as_folder(const struct search_record*) { return 0; }
const char* search_other_name(const struct search_record*, int, const char**) { return 0; }

const char* search_host_path(const struct search_record*, const char*) { return 0; }

const char* path_as_shown(const char* path) { return path; }

int file_open_list(const char* path) { return result_of(path_call(0x3D00, path)); }

int file_open_upload(const char* path) { return result_of(path_call(0x3D00, path)); }

int file_create(const char* path) { return result_of(path_call(0x3C00, path)); }

int file_read(int handle, unsigned char* buffer, int size) { return result_of(transfer(0x3F00, handle, buffer, size)); }

// A full disk takes fewer bytes than asked, without an error.
int file_write(int handle, const unsigned char* buffer, int size)
{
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
    int size = text_size(whole_outer);
    while (size > 0 && whole_outer[size - 1] == '\\') size--;
    if (!same_text(whole_inner, whole_outer, size)) return 0;
    return whole_inner[size] == 0 || whole_inner[size] == '\\';
}

const char* failure_reason()
{
    for (const auto& error : DOS_ERRORS) {
        if (error.code == last_error) return error.reason;
    }
    return "MS-DOS error";
}

void console_write(const char* text) { write_console(1, text); }

void console_error(const char* text) { write_console(2, text); }

// A character device that is the console's output.
int console_error_is_terminal() { return (device_info(2) & 0x82) == 0x82; }

int run_interrupted() { return break_seen; }

// The command tail at PSP:80h: a length byte, at most 126 characters, CR.
// It is copied before anything can overwrite it and split at blanks and tabs.
extern "C" {
extern const volatile unsigned char __psp_tail[128];  // placed by the linker script
char* dos_argv[66];

// For the run, disk errors and breaks are answered by handlers.S.
void dos_start()
{
    earlier_disk_error = get_vector(DISK_ERROR_INTERRUPT);
    earlier_break = get_vector(BREAK_INTERRUPT);
    set_vector(DISK_ERROR_INTERRUPT, {(unsigned short)(unsigned long)&disk_error_handler, our_segment()});
    set_vector(BREAK_INTERRUPT, {(unsigned short)(unsigned long)&break_handler, our_segment()});
}

// The kernel's own answers come back at the exit, once the kernel has
// written its buffers out under ours: a write that failed in the run
// must not ask at the console after it.
int dos_finish(int status)
{
    leaving = 1;
    asm volatile("int $0x21" : : "a"(0x0D00) : "cc", "memory");  // AH = 0Dh: write out every buffer
    set_vector(BREAK_INTERRUPT, earlier_break);
    set_vector(DISK_ERROR_INTERRUPT, earlier_disk_error);
    return status;
}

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
