// One host folder as the scanner sees it: its entries with their short
// names, in the search order, and the lookup of a name in it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "shortname.h"

// Asks the host to keep a large block in large pages where that helps;
// each back end says whether its host can.
void ask_for_large_pages(void* block, size_t size);

// A growing array of plain records. It grows through realloc, which moves
// a large block by remapping it, so a folder's copy costs its used size.
template <typename T>
class Records {
    static_assert(std::is_trivially_copyable<T>::value, "records are copied as bytes");

public:
    Records() = default;
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    ~Records() { free(data_); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    uint32_t size() const { return size_; }
    T& operator[](uint32_t i) { return data_[i]; }
    const T& operator[](uint32_t i) const { return data_[i]; }

    // Room for `count` more records at the end; false when memory is short.
    bool reserve_more(uint32_t count)
    {
        if (size_t(size_) + count <= capacity_) return true;
        size_t wanted = capacity_ < 16 ? 16 : size_t(capacity_) * 2;
        while (wanted < size_t(size_) + count) wanted *= 2;
        if (wanted > UINT32_MAX) return false;
        void* grown = realloc(data_, wanted * sizeof(T));
        if (grown == nullptr) return false;
        data_ = static_cast<T*>(grown);
        capacity_ = uint32_t(wanted);
        ask_for_large_pages(grown, wanted * sizeof(T));
        return true;
    }
    bool push(const T& record)
    {
        if (!reserve_more(1)) return false;
        data_[size_++] = record;
        return true;
    }
    // Makes the array `count` long; the new records are not set.
    bool resize(uint32_t count)
    {
        if (count > size_ && !reserve_more(count - size_)) return false;
        size_ = count;
        return true;
    }

    // Takes over the memory of `from`, turning each of its records into
    // one of these in place; `from` is left empty.
    template <typename From, typename Convert>
    void convert_from(Records<From>& from, Convert convert)
    {
        static_assert(sizeof(T) <= sizeof(From), "records are converted in place");
        free(data_);
        char* bytes = reinterpret_cast<char*>(from.data_);
        // Record i is written no further than where record i + 1 is read.
        for (uint32_t i = 0; i < from.size_; i++) {
            T record = convert(from.data_[i]);
            memcpy(bytes + size_t(i) * sizeof(T), &record, sizeof(T));
        }
        size_ = capacity_ = from.size_;
        void* shrunk = size_ == 0 ? nullptr : realloc(bytes, size_t(size_) * sizeof(T));
        data_ = reinterpret_cast<T*>(shrunk != nullptr ? shrunk : bytes);
        from.data_ = nullptr;
        from.size_ = from.capacity_ = 0;
    }

private:
    template <typename>
    friend class Records;
    T* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

struct Entry {
    uint32_t host;  // where the host name starts in the listing's name block
    char name[SHORT_NAME_SIZE];
    unsigned char attrib;
    unsigned char waits_for_number;  // the short-name rule has yet to number it: 1 or 0
};

struct ArchiveTree;

// One directory as it was read. Restarting a search replays this copy,
// so the walk's counts hold even when the directory changes meanwhile.
struct Listing {
    std::string key;  // the directory's path as the program spells it
    int fd = -1;
    int archive_folder = -1;  // the folder of the archive tree it shows, or -1
    std::shared_ptr<ArchiveTree> archive;  // that tree, kept while a listing shows it
    unsigned serial = 0;
    Records<char> hosts;      // the host names, each ending in a zero byte
    Records<Entry> entries;   // ".", "..", then the rest by host name
    // By short name, leaving out entries without one; left empty when the
    // entries are in that order themselves.
    Records<uint32_t> by_name;
    bool entries_by_name = false;
    // The search order: ".", "..", the subdirectories, then the rest, each
    // by short name. Kept only for a folder with subdirectories; without,
    // it is ".", ".." and the order by short name.
    Records<uint32_t> order;
    uint32_t shown = 0;  // how many entries the search order has
    Listing() = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing()
    {
        if (fd >= 0) close(fd);
    }
    const char* host_of(const Entry& entry) const { return hosts.data() + entry.host; }
    // The entry at `position` of the search order, below `shown`.
    const Entry& shown_at(uint32_t position) const
    {
        if (order.size() != 0) return entries[order[position]];
        if (position < 2 || entries_by_name) return entries[position];
        return entries[by_name[position - 2]];
    }
};

using ListingPtr = std::unique_ptr<Listing>;

// Takes a folder's entries one at a time, each under its host name.
class EntrySink {
public:
    // False when there is no memory for it.
    virtual bool add(const char* host, unsigned char attrib) = 0;

protected:
    ~EntrySink() = default;
};

// The one place a folder's DOS view is made, for host folders and the
// folders of an archive alike: `read` gives the sink the entries in any
// order, without "." and ".."; they get their short names, the search
// order and the lookup. nullptr when `read` fails or memory runs out.
ListingPtr arrange_listing(int fd, const std::string& key, const std::function<bool(EntrySink&)>& read);

// A part names the host entry spelled exactly so, else the entry whose
// short name it is; never "." or "..".
const Entry* lookup(const Listing& listing, const std::string& part);
