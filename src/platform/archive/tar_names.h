// Every name a tar stream gives, header by header, as tools other than
// libarchive read them: the ustar name, a GNU long name, a pax path (also
// a global one) and GNU's sparse name, and members after a zero block
// that ends the tar for some tools but not for others (GNU tar -i).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TarName {
    std::string path;
    uint32_t member;  // the member header it names, counted from 0
    bool after_end;   // comes after a zero block
};

class TarNames {
public:
    // Takes the next bytes of the (decompressed) tar stream.
    void feed(const unsigned char* bytes, size_t size);
    const std::vector<TarName>& names() const { return names_; }
    // The bytes of all names kept so far.
    size_t name_bytes() const { return name_bytes_; }

private:
    void header(const unsigned char* block);
    void extended(char type);
    void keep(TarName name);
    std::vector<TarName> names_;
    size_t name_bytes_ = 0;
    unsigned char block_[512];
    size_t block_size_ = 0;
    uint64_t data_left_ = 0;   // bytes of the current member's data still to come
    uint64_t padding_ = 0;     // then up to the next block
    char collecting_ = 0;      // the type of the header whose data is kept
    std::string collected_;
    uint32_t members_ = 0;     // member headers seen; extended ones name the next
    bool ended_ = false;       // a zero block was seen
    bool stopped_ = false;     // no tar header here: the rest is not a tar
};
