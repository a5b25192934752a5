// The archive reader's calls of a Windows host. Its descriptors are the C
// runtime's, each over a file handle; every failure leaves errno set from
// the system's error.
#include "archive_host.h"

#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

#include "host_paths.h"

namespace {

int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
        return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
        return EINVAL;
    default:
        return EIO;
    }
}

template <typename Result>
Result failed(Result result)
{
    errno = errno_of(GetLastError());
    return result;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The descriptor takes the handle over; -1, the handle closed, when none is left.
int descriptor_of(HANDLE file, int mode)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), mode | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return fd;
}

}  // namespace

int host_open_for_reading(const std::string& path)
{
    // Shared for reading and writing, as the Linux build reads a file that
    // is still written; never for deletion, so it can't be swapped.
    HANDLE file = CreateFileW(wide_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed(-1);
    return descriptor_of(file, _O_RDONLY);
}

long long host_read_at(int fd, void* buffer, size_t size, int64_t offset)
{
    OVERLAPPED where = {};
    where.Offset = DWORD(offset);
    where.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    DWORD got = 0;
    DWORD want = size > 0x40000000 ? 0x40000000 : DWORD(size);
    if (ReadFile(handle_of(fd), buffer, want, &got, &where)) return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : failed(-1LL);
}

int64_t host_regular_file_size(int fd)
{
    HANDLE file = handle_of(fd);
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        errno = EINVAL;
        return -1;
    }
    if (!GetFileSizeEx(file, &size)) return failed(int64_t(-1));
    return size.QuadPart;
}

const unsigned char* host_map_whole(int fd, int64_t size)
{
    if (size <= 0) return nullptr;
    HANDLE mapping = CreateFileMappingW(handle_of(fd), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return nullptr;
    // The view holds the mapping open.
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, SIZE_T(size));
    CloseHandle(mapping);
    return static_cast<const unsigned char*>(view);
}

void host_unmap(const unsigned char* block, int64_t) { UnmapViewOfFile(block); }

int host_unnamed_file()
{
    wchar_t folder[MAX_PATH + 1];
    DWORD size = GetTempPathW(MAX_PATH + 1, folder);
    if (size == 0 || size > MAX_PATH) {
        errno = ENOENT;
        return -1;
    }
    // Shared with no one and gone at its close: no other program can open
    // it, by its name or any other way.
    for (int tries = 0; tries < 16; tries++) {
        wchar_t name[MAX_PATH + 40];
        swprintf(name, sizeof name / sizeof *name, L"%lsgavrel-%016llx.tmp", folder,
                 static_cast<unsigned long long>(host_random_value() ^ (uint64_t(GetTickCount64()) << 20) ^ tries));
        HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) return descriptor_of(file, _O_RDWR);
        if (GetLastError() != ERROR_FILE_EXISTS) return failed(-1);
    }
    errno = EEXIST;
    return -1;
}

bool host_write_all(int fd, const unsigned char* bytes, size_t size)
{
    HANDLE file = handle_of(fd);
    while (size > 0) {
        DWORD wrote = 0;
        DWORD want = size > 0x40000000 ? 0x40000000 : DWORD(size);
        if (!WriteFile(file, bytes, want, &wrote, nullptr)) return failed(false);
        if (wrote == 0) {
            errno = EIO;
            return false;
        }
        bytes += wrote;
        size -= wrote;
    }
    return true;
}

int host_duplicate(int fd)
{
    HANDLE copy;
    if (!DuplicateHandle(GetCurrentProcess(), handle_of(fd), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return failed(-1);
    return descriptor_of(copy, _O_RDONLY);
}

void host_close(int fd) { _close(fd); }

uint64_t host_random_value()
{
    uint64_t random = 0;
    if (BCryptGenRandom(nullptr, reinterpret_cast<unsigned char*>(&random), sizeof random,
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        return 0;
    return random;
}

// The C runtime has no UTF-8 locale to set. In its "C" locale libarchive
// gives a name stored as bytes as it is, as on Linux, and one stored as
// Unicode as UTF-8, unless each of its letters is below U+0100: then a
// byte a letter (Latin-1).
void host_prepare_library() {}

std::string host_library_spelling(std::string_view utf8)
{
    std::string latin1;
    bool beyond_ascii = false;
    for (size_t at = 0; at < utf8.size(); at++) {
        unsigned char c = static_cast<unsigned char>(utf8[at]);
        if (c < 0x80) {
            latin1 += char(c);
            continue;
        }
        // Two bytes, C2 or C3 and a continuation, are the letters U+0080 to U+00FF.
        if ((c != 0xC2 && c != 0xC3) || at + 1 >= utf8.size() || (static_cast<unsigned char>(utf8[at + 1]) & 0xC0) != 0x80)
            return std::string();
        latin1 += char((c & 0x03) << 6 | (static_cast<unsigned char>(utf8[++at]) & 0x3F));
        beyond_ascii = true;
    }
    return beyond_ascii ? latin1 : std::string();
}
