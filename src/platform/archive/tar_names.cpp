/*
 * Cuts a tar stream, fed in pieces of whatever size, into 512-byte headers and the data behind
 * them, and keeps the names both give. feed() either uses up the data and padding of the last
 * header or fills block_ until header() can read it. header() sets the counts that steer the next
 * bytes, and extended() turns collected data into names. All of this state lasts between calls, so
 * the pieces must come in stream order.
 */
#include "tar_names.h"

#include <cstring>
#include <utility>

namespace {

// An octal field, or GNU's base-256 one.
uint64_t number(const unsigned char* field, size_t size)
{
    uint64_t value = 0;
    // The top bit of the first byte marks the binary form: the bytes after it are one big-endian
    // number.
    if (field[0] & 0x80) {
        for (size_t i = 1; i < size; i++) value = value << 8 | field[i];
        return value;
    }
    for (size_t i = 0; i < size; i++) {
        // Blanks ahead of the number are skipped; after it a blank, like a NUL, ends it: "0000644
        // " gives 420.
        if (field[i] >= '0' && field[i] <= '7') value = value * 8 + (field[i] - '0');
        else if (field[i] != ' ' || value != 0) break;
    }
    return value;
}

bool checksum_holds(const unsigned char* block)
{
    uint64_t sum = 0;
    // The checksum's own eight bytes count as blanks, as they did when it was made.
    for (size_t i = 0; i < 512; i++) sum += (i >= 148 && i < 156) ? ' ' : block[i];
    return sum == number(block + 148, 8);
}

std::string field(const unsigned char* at, size_t size)
{
    size_t length = 0;
    while (length < size && at[length] != 0) length++;
    return std::string(reinterpret_cast<const char*>(at), length);
}

// What a header's data is kept for: names, never more than this of them.
constexpr size_t NAME_DATA_LIMIT = 65536;

}  // namespace

void TarNames::feed(const unsigned char* bytes, size_t size)
{
    while (size > 0 && !stopped_) {
        if (data_left_ > 0 || padding_ > 0) {
            uint64_t& left = data_left_ > 0 ? data_left_ : padding_;
            size_t take = left < size ? size_t(left) : size;
            size_t room = NAME_DATA_LIMIT - collected_.size();
            // Data past the limit is dropped but still counted off below, so the next header is
            // found where it stands.
            if (data_left_ > 0 && collecting_ != 0 && room > 0)
                collected_.append(reinterpret_cast<const char*>(bytes), take < room ? take : room);
            left -= take;
            bytes += take;
            size -= take;
            if (data_left_ == 0 && padding_ == 0 && collecting_ != 0) extended(collecting_);
            continue;
        }
        size_t take = sizeof block_ - block_size_ < size ? sizeof block_ - block_size_ : size;
        memcpy(block_ + block_size_, bytes, take);
        block_size_ += take;
        bytes += take;
        size -= take;
        if (block_size_ == sizeof block_) {
            block_size_ = 0;
            header(block_);
        }
    }
}

void TarNames::header(const unsigned char* block)
{
    bool zero = true;
    for (size_t i = 0; i < 512 && zero; i++) zero = block[i] == 0;
    // Reading goes on after a zero block; names found from here on are marked as after the end.
    if (zero) {
        ended_ = true;
        return;
    }
    if (!checksum_holds(block)) {
        stopped_ = true;
        return;
    }
    char type = char(block[156]);
    uint64_t size = number(block + 124, 12);
    collecting_ = 0;
    collected_.clear();
    if (type == 'L' || type == 'x' || type == 'g') {
        collecting_ = type;
    } else {
        std::string name = field(block, 100);
        if (memcmp(block + 257, "ustar", 5) == 0 && block[345] != 0) name = field(block + 345, 155) + "/" + name;
        // Counted after use: an extended header just before this one gave its name the same
        // number.
        keep({name, members_++, ended_});
        // Links, folders and devices carry no data whatever their size says.
        if (type >= '1' && type <= '6') size = 0;
    }
    data_left_ = size;
    // For 700 bytes the padding is 512 - 188 = 324; the outer remainder makes it 0, not 512, for a
    // size of 1024.
    padding_ = (512 - size % 512) % 512;
    // Without data feed() never gets to the call that ends a collection, so it is made here.
    if (size == 0 && collecting_ != 0) extended(collecting_);
}

void TarNames::keep(TarName name)
{
    name_bytes_ += name.path.size();
    names_.push_back(std::move(name));
}

void TarNames::extended(char type)
{
    collecting_ = 0;
    if (type == 'L') {
        keep({field(reinterpret_cast<const unsigned char*>(collected_.data()), collected_.size()), members_, ended_});
        return;
    }
    // pax records: "LENGTH KEY=VALUE\n".
    size_t at = 0;
    while (at < collected_.size()) {
        size_t space = collected_.find(' ', at);
        if (space == std::string::npos) break;
        size_t length = 0;
        for (size_t i = at; i < space; i++) {
            if (collected_[i] < '0' || collected_[i] > '9') return;
            length = length * 10 + size_t(collected_[i] - '0');
        }
        if (length <= space - at || at + length > collected_.size()) return;
        // The length counts its own digits, the blank and the line end: "12 path=abc\n" has its
        // blank at 2, so 12 - 2 - 2 = 8 characters, "path=abc", are taken.
        std::string record = collected_.substr(space + 1, at + length - space - 2);
        size_t equals = record.find('=');
        if (equals != std::string::npos) {
            std::string key = record.substr(0, equals);
            if (key == "path" || key == "GNU.sparse.name") keep({record.substr(equals + 1), members_, ended_});
        }
        at += length;
    }
}
