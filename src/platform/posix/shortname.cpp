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

// Drops blanks and dots, replaces what MS-DOS forbids, folds to upper
// case; keeps at most `most` characters and returns how many it kept.
size_t clean(const char* from, const char* to, size_t most, char* out)
{
    size_t size = 0;
    for (; from < to && size < most; from++) {
        if (*from == ' ' || *from == '.') continue;
        out[size++] = is_legal_char((unsigned char)*from) ? char(ascii_upper((unsigned char)*from)) : '_';
    }
    out[size] = 0;
    return size;
}

struct Alias {
    char base[BASE_SIZE + 1];
    size_t base_size;
    char extension[EXTENSION_SIZE + 1];
};

Alias alias_of(const char* name)
{
    while (*name == '.') name++;
    const char* end = name + strlen(name);
    const char* dot = strrchr(name, '.');
    Alias alias = {};
    alias.base_size = clean(name, dot == nullptr ? end : dot, BASE_SIZE, alias.base);
    clean(dot == nullptr ? end : dot + 1, end, EXTENSION_SIZE, alias.extension);
    if (alias.base_size == 0) {
        alias.base[0] = '_';
        alias.base[1] = 0;
        alias.base_size = 1;
    }
    return alias;
}

// While an entry waits for its number, its short-name place holds its
// alias as "BASE.EXT"; a base has no dot.
void store_alias(const Alias& alias, char* out)
{
    memcpy(out, alias.base, alias.base_size);
    out[alias.base_size] = '.';
    strcpy(out + alias.base_size + 1, alias.extension);
}

Alias stored_alias(const char* name)
{
    Alias alias = {};
    const char* dot = strchr(name, '.');
    alias.base_size = size_t(dot - name);
    memcpy(alias.base, name, alias.base_size);
    alias.base[alias.base_size] = 0;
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
    *at = 0;
}

uint32_t hash_of(const char* text)
{
    uint32_t hash = 2166136261u;
    for (; *text != 0; text++) hash = (hash ^ (unsigned char)*text) * 16777619u;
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
        size_t at = hash_of(name) & mask;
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
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < KEY_SIZE; i++) hash = (hash ^ (unsigned char)key[i]) * 16777619u;
        size_t mask = slots_.size() - 1;
        size_t at = hash & mask;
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

// The alias numbered last and the width of its number: all the narrower
// numbers of that alias are taken, and stay taken.
struct LastAlias {
    Alias alias = {};
    unsigned width = 0;
    bool same_as(const Alias& other) const
    {
        return width != 0 && strcmp(alias.base, other.base) == 0 && strcmp(alias.extension, other.extension) == 0;
    }
};

void give_number(ShortNameFolder& folder, size_t index, TakenNames& taken, NextNumbers& next_numbers, LastAlias& last)
{
    char* name = folder.short_name(index);
    Alias alias = stored_alias(name);
    unsigned width = last.same_as(alias) ? last.width : 1;
    uint32_t first = 1;
    for (unsigned i = 1; i < width; i++) first *= 10;
    for (; width <= WIDEST_NUMBER; width++, first *= 10) {
        uint32_t& next = next_numbers.at(alias, width, first);
        for (; next < 10 * first; next++) {
            numbered(alias, next, width, name);
            if (!taken.contains(name)) {
                next++;
                last.alias = alias;
                last.width = width;
                return;
            }
        }
    }
    name[0] = 0;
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

bool start_short_name(const char* host, char name[SHORT_NAME_SIZE])
{
    if (legal_short_name(host, name)) return false;
    store_alias(alias_of(host), name);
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
        store_alias(alias_of(folder.host(i)), folder.short_name(i));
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
