// The large-folder sort against std::sort: every size up to a few
// hundred, keys that share their leading bytes or are equal, and folders
// large enough to be split in place before the streaming passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "key_sort.h"

namespace {

struct Record {
    uint32_t key[2];
    uint32_t tie;  // what the full comparison looks at among equal keys
};

bool before(const Record& a, const Record& b)
{
    uint64_t x = key_sort::key_of(a), y = key_sort::key_of(b);
    return x != y ? x < y : a.tie < b.tie;
}

// `kind` picks how alike the keys are: anything, a shared first half,
// few distinct values (many equal keys), a shared first seven bytes.
std::vector<Record> records(size_t size, int kind, std::mt19937& random)
{
    std::vector<Record> out(size);
    for (size_t i = 0; i < size; i++) {
        uint32_t high = random(), low = random();
        if (kind == 1) high = 0x41424344;
        if (kind == 2) high = random() % 3, low = random() % 3;
        if (kind == 3) high = 0x41424344, low = 0x45464700 | (random() % 5);
        out[i] = {{high, low}, uint32_t(random())};
    }
    return out;
}

void expect_sorted_as_std_sort(std::vector<Record> got)
{
    std::vector<Record> want = got;
    std::sort(want.begin(), want.end(), before);
    ASSERT_TRUE(key_sort::sort_by_key(got.data(), got.data() + got.size(), before));
    for (size_t i = 0; i < got.size(); i++) {
        ASSERT_EQ(key_sort::key_of(got[i]), key_sort::key_of(want[i])) << "size " << got.size() << " at " << i;
        ASSERT_EQ(got[i].tie, want[i].tie) << "size " << got.size() << " at " << i;
    }
}

}  // namespace

TEST(KeySort, EverySizeUpToFiveHundredSortsAsStdSort)
{
    std::mt19937 random(1);
    for (int kind = 0; kind < 4; kind++) {
        for (size_t size = 0; size <= 500; size++) expect_sorted_as_std_sort(records(size, kind, random));
    }
}

TEST(KeySort, FoldersLargeEnoughToBeSplitInPlaceSortAsStdSort)
{
    // Past a mebibyte of records and eight times the scratch room, the
    // folder is split by leading bytes first; some ranges hold two records.
    std::mt19937 random(2);
    for (int kind = 0; kind < 4; kind++) expect_sorted_as_std_sort(records(600000, kind, random));
    std::vector<Record> pairs = records(600000, 0, random);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) pairs[i + 1].key[0] = pairs[i].key[0];
    expect_sorted_as_std_sort(pairs);
}
