// The program's paths on Windows.
#include "host_paths.h"

#include <shellapi.h>
#include <winternl.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "../platform.h"
#include "last_error.h"

namespace {

// The command line's arguments, as the C library gave them and as typed.
// The core sees the first, in the code page, where a name that code page
// lacks is lost: each path that starts with one is read as typed.
struct Argument {
    std::string given;
    std::wstring typed;
};

// Pairs both spellings of each argument once and keeps the list for the whole run. It stays empty
// when the system can't split the command line or the counts differ; host_form() then converts
// every path with wide_of().
const std::vector<Argument>& arguments()
{
    static std::vector<Argument> list;
    static bool read = false;
    if (read) return list;
    // Set before the work, so a failed attempt is not repeated.
    read = true;
    int count = 0;
    wchar_t** typed = CommandLineToArgvW(GetCommandLineW(), &count);
    if (typed == nullptr) return list;
    // The two lists are matched by index alone, so with unequal counts a path could be paired with
    // another argument's typed form. Index 0, the program's name, is left out.
    if (count == __argc) {
        for (int i = 1; i < count; i++) list.push_back({__argv[i], typed[i]});
    }
    LocalFree(typed);
    return list;
}

// An anchor holds its folder open, and so keeps it where it is: no
// other program may rename or remove it while the run lasts.
struct Anchor {
    std::string path;
    HANDLE folder;
    // A folder that can't be opened still makes an anchor, with its path and an invalid handle.
    explicit Anchor(const char* given) : path(given), folder(open_host_folder(host_form(given), true)) {}
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;
    Anchor(Anchor&& other) noexcept : path(std::move(other.path)), folder(other.folder)
    {
        // The moved-from anchor gives up the handle; otherwise its destructor would close the
        // folder that the new one holds, as when the vector grows.
        other.folder = INVALID_HANDLE_VALUE;
    }
    ~Anchor()
    {
        if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    }
};

std::vector<Anchor> anchors;

// True when `start` covers whole parts of `path`: "up" starts "up" and "up/a" but not "upper". A
// start that itself ends in a separator needs none after it. Bytes are compared exactly, case
// included.
bool starts_part(const std::string& path, const std::string& start)
{
    if (start.empty() || path.compare(0, start.size(), start) != 0) return false;
    return path.size() == start.size() || is_separator(path[start.size()]) || is_separator(start.back());
}

// Adds one code point in one to four bytes: U+00E9 gives C3 A9, as E9 >> 6 is 3 and its low six
// bits are 29. A lone surrogate gets the three-byte form, which wide_of() turns back into the same
// unit.
void append_utf8(std::string& text, unsigned code)
{
    if (code < 0x80) {
        text += char(code);
    } else if (code < 0x800) {
        text += char(0xC0 | code >> 6);
        text += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += char(0xE0 | code >> 12);
        text += char(0x80 | (code >> 6 & 0x3F));
        text += char(0x80 | (code & 0x3F));
    } else {
        text += char(0xF0 | code >> 18);
        text += char(0x80 | (code >> 12 & 0x3F));
        text += char(0x80 | (code >> 6 & 0x3F));
        text += char(0x80 | (code & 0x3F));
    }
}

// Where the first part after a drive or a share starts, in a path of the
// "\\?\" form.
size_t root_length(const std::wstring& host)
{
    // The prefix to step over: eight characters for "\\?\UNC\", four for "\\?\".
    size_t skip = host.compare(0, 8, L"\\\\?\\UNC\\") == 0 ? 8 : 4;
    size_t parts = skip == 8 ? 2 : 1;  // a server and a share, or a drive
    size_t at = skip;
    for (size_t i = 0; i < parts && at != std::wstring::npos; i++) {
        at = host.find(L'\\', at);
        if (at != std::wstring::npos) at++;
    }
    return at == std::wstring::npos ? host.size() : at - 1;
}

// The absolute form of a path given on the command line.
std::wstring absolute(const std::wstring& typed)
{
    std::wstring path = typed;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    // A path already in this form is taken as it stands; the system does not resolve "." or ".."
    // in it.
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
    // With no buffer the call returns the size needed, terminator included; the second call
    // returns the length without it. A second result as large as the buffer therefore means that
    // the path did not fit.
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (size == 0 || size >= full.size()) return std::wstring();
    full.resize(size);
    // A share's two leading backslashes give way to the prefix: "\\server\share" becomes
    // "\\?\UNC\server\share".
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace

size_t anchor_length(const std::string& path) { return longest_anchor(anchors, path); }

std::string utf8_of(const wchar_t* wide, size_t size)
{
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < size; i++) {
        unsigned code = wide[i];
        // A high surrogate followed by a low one makes one code point: D83D DE00 gives 10000 + (3D
        // << 10) + 200 = 1F600, in hex. An unpaired one is passed on alone.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < size && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unsigned(wide[i + 1]) - 0xDC00);
            i++;
        }
        append_utf8(text, code);
    }
    return text;
}

// The way back from utf8_of(). A byte that starts no sequence, or one whose sequence would run
// past the end, becomes a unit of the same value, so no byte is read beyond the text.
std::wstring wide_of(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        unsigned code = c;
        size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more > 0 && i + more < text.size()) {
            // Keeps the lead byte's own bits: five, four or three of them for one, two or three
            // bytes to follow.
            code = c & (0x3F >> more);
            for (size_t k = 1; k <= more; k++) code = code << 6 | ((unsigned char)text[i + k] & 0x3F);
        } else {
            more = 0;
        }
        i += more + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += wchar_t(0xD800 + (code >> 10));
            wide += wchar_t(0xDC00 + (code & 0x3FF));
        } else {
            wide += wchar_t(code);
        }
    }
    return wide;
}

// Turns a path of the program into the "\\?\" form. The longest argument that starts the path is
// replaced by its typed spelling, made absolute, and the rest is added part by part. The result is
// empty when no absolute form can be had, which open_host_folder() reports as a path not found.
std::wstring host_form(const std::string& path)
{
    const Argument* typed = nullptr;
    for (const Argument& argument : arguments()) {
        // With the arguments "up" and "up/a", the path "up/a/b" takes the second, so only "b" is
        // left to append.
        if (starts_part(path, argument.given) && (typed == nullptr || argument.given.size() > typed->given.size()))
            typed = &argument;
    }
    // Without a matching argument the whole path is converted at once and the loop below has
    // nothing to do.
    size_t from = typed != nullptr ? typed->given.size() : path.size();
    std::wstring host = absolute(typed != nullptr ? typed->typed : wide_of(path));
    if (host.empty()) return host;
    // The names below are the host's: appended as they are.
    size_t at = from;
    while (at < path.size()) {
        while (at < path.size() && is_separator(path[at])) at++;
        size_t end = at;
        while (end < path.size() && !is_separator(path[end])) end++;
        std::string part = path.substr(at, end - at);
        at = end;
        if (part.empty() || part == ".") continue;
        // Only a typed path holds "..": it climbs as GetFullPathNameW's would.
        if (part == "..") {
            size_t cut = host.find_last_of(L'\\');
            if (cut != std::wstring::npos && cut > root_length(host)) host.erase(cut);
            continue;
        }
        host = host_child(host, part);
    }
    return host;
}

std::wstring host_child(const std::wstring& folder, const std::string& name)
{
    // A drive's root already ends in a backslash; anything else gets one. The "\\?\" form is not
    // tidied by the system, so a doubled backslash would stay in the path.
    std::wstring path = folder;
    if (path.empty() || path.back() != L'\\') path += L'\\';
    return path + wide_of(name);
}

std::wstring final_path(HANDLE handle)
{
    // The longest path the system has, in one try: Wine answers a short
    // buffer with a failure instead of the size it needs.
    static std::vector<wchar_t> path(32768);
    DWORD size = GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On success the length leaves out the terminator; a value that reaches the buffer's size is
    // the size needed instead. Either failure gives an empty path.
    if (size == 0 || size >= path.size()) return std::wstring();
    return std::wstring(path.data(), size);
}

bool same_host_path(const std::wstring& a, const std::wstring& b)
{
    // Ordinal, so the user's language plays no part, and without regard to case.
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Opens a folder for listing; the caller closes the handle. Every failure leaves its cause
// remembered. With `follow` false a link is opened as itself and then refused by
// is_folder_handle().
HANDLE open_host_folder(const std::wstring& host, bool follow)
{
    if (host.empty()) {
        fail_with(ERROR_PATH_NOT_FOUND, 0);
        return INVALID_HANDLE_VALUE;
    }
    // CreateFileW opens a folder only with backup semantics. The flag lets files through as well,
    // hence the check on the opened handle.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE folder = CreateFileW(host.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        fail_with_last(0);
        return folder;
    }
    if (!is_folder_handle(folder, follow)) {
        CloseHandle(folder);
        return INVALID_HANDLE_VALUE;
    }
    return folder;
}

// Asks the handle and not the path, so the answer holds for the very object that will be used. Any
// failure, even of the query itself, is remembered as "Not a directory".
bool is_folder_handle(HANDLE handle, bool follow)
{
    BY_HANDLE_FILE_INFORMATION info;
    bool is_folder = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                     (follow || !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
    return is_folder || fail_with(ERROR_DIRECTORY, false);
}

// As open_below_quietly(), but a failure is remembered for the reasons told.
HANDLE open_below(HANDLE folder, const std::string& name, bool as_folder)
{
    DWORD error = 0;
    HANDLE opened = open_below_quietly(folder, name, as_folder, error);
    if (opened == INVALID_HANDLE_VALUE) fail_with(error, 0);
    return opened;
}

// Opens `name` relative to an open folder, so the folder's own path is not looked up again. A link
// is opened as itself, and an entry of the wrong kind, file or folder, fails. `error` is written
// only on failure and nothing is remembered; the caller closes the handle.
HANDLE open_below_quietly(HANDLE folder, const std::string& name, bool as_folder, DWORD& error)
{
    std::wstring wide = wide_of(name);
    // The length is kept in bytes in 16 bits: 32767 units make 65534 bytes, while one more would
    // wrap to 0.
    if (wide.size() > 32767) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING text;
    text.Buffer = &wide[0];
    text.Length = text.MaximumLength = USHORT(wide.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, 0, folder, nullptr);
    IO_STATUS_BLOCK status;
    // The synchronous option below requires SYNCHRONIZE; GENERIC_READ already includes it.
    ACCESS_MASK access = as_folder ? FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE : GENERIC_READ;
    // A folder of the walk stays where it is while it is open.
    ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | (as_folder ? 0 : FILE_SHARE_DELETE);
    ULONG options = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT |
                    (as_folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
    HANDLE opened = INVALID_HANDLE_VALUE;
    NTSTATUS result = NtCreateFile(&opened, access, &object, &status, nullptr, 0, share, FILE_OPEN, options, nullptr, 0);
    if (result < 0) {
        // Changed into a Win32 code, the kind that fail_with() and the table of wordings take.
        error = RtlNtStatusToDosError(result);
        return INVALID_HANDLE_VALUE;
    }
    return opened;
}

// Anchors are only ever added here, so each folder stays held until the program's exit.
void anchor_path(const char* path) { anchors.emplace_back(path); }
