// The large-folder sort against std::sort on records the input spells,
// repeated up to hundreds of thousands, so that folders large enough to
// be split in place are sorted too, and keys that share most of their
// bytes are the usual case.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/shared/key_sort.h"

namespace {

struct Record {
    uint32_t key[2];
    uint32_t tie;
};

bool before(const Record& a, const Record& b)
{
    uint64_t x = key_sort::key_of(a), y = key_sort::key_of(b);
    return x != y ? x < y : a.tie < b.tie;
}

}  // namespace

// The first two bytes: how many records, up to 4,095, or from 90,000 on
// (past the in-place split) when the first is 0xFF, so that most inputs
// stay quick to sort. Then nine bytes
// a record, eight of key and one of tie, for as many as the input spells;
// the records past those repeat the first one's key with their number in
// its lower half, so a few spelt records can stand apart from a crowd.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 11) return 0;
    const size_t count = data[0] == 0xFF ? 90000 + size_t(data[1]) * 800 : (size_t(data[0]) << 8 | data[1]) % 4096;
    const size_t spelt = std::min(count, (size - 2) / 9);
    std::vector<Record> got(count);
    for (size_t i = 0; i < spelt; i++) {
        const uint8_t* at = data + 2 + 9 * i;
        got[i].key[0] = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
        got[i].key[1] = uint32_t(at[4]) << 24 | uint32_t(at[5]) << 16 | uint32_t(at[6]) << 8 | at[7];
        got[i].tie = at[8];
    }
    for (size_t i = spelt; i < count; i++) {
        got[i].key[0] = got[0].key[0];
        got[i].key[1] = got[0].key[1] ^ uint32_t(i);
        got[i].tie = uint32_t(i % 7);
    }
    std::vector<Record> want = got;
    std::sort(want.begin(), want.end(), before);
    if (!key_sort::sort_by_key(got.data(), got.data() + got.size(), before)) abort();
    for (size_t i = 0; i < count; i++) {
        if (key_sort::key_of(got[i]) != key_sort::key_of(want[i]) || got[i].tie != want[i].tie) abort();
    }
    return 0;
}
