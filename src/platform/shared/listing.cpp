// One host folder as the scanner sees it: its entries with their short
// names, in the search order, and the lookup of a name in it.
#include "listing.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "../../ascii.h"
#include "../platform.h"
#include "key_sort.h"

namespace {

// An entry as it is read, with room for its sort key.
struct Sortable {
    uint32_t key[2];  // the first eight bytes after those all names share
    Entry entry;
};

// Entries in the order they are read; the first two are "." and "..".
// While they come in, the start that all host names share is followed,
// and each entry's sort key is taken from the bytes after it while its
// name is at hand: only the entries read before that start last grew
// shorter need their keys again.
struct Reading {
    Records<Sortable> entries;
    size_t shared = 0;      // bytes that all host names read so far share
    uint32_t first = 0;     // where the first host name is in the name block
    uint32_t keyed_from = 2;  // entries from here on have their keys
};

// An entry to put in the order of short names.
struct ShortNameKey {
    uint32_t key[2];  // the name's first eight bytes
    uint32_t entry;
};

// How many of the first `limit` bytes of `a` and `b` are the same.
size_t same_start(const char* a, const char* b, size_t limit)
{
    size_t same = 0;
    for (uint64_t word_a, word_b; same + 8 <= limit; same += 8) {
        memcpy(&word_a, a + same, 8);
        memcpy(&word_b, b + same, 8);
        if (word_a != word_b) break;
    }
    while (same < limit && a[same] == b[same]) same++;
    return same;
}

// The eight bytes after the first `shared` of a host name of `size` bytes,
// the first the highest, zeros past its end.
void take_key(const char* host, size_t size, size_t shared, Sortable& read)
{
    uint64_t key = 0;
    for (size_t k = 0; k < 8; k++) key = key << 8 | (shared + k < size ? (unsigned char)host[shared + k] : 0u);
    read.key[0] = uint32_t(key >> 32);
    read.key[1] = uint32_t(key);
}

bool add_entry(Listing& listing, Reading& reading, const char* host, unsigned char attrib)
{
    size_t size = strlen(host);
    uint32_t at = listing.hosts.size();
    if (size + 1 > UINT32_MAX - at || !listing.hosts.resize(uint32_t(at + size + 1))) return false;
    memcpy(listing.hosts.data() + at, host, size + 1);
    const uint32_t index = reading.entries.size();
    if (index == 2) {
        reading.first = at;
        reading.shared = size;
    } else if (index > 2 && reading.shared > 0) {
        const char* first = listing.hosts.data() + reading.first;
        size_t same = same_start(first, host, std::min(reading.shared, size));
        if (same < reading.shared) {
            reading.shared = same;
            reading.keyed_from = index;
        }
    }
    Sortable read = {};
    read.entry.host = at;
    take_key(host, size, reading.shared, read);
    // The name is at hand now, before the sort scatters the entries.
    read.entry.waits_for_number = start_short_name(host, size, read.entry.name) ? 1 : 0;
    read.entry.attrib = attrib;
    return reading.entries.push(read);
}

class ReadingSink final : public EntrySink {
public:
    ReadingSink(Listing& listing, Reading& reading) : listing_(listing), reading_(reading) {}
    bool add(const char* host, unsigned char attrib) override { return add_entry(listing_, reading_, host, attrib); }

private:
    Listing& listing_;
    Reading& reading_;
};

// Host names in byte order. Names of one folder often share a long start
// ("report 0001.txt", "report 0002.txt"), so the entries are sorted by the
// eight bytes after what all of them share, and only equal keys compare
// whole names. The entries are sorted where they were read, in the order
// of the name block, so no step before the sort jumps about in memory.
bool sort_by_host_name(Listing& listing, Reading& reading)
{
    const size_t shared = reading.shared;
    Records<Sortable>& entries = reading.entries;
    for (uint32_t i = 2; i < reading.keyed_from; i++) {
        const char* host = listing.host_of(entries[i].entry);
        take_key(host, strlen(host), shared, entries[i]);
    }
    const char* hosts = listing.hosts.data() + shared;
    return key_sort::sort_by_key(entries.data() + 2, entries.data() + entries.size(), [hosts](const Sortable& a, const Sortable& b) {
        if (key_sort::key_of(a) != key_sort::key_of(b)) return key_sort::key_of(a) < key_sort::key_of(b);
        return strcmp(hosts + a.entry.host, hosts + b.entry.host) < 0;
    });
}

// The rule reads the entries after "." and "..", which are by host name.

class ListingNames final : public ShortNameFolder {
public:
    explicit ListingNames(Listing& listing)
        : ShortNameFolder(listing.entries.size() > 2 ? listing.entries[2].name : nullptr, sizeof(Entry),
                          offsetof(Entry, waits_for_number) - offsetof(Entry, name), listing.entries.size() - 2),
          listing_(listing)
    {
    }
    const char* host(size_t index) const override { return listing_.host_of(listing_.entries[uint32_t(index + 2)]); }

private:
    const Listing& listing_;
};

uint64_t big_endian_at(const char* bytes)
{
    uint64_t value;
    memcpy(&value, bytes, sizeof value);
    return __builtin_bswap64(value);
}

// Short names are padded with zero bytes, so their thirteen bytes, taken
// as two numbers, order them the way strcmp does.
bool name_before(const Entry& a, const Entry& b)
{
    static_assert(sizeof(Entry::name) == 13, "two loads of eight bytes cover a short name");
    uint64_t first_a = big_endian_at(a.name), first_b = big_endian_at(b.name);
    if (first_a != first_b) return first_a < first_b;
    return big_endian_at(a.name + 5) < big_endian_at(b.name + 5);
}

// The names are given; the search order and the lookup want them sorted.
bool sort_by_short_name(Listing& listing)
{
    Records<Entry>& entries = listing.entries;
    bool ascending = true;
    uint32_t named = 0;
    const Entry* last = nullptr;
    for (uint32_t i = 2; i < entries.size(); i++) {
        if (entries[i].name[0] == 0) continue;
        if (last != nullptr && !name_before(*last, entries[i])) ascending = false;
        last = &entries[i];
        named++;
    }
    if (ascending && named == entries.size() - 2) {
        listing.entries_by_name = true;
        return true;
    }
    // A short name's first eight bytes order it but for the rare names
    // that only their extensions tell apart.
    Records<ShortNameKey> keys;
    if (!keys.reserve_more(named)) return false;
    for (uint32_t i = 2; i < entries.size(); i++) {
        if (entries[i].name[0] == 0) continue;
        uint64_t first = big_endian_at(entries[i].name);
        keys.push({{uint32_t(first >> 32), uint32_t(first)}, i});
    }
    if (!key_sort::sort_by_key(keys.data(), keys.data() + keys.size(), [&](const ShortNameKey& a, const ShortNameKey& b) {
            return name_before(entries[a.entry], entries[b.entry]);
        }))
        return false;
    listing.by_name.convert_from(keys, [](const ShortNameKey& key) { return key.entry; });
    return true;
}

// ".", "..", the subdirectories, then the other entries, each by short
// name. Most large folders hold no subdirectory: their search order is
// the order by short name.
bool put_in_search_order(Listing& listing)
{
    const Records<Entry>& entries = listing.entries;
    const bool own_order = listing.entries_by_name;
    const uint32_t named = own_order ? entries.size() - 2 : listing.by_name.size();
    listing.shown = named + 2;
    bool any_directory = false;
    for (uint32_t i = 2; i < entries.size() && !any_directory; i++) any_directory = entries[i].attrib == ATTRIB_DIRECTORY;
    if (!any_directory) return true;
    if (!listing.order.reserve_more(named + 2)) return false;
    listing.order.push(0);
    listing.order.push(1);
    for (int directories = 1; directories >= 0; directories--) {
        for (uint32_t i = 0; i < named; i++) {
            uint32_t at = own_order ? i + 2 : listing.by_name[i];
            if ((entries[at].attrib == ATTRIB_DIRECTORY) == (directories == 1)) listing.order.push(at);
        }
    }
    return true;
}

}  // namespace

ListingPtr arrange_listing(int fd, const std::string& key, const std::function<bool(EntrySink&)>& read)
{
    ListingPtr listing(new Listing);
    listing->fd = fd;
    listing->key = key;
    static unsigned last_serial = 0;
    listing->serial = ++last_serial;
    Reading reading;
    if (!add_entry(*listing, reading, ".", ATTRIB_DIRECTORY) || !add_entry(*listing, reading, "..", ATTRIB_DIRECTORY)) return nullptr;
    strcpy(reading.entries[0].entry.name, ".");
    strcpy(reading.entries[1].entry.name, "..");
    reading.entries[0].entry.attrib = reading.entries[1].entry.attrib = ATTRIB_DIRECTORY;
    reading.entries[0].entry.waits_for_number = reading.entries[1].entry.waits_for_number = 0;
    ReadingSink sink(*listing, reading);
    if (!read(sink)) return nullptr;
    if (!sort_by_host_name(*listing, reading)) return nullptr;
    Records<Entry>& entries = listing->entries;
    entries.convert_from(reading.entries, [](const Sortable& read) { return read.entry; });

    ListingNames names(*listing);
    // Legal names that came in order need no second sort.
    listing->entries_by_name = give_short_names(names);
    if (!listing->entries_by_name && !sort_by_short_name(*listing)) return nullptr;
    if (!put_in_search_order(*listing)) return nullptr;
    return listing;
}

namespace {

const Entry* find_host(const Listing& listing, const char* wanted)
{
    const Entry* begin = listing.entries.data() + 2;
    const Entry* end = listing.entries.data() + listing.entries.size();
    const Entry* at = std::lower_bound(
        begin, end, wanted, [&](const Entry& e, const char* w) { return strcmp(listing.host_of(e), w) < 0; });
    return at == end || strcmp(listing.host_of(*at), wanted) != 0 ? nullptr : at;
}

const Entry* find_name(const Listing& listing, const char* wanted)
{
    const Records<Entry>& entries = listing.entries;
    if (listing.entries_by_name) {
        const Entry* end = entries.data() + entries.size();
        const Entry* at = std::lower_bound(entries.data() + 2, end, wanted,
                                           [](const Entry& e, const char* w) { return strcmp(e.name, w) < 0; });
        return at == end || strcmp(at->name, wanted) != 0 ? nullptr : at;
    }
    const uint32_t* end = listing.by_name.data() + listing.by_name.size();
    const uint32_t* at = std::lower_bound(listing.by_name.data(), end, wanted,
                                          [&](uint32_t i, const char* w) { return strcmp(entries[i].name, w) < 0; });
    return at == end || strcmp(entries[*at].name, wanted) != 0 ? nullptr : &entries[*at];
}

}  // namespace

const Entry* lookup(const Listing& listing, const std::string& part)
{
    if (part == "." || part == "..") return nullptr;
    if (const Entry* exact = find_host(listing, part.c_str())) return exact;
    if (part.size() >= SHORT_NAME_SIZE) return nullptr;
    char folded[SHORT_NAME_SIZE];
    std::transform(part.begin(), part.end(), folded, [](char c) { return char(ascii_upper((unsigned char)c)); });
    folded[part.size()] = 0;
    return find_name(listing, folded);
}

std::vector<std::string> host_spelled_parts(const std::vector<const Listing*>& levels)
{
    std::vector<std::string> parts;
    for (size_t level = 1; level < levels.size(); level++) {
        const Listing& above = *levels[level - 1];
        std::string part = levels[level]->key.substr(above.key.size());
        part.erase(0, part.find_first_not_of("\\/"));
        const Entry* entry = lookup(above, part);
        parts.push_back(entry != nullptr ? above.host_of(*entry) : part);
    }
    return parts;
}

static_assert(sizeof(SearchState) <= sizeof(search_record::search_state), "search state must fit the record");

void fill_search_record(struct search_record* record, const Listing& listing, unsigned level, unsigned position)
{
    const Entry& entry = listing.shown_at(position);
    SearchState state = {listing.serial, level, position};
    memcpy(record->search_state, &state, sizeof state);
    record->search_attrib = entry.attrib;
    record->search_time = 0;
    record->search_date = 0;
    record->search_size = 0;
    static_assert(sizeof entry.name == sizeof record->search_name, "a short name fills the record's name");
    memcpy(record->search_name, entry.name, sizeof record->search_name);
}
