// The look at files ahead of the walk on Windows. A thread opens each
// file below the walk's own handle of its folder, as the walk does, never
// through a reparse point, and only the very file the listing named.
#include "../searches/probe_host.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <memory>
#include <new>
#include <string>

#include "archive_tree.h"
#include "host_paths.h"
#include "searches.h"

namespace {

// The look at the file open as `file`, which it closes.
int look_at_handle(HANDLE file)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return -1;
    }
    int look = -1;
    try {
        look = archive_file_look(fd, size.QuadPart);
    } catch (const std::bad_alloc&) {
        // The heap at the run's bound: the walk looks at it itself.
    }
    _close(fd);
    return look;
}

// What the walk sleeps on while a thread looks at the file it waits for:
// an event, as Windows 7 has no WaitOnAddress.
HANDLE progress_made = nullptr;

}  // namespace

int host_processors()
{
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    int processors = 0;
    for (; process != 0; process &= process - 1) processors++;
    return processors;
}

// The process's handles serve every thread.
void probe_threads_starting()
{
    if (progress_made == nullptr) progress_made = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

intptr_t probe_thread_begins() { return 0; }

intptr_t probe_open_folder(intptr_t, const void* host)
{
    return reinterpret_cast<intptr_t>(static_cast<const HostFolder*>(host)->handle);
}

void probe_close_folder(intptr_t, intptr_t) {}

int probe_file(intptr_t, const void* host, const char* name)
{
    const HostFolder& folder = *static_cast<const HostFolder*>(host);
    auto listed = folder.files.find(name);
    if (listed == folder.files.end()) return -1;
    FileIdentity identity;
    identity.volume = folder.identity.volume;
    identity.file = listed->second;
    DWORD error = 0;
    HANDLE file = open_listed_quietly(folder.handle, name, &identity, error);
    return file == INVALID_HANDLE_VALUE ? -1 : look_at_handle(file);
}

bool probe_subfolder(intptr_t parent, const char* name, FolderIdentity& identity, const std::function<bool()>& go_on,
                     const std::function<void(const char*)>& plain)
{
    DWORD error = 0;
    HANDLE folder = open_below_quietly(reinterpret_cast<HANDLE>(parent), name, true, error);
    if (folder == INVALID_HANDLE_VALUE) return false;
    // Closed however the look ends, a full heap too.
    std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> held(folder, CloseHandle);
    BY_HANDLE_FILE_INFORMATION info;
    bool read = GetFileInformationByHandle(folder, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    identity.volume = info.dwVolumeSerialNumber;
    identity.file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    constexpr DWORD ROOM = 65536;
    std::unique_ptr<unsigned char[]> buffer(read ? new unsigned char[ROOM + 8] : nullptr);
    // Aligned as the entries are.
    unsigned char* entries = buffer.get() + (8 - reinterpret_cast<uintptr_t>(buffer.get()) % 8) % 8;
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    bool going = read;
    while (going && GetFileInformationByHandleEx(folder, kind, entries, ROOM)) {
        kind = FileIdBothDirectoryInfo;
        for (size_t at = 0; going;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(entries + at);
            going = go_on();
            // Folders and reparse points are the walk's alone; an archive
            // too is looked at again by the walk.
            if (going && !(entry->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
                std::string host = utf8_of(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
                FileIdentity listed;
                listed.volume = info.dwVolumeSerialNumber;
                listed.file = uint64_t(entry->FileId.QuadPart);
                HANDLE file = open_listed_quietly(folder, host, &listed, error);
                if (file != INVALID_HANDLE_VALUE && look_at_handle(file) == 0) plain(host.c_str());
            }
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    return read;
}

bool probe_folder_identity(const void* host, FolderIdentity& identity)
{
    const HostFolder& folder = *static_cast<const HostFolder*>(host);
    identity.volume = folder.identity.volume;
    identity.file = folder.identity.file;
    return true;
}

// A wake set before the walk sleeps ends its next sleep at once.
void probe_sleep(std::atomic<int>& word, int seen)
{
    if (progress_made == nullptr) Sleep(1);
    else if (word.load() == seen) WaitForSingleObject(progress_made, 1);
}

void probe_wake(std::atomic<int>&)
{
    if (progress_made != nullptr) SetEvent(progress_made);
}

// Windows looks at its files one at a time.
bool probe_batches() { return false; }

void probe_files(intptr_t, const char* const*, uint32_t, int*) {}

void probe_thread_idle() {}
