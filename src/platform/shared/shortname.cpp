// Short 8.3 names for the entries of one host directory, given out the way
// a long-name volume does: a name that already is one keeps it, the others
// get a cut base and the smallest free "~N".
#include "shortname.h"

#include "../../ascii.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Printable ASCII that MS-DOS allows in a name. Bytes of 0x80 and above
// are never legal, so nothing but printable ASCII reaches the console.
struct LegalChars {
    bool legal[256] = {};
    constexpr LegalChars()
    {
        for (int c = '0'; c <= '9'; c++) legal[c] = true;
        for (int c = 'A'; c <= 'Z'; c++) legal[c] = legal[c - 'A' + 'a'] = true;
        for (const char* mark = "!#$%&'()-@^_`{}~"; *mark != 0; mark++) legal[(unsigned char)*mark] = true;
    }
};

constexpr LegalChars legal_chars;

bool is_legal_char(unsigned char c) { return legal_chars.legal[c]; }

enum {
    BASE_SIZE = 6,       // "~N" takes at least two of the base's eight places
    EXTENSION_SIZE = 3,
    WIDEST_NUMBER = 7,   // "~9999999" takes all eight
};

// What each byte becomes in a cut name: blanks and dots are dropped (0),
// what MS-DOS forbids becomes "_", a to z are folded to upper case.
struct CleanChars {
    char as[256] = {};
    constexpr CleanChars()
    {
        for (int c = 1; c < 256; c++) as[c] = legal_chars.legal[c] ? char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : '_';
        as[(unsigned char)' '] = as[(unsigned char)'.'] = 0;
    }
};

constexpr CleanChars clean_chars;

// Cleans the bytes from `from` to `to` into `out`, keeping at most `most`
// characters; returns how many it kept.
size_t clean(const char* from, const char* to, size_t most, char* out)
{
    size_t size = 0;
    for (; from < to && size < most; from++) {
        char c = clean_chars.as[(unsigned char)*from];
        if (c != 0) out[size++] = c;
    }
    return size;
}

struct Alias {
    char base[BASE_SIZE + 1];
    size_t base_size;
    char extension[EXTENSION_SIZE + 1];
};

// While an entry waits for its number, its short-name place holds its
// alias as "BASE.EXT": the base cut to six characters, the extension
// after the last dot cut to three; a base has no dot.
void store_alias(const char* host, size_t size, char* out)
{
    const char* end = host + size;
    while (host < end && *host == '.') host++;
    const char* dot = end;
    while (dot > host && dot[-1] != '.') dot--;
    dot = dot > host ? dot - 1 : nullptr;
    size_t at = clean(host, dot == nullptr ? end : dot, BASE_SIZE, out);
    if (at == 0) out[at++] = '_';
    out[at++] = '.';
    at += clean(dot == nullptr ? end : dot + 1, end, EXTENSION_SIZE, out + at);
    memset(out + at, 0, SHORT_NAME_SIZE - at);
}

Alias stored_alias(const char* name)
{
    Alias alias = {};
    const char* dot = strchr(name, '.');
    alias.base_size = size_t(dot - name);
    memcpy(alias.base, name, alias.base_size);
    strcpy(alias.extension, dot + 1);
    return alias;
}

// How much of the base stays in front of a "~N" of `width` digits.
size_t kept_base(const Alias& alias, unsigned width)
{
    size_t room = 8 - (width + 1);
    return alias.base_size < room ? alias.base_size : room;
}

void numbered(const Alias& alias, unsigned number, unsigned width, char* out)
{
    size_t kept = kept_base(alias, width);
    memcpy(out, alias.base, kept);
    char* at = out + kept;
    *at++ = '~';
    for (unsigned i = width; i > 0; i--, number /= 10) at[i - 1] = char('0' + number % 10);
    at += width;
    if (alias.extension[0] != 0) {
        *at++ = '.';
        for (const char* e = alias.extension; *e != 0; e++) *at++ = *e;
    }
    memset(at, 0, size_t(out + SHORT_NAME_SIZE - at));
}

uint32_t hash_of(const char* bytes, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; i++) hash = (hash ^ (unsigned char)bytes[i]) * 16777619u;
    return hash;
}

size_t power_of_two_above(size_t count)
{
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    return size;
}

// The legal names the entries keep, each found through its entry. Numbered
// names need no place here: no two of them are ever alike.
class TakenNames {
public:
    TakenNames(ShortNameFolder& folder, size_t count) : folder_(folder), slots_(power_of_two_above(count)) {}

    bool contains(const char* name) const { return used_ != 0 && slots_[find(name)] != 0; }

    // False when the entry's name is taken already.
    bool insert(size_t index)
    {
        uint32_t& slot = slots_[find(folder_.short_name(index))];
        if (slot != 0) return false;
        slot = uint32_t(index + 1);
        used_++;
        return true;
    }

private:
    // The slot holding `name`, or the empty slot where it belongs.
    size_t find(const char* name) const
    {
        size_t mask = slots_.size() - 1;
        size_t at = hash_of(name, strlen(name)) & mask;
        while (slots_[at] != 0 && strcmp(folder_.short_name(slots_[at] - 1), name) != 0) at = (at + 1) & mask;
        return at;
    }

    ShortNameFolder& folder_;
    std::vector<uint32_t> slots_;  // an entry's index + 1; 0 is free
    size_t used_ = 0;
};

// Every alias with the same kept base, number width and extension tries
// the same names, and a taken name stays taken: so the numbers below the
// one kept here are all taken, and each number is tried only once.
class NextNumbers {
public:
    NextNumbers() : slots_(16) {}

    uint32_t& at(const Alias& alias, unsigned width, uint32_t first)
    {
        Slot wanted = {};
        memcpy(wanted.key, alias.base, kept_base(alias, width));
        wanted.key[BASE_SIZE] = char(width);
        memcpy(wanted.key + BASE_SIZE + 1, alias.extension, strlen(alias.extension));
        size_t at = find(wanted.key);
        if (slots_[at].next == 0) {
            if (2 * (used_ + 1) > slots_.size()) {
                grow();
                at = find(wanted.key);
            }
            wanted.next = first;
            slots_[at] = wanted;
            used_++;
        }
        return slots_[at].next;
    }

private:
    enum { KEY_SIZE = BASE_SIZE + 1 + EXTENSION_SIZE };
    struct Slot {
        char key[KEY_SIZE];
        uint32_t next;  // 0 marks a free slot
    };

    size_t find(const char* key) const
    {
        size_t mask = slots_.size() - 1;
        size_t at = hash_of(key, KEY_SIZE) & mask;
        while (slots_[at].next != 0 && memcmp(slots_[at].key, key, KEY_SIZE) != 0) at = (at + 1) & mask;
        return at;
    }

    void grow()
    {
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.next != 0) slots_[find(slot.key)] = slot;
        }
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

const uint32_t POWERS_OF_TEN[WIDEST_NUMBER + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The alias numbered last, the width of its number and that width's next
// number: all the narrower numbers of the alias are taken, and stay taken.
// Names are given in host-name order, so the next entry often has the
// same alias and goes on from here without a lookup.
struct LastAlias {
    char stored[SHORT_NAME_SIZE] = {};  // as the entry held it
    Alias alias = {};
    unsigned width = 0;
    uint32_t* next = nullptr;  // in `NextNumbers`, which has not grown since
};

void give_number(ShortNameFolder& folder, size_t index, TakenNames& taken, NextNumbers& next_numbers, LastAlias& last)
{
    char* name = folder.short_name(index);
    if (last.width == 0 || memcmp(last.stored, name, SHORT_NAME_SIZE) != 0) {
        memcpy(last.stored, name, SHORT_NAME_SIZE);
        last.alias = stored_alias(name);
        last.width = 1;
        last.next = nullptr;
    }
    for (; last.width <= WIDEST_NUMBER; last.width++, last.next = nullptr) {
        if (last.next == nullptr) last.next = &next_numbers.at(last.alias, last.width, POWERS_OF_TEN[last.width - 1]);
        for (uint32_t& next = *last.next; next < POWERS_OF_TEN[last.width]; next++) {
            numbered(last.alias, next, last.width, name);
            if (!taken.contains(name)) {
                next++;
                return;
            }
        }
    }
    memset(name, 0, SHORT_NAME_SIZE);
}

}  // namespace

bool legal_short_name(const char* name, char out[SHORT_NAME_SIZE])
{
    // One pass: a base of 1 to 8 legal characters, then at most one dot
    // and an extension of 1 to 3.
    size_t dot = 0;
    size_t size = 0;
    for (; name[size] != 0; size++) {
        char c = name[size];
        if (c == '.') {
            if (dot != 0 || size == 0) return false;
            dot = size;
        } else if (!is_legal_char((unsigned char)c) || (dot == 0 && size == 8) || size == 12) {
            return false;
        }
        out[size] = char(ascii_upper((unsigned char)c));
    }
    if (dot != 0 && (size - dot - 1 == 0 || size - dot - 1 > 3)) return false;
    out[size] = 0;
    return size > 0;
}

bool start_short_name(const char* host, size_t size, char name[SHORT_NAME_SIZE])
{
    if (size < SHORT_NAME_SIZE && legal_short_name(host, name)) {
        memset(name + size, 0, SHORT_NAME_SIZE - size);
        return false;
    }
    store_alias(host, size, name);
    return true;
}

bool give_short_names(ShortNameFolder& folder)
{
    size_t count = folder.count();
    // Most names of an upload are legal short names already, and when
    // they come in ascending order no two of them are alike.
    bool all_legal_and_unique = true;
    size_t legal = 0;
    for (size_t i = 0; i < count; i++) {
        if (folder.waits_for_number(i)) {
            all_legal_and_unique = false;
            continue;
        }
        legal++;
        if (i > 0 && all_legal_and_unique && strcmp(folder.short_name(i - 1), folder.short_name(i)) >= 0)
            all_legal_and_unique = false;
    }
    if (all_legal_and_unique) return true;

    // A legal name goes to the first host name, in byte order, that has
    // it; the others with that name are numbered like long names.
    TakenNames taken(folder, legal);
    std::vector<uint32_t> twins;
    for (size_t i = 0; i < count; i++) {
        if (folder.waits_for_number(i) || taken.insert(i)) continue;
        const char* host = folder.host(i);
        store_alias(host, strlen(host), folder.short_name(i));
        twins.push_back(uint32_t(i));
    }
    NextNumbers next_numbers;
    LastAlias last;
    size_t next_twin = 0;
    for (size_t i = 0; i < count; i++) {
        bool twin = next_twin < twins.size() && twins[next_twin] == i;
        if (twin) next_twin++;
        if (twin || folder.waits_for_number(i)) give_number(folder, i, taken, next_numbers, last);
    }
    return false;
}
