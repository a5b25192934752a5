// One small wrapper per MS-DOS (INT 21h) or BIOS service the back end
// uses, each giving the carry flag back as `failed`.
#pragma once

struct Result {
    unsigned short ax;
    unsigned char failed;
};

// The result of a call, or -1 with its error code kept for failure_reason().
int result_of(Result r);

unsigned char current_drive();
Result last_letter_of(unsigned char drive);
int floppy_drive_count();
void set_dta(void* dta);
Result find_first(const char* pattern, int attrib);
Result find_next();
Result path_call(unsigned short ax, const char* path);
Result transfer(unsigned short ax, int handle, const void* buffer, int size);
Result close_handle(int handle);
int seek_end(int handle);
int dos_major_version();
// AH = 60h: 0 when the kernel gave the whole path of `path` in `whole`.
int truename(const char* path, char* whole);
// AH = 47h: 0 when `folder` (64 bytes) holds the current folder of drive
// `drive` (1 for A:), without the drive and the first "\".
int current_folder(unsigned char drive, char* folder);
unsigned short device_info(int handle);
void write_out_buffers();

// An interrupt vector as INT 21h gives and takes it.
struct Vector {
    unsigned short offset;
    unsigned short segment;
};
Vector get_vector(unsigned char number);
void set_vector(unsigned char number, Vector v);
unsigned short our_segment();
