// Which of the program's own readers reads a file: each reader in its own
// file, and the first that detects the file's format reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format_readers.h"

// The reader of the file's format, nullptr for libarchive's own.
const FormatReader* format_reader_for(int fd, int64_t size, const unsigned char* head, size_t head_size);
// Whether a program carries an archive after its stub that one of these
// readers reads.
bool format_reader_after_stub(int fd, int64_t size);
// Loads the libraries the readers use, before the reader's wall goes up;
// a reader whose library is missing detects nothing.
void format_readers_load();
