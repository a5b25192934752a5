// The program's paths on Windows: "\" and "/" both separate parts; the
// parts given on the command line are taken as typed, in UTF-16, and the
// names below them are the host's, which the program holds in UTF-8.
#pragma once

#include <windows.h>

#include <string>

#include "host_text.h"

// The length of the longest anchor that `path` lies in, or the whole path.
size_t anchor_length(const std::string& path);

// UTF-16 to UTF-8 and back. A lone surrogate, which a Windows name may
// hold, is written as its own three bytes, so every name comes back as
// the host spells it.
std::string utf8_of(const wchar_t* wide, size_t size);
std::wstring wide_of(const std::string& text);

// The path as the W calls take it: absolute, in the "\\?\" form, which
// lifts the 260-character bound and takes every part as it is spelt
// (no device names, no trailing dots dropped); empty when it can't be.
std::wstring host_form(const std::string& path);
// `folder` with `name` appended.
std::wstring host_child(const std::wstring& folder, const std::string& name);

// The path the system gives an open file or folder, links resolved, in
// the "\\?\" form; empty when it gives none.
std::wstring final_path(HANDLE handle);
// Whether two host paths name the same place, as Windows compares names.
bool same_host_path(const std::wstring& a, const std::wstring& b);

// Opens `name` in the open folder, by the handle, as openat does on
// Linux: nothing of the path above is looked up again, and a reparse
// point there is opened as itself, never followed. A folder is opened for
// listing, a file for reading; INVALID_HANDLE_VALUE with the failure
// remembered.
HANDLE open_below(HANDLE folder, const std::string& name, bool as_folder);
// The same, safe on any thread: the failure, a Win32 error, goes to
// `error` alone.
HANDLE open_below_quietly(HANDLE folder, const std::string& name, bool as_folder, DWORD& error);
// Whether the handle is a folder, and one no reparse point leads to
// unless `follow`; the failure remembered when not.
bool is_folder_handle(HANDLE handle, bool follow);

// Opens the folder for listing. `follow` is for the paths given on the
// command line, whose links are followed; below them a reparse point is
// never entered. INVALID_HANDLE_VALUE with the failure remembered.
HANDLE open_host_folder(const std::wstring& host, bool follow);
