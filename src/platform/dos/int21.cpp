// The MS-DOS and BIOS services the back end uses, one small wrapper each.
#include "int21.h"

#include "dos_errors.h"

int result_of(Result r)
{
    if (!r.failed) return r.ax;
    last_error = r.ax;
    return -1;
}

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

// AH = 30h: the MS-DOS version, major in AL.
int dos_major_version()
{
    unsigned short ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x3000) : "bx", "cx", "cc", "memory");
    return ax & 0xFF;
}

// AH = 60h (MS-DOS 3 and later): the whole path of DS:SI into ES:DI. A
// kernel built on MS-DOS 2 may report a later version and answer with
// nothing at all, so an empty answer counts as none.
int truename(const char* path, char* whole)
{
    unsigned short ax = 0x6000;  // the kernel leaves it changed
    unsigned char failed;
    whole[0] = 0;
    asm volatile("int $0x21; setc %1" : "+a"(ax), "=qm"(failed) : "S"(path), "D"(whole) : "cc", "memory");
    return !failed && whole[0] != 0 ? 0 : -1;
}

// AH = 47h: the current folder of drive DL (0 for the current one) into
// DS:SI, 64 bytes.
int current_folder(unsigned char drive, char* folder)
{
    unsigned short ax = 0x4700;
    unsigned char failed;
    folder[0] = 0;
    asm volatile("int $0x21; setc %1" : "+a"(ax), "=qm"(failed) : "d"((unsigned short)drive), "S"(folder) : "cc", "memory");
    return failed ? -1 : 0;
}

// AX = 4400h: the device word of handle BX in DX.
unsigned short device_info(int handle)
{
    unsigned short ax = 0x4400;  // the kernel leaves it changed
    unsigned short dx;
    unsigned char failed;
    asm volatile("int $0x21; setc %2" : "+a"(ax), "=d"(dx), "=qm"(failed) : "b"(handle) : "cc", "memory");
    return failed ? 0 : dx;
}

// AH = 0Dh: write out every buffer.
void write_out_buffers()
{
    asm volatile("int $0x21" : : "a"(0x0D00) : "cc", "memory");
}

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
