// Files on Windows. A file of the upload is opened through the walk's own
// listing of its folder, and only when the opened handle is a regular file
// where the folder said, or as a member of the archive the folder shows;
// outputs are created only as new files.
#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "../platform.h"
#include "archive_tree.h"
#include "last_error.h"
#include "host_paths.h"
#include "searches.h"

namespace {

// The program's handles are small numbers: indexes into this table. Each
// holds a file, or a member of an archive open through the reader.
struct HeldFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    int member = -1;
    bool in_use() const { return file != INVALID_HANDLE_VALUE || member >= 0; }
};
std::vector<HeldFile> handles;

int handle_of(const HeldFile& opened)
{
    for (size_t i = 0; i < handles.size(); i++) {
        if (!handles[i].in_use()) {
            handles[i] = opened;
            return int(i);
        }
    }
    handles.push_back(opened);
    return int(handles.size() - 1);
}

int handle_of(HANDLE file)
{
    HeldFile opened;
    opened.file = file;
    return handle_of(opened);
}

HeldFile opened_file(int handle)
{
    if (handle < 0 || size_t(handle) >= handles.size()) return HeldFile();
    return handles[size_t(handle)];
}

HANDLE host_handle(int handle) { return opened_file(handle).file; }

// The folder part of a path and its last part.
bool split(const std::string& path, std::string& folder, std::string& name)
{
    size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1])) cut--;
    if (cut == 0) return false;
    folder = path.substr(0, cut - 1);
    if (folder.empty() || folder.back() == ':') folder = path.substr(0, cut);
    name = path.substr(cut);
    return !name.empty() && name != "." && name != "..";
}

bool same_identity(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first, second;
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

HANDLE open_to_look(const std::string& path, bool follow)
{
    return CreateFileW(host_form(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool starts_folder(const std::wstring& path, const std::wstring& folder)
{
    if (folder.empty() || path.size() < folder.size()) return false;
    if (!same_host_path(path.substr(0, folder.size()), folder)) return false;
    return path.size() == folder.size() || path[folder.size()] == L'\\' || folder.back() == L'\\';
}

}  // namespace

const char* path_as_shown(const char* path)
{
    static std::string shown[4];
    static int next = 0;
    std::string& text = shown[next++ % 4];
    text = path;
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    return text.c_str();
}

int file_open_list(const char* path)
{
    std::wstring host = host_form(path);
    DWORD attributes = GetFileAttributesW(host.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail_because("Is a directory", -1);
    HANDLE file = CreateFileW(host.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail_with_last(-1);
    return handle_of(file);
}

int file_open_upload(const char* path)
{
    std::string folder_path, name;
    if (!split(path, folder_path, name)) return fail_with(ERROR_FILE_NOT_FOUND, -1);
    const HostFolder* folder = folder_of_search(folder_path);
    HostFolder fresh;
    if (folder == nullptr) {
        // A folder given on the command line, not searched yet.
        if (!read_host_folder(host_form(folder_path), folder_path, true, fresh)) return -1;
        folder = &fresh;
    }
    if (folder->listing->archive_folder >= 0) {
        // A description in an archive, read from the walk's listing of its folder.
        HeldFile opened;
        opened.member = archive_open_member(*folder->listing, name);
        return opened.member >= 0 ? handle_of(opened) : -1;
    }
    const Entry* entry = lookup(*folder->listing, name);
    if (entry == nullptr) return fail_with(ERROR_FILE_NOT_FOUND, -1);
    HANDLE file = open_regular_file(*folder, folder->listing->host_of(*entry));
    return file == INVALID_HANDLE_VALUE ? -1 : handle_of(file);
}

// The clean-up has removed an earlier output: one that is there again was
// put there by someone else, and is not written through.
int file_create(const char* path)
{
    // Shared for deleting: a run the host ends removes an empty report open.
    HANDLE file = CreateFileW(host_form(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail_with_last(-1);
    return handle_of(file);
}

namespace {
// The report's path, for a run that ends where it stands.
std::wstring left_empty_path;
}  // namespace

void file_remove_if_run_ends_empty(const char* path) { left_empty_path = host_form(path); }

void remove_file_left_empty()
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!left_empty_path.empty() && GetFileAttributesExW(left_empty_path.c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.nFileSizeLow == 0 && data.nFileSizeHigh == 0)
        DeleteFileW(left_empty_path.c_str());
}

int file_remove(const char* path)
{
    return DeleteFileW(host_form(path).c_str()) ? 0 : fail_with_last(-1);
}

int same_file(const char* first, const char* second)
{
    HANDLE a = open_to_look(first, true);
    if (a == INVALID_HANDLE_VALUE) return 0;
    HANDLE b = open_to_look(second, false);
    int same = b != INVALID_HANDLE_VALUE && same_identity(a, b);
    CloseHandle(a);
    if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
    return same;
}

// Both folders as the system resolves them, links followed.
int folder_within(const char* inner, const char* outer)
{
    HANDLE in = open_to_look(inner, true);
    if (in == INVALID_HANDLE_VALUE) return 0;
    HANDLE out = open_to_look(outer, true);
    int within = 0;
    if (out != INVALID_HANDLE_VALUE) {
        within = same_identity(in, out) || starts_folder(final_path(in), final_path(out));
        CloseHandle(out);
    }
    CloseHandle(in);
    return within;
}

int file_read(int handle, unsigned char* buffer, int size)
{
    int member = opened_file(handle).member;
    if (member >= 0) return member_read(member, buffer, size);
    DWORD got = 0;
    if (!ReadFile(host_handle(handle), buffer, DWORD(size), &got, nullptr)) {
        if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return fail_with_last(-1);
    }
    return int(got);
}

int file_write(int handle, const unsigned char* buffer, int size)
{
    DWORD wrote = 0;
    if (!WriteFile(host_handle(handle), buffer, DWORD(size), &wrote, nullptr)) return fail_with_last(-1);
    return int(wrote);
}

int file_seek_end(int handle)
{
    LARGE_INTEGER end;
    LARGE_INTEGER none = {};
    if (!SetFilePointerEx(host_handle(handle), none, &end, FILE_END)) return fail_with_last(-1);
    return end.QuadPart > INT_MAX ? INT_MAX : int(end.QuadPart);
}

int file_close(int handle)
{
    HeldFile opened = opened_file(handle);
    if (!opened.in_use()) return fail_with(ERROR_INVALID_HANDLE, -1);
    handles[size_t(handle)] = HeldFile();
    if (opened.member >= 0) return member_close(opened.member);
    return CloseHandle(opened.file) ? 0 : fail_with_last(-1);
}
