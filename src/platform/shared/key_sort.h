// The sort of a large folder's records: by an eight-byte key first, in
// place by leading bytes and then in streaming passes, and by a full
// comparison among equal keys. Measured on big folders, a plain std::sort
// costs 1.1x to 1.5x the time. A record is any type with `uint32_t key[2]`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "record_store.h"

namespace key_sort {

// A record sorted by its first eight bytes, kept as two numbers.
template <typename Record>
uint64_t key_of(const Record& record)
{
    return uint64_t(record.key[0]) << 32 | record.key[1];
}

template <typename Record>
unsigned key_byte(const Record& record, unsigned depth)
{
    return unsigned(key_of(record) >> (56 - 8 * depth)) & 0xFF;
}

enum { KEY_SIZE = 8 };

// Moves the records of a range, in place, into one range per value of
// their byte at `depth`, each record swapped straight to where it belongs,
// and hands each range of more than one record to `then`.
template <typename Record, typename KeyByte, typename Then>
void split_by_byte(Record* begin, Record* end, unsigned depth, const KeyByte& byte, const Then& then)
{
    size_t count[256] = {};
    for (Record* at = begin; at < end; at++) count[byte(*at, depth)]++;
    if (count[byte(*begin, depth)] == size_t(end - begin)) {
        then(begin, end);  // one byte for all: nothing moves
        return;
    }
    Record* next[256];
    Record* limit[256];
    Record* start = begin;
    for (unsigned b = 0; b < 256; b++) {
        next[b] = start;
        start += count[b];
        limit[b] = start;
    }
    for (unsigned b = 0; b < 256; b++) {
        while (next[b] < limit[b]) {
            Record moving = *next[b];
            for (unsigned to = byte(moving, depth); to != b; to = byte(moving, depth)) std::swap(moving, *next[to]++);
            *next[b]++ = moving;
        }
    }
    start = begin;
    for (unsigned b = 0; b < 256; b++) {
        if (count[b] > 1) then(start, start + count[b]);
        start += count[b];
    }
}

// Sorts by the whole key, lowest digit first, each pass streaming the
// records into `scratch`, which holds as many. A digit is up to eleven
// bits of the key and starts at the lowest bit that differs between the
// keys and that no digit before took in: bits that all keys share take
// no pass. Records with equal keys go to `before`.
template <typename Record, typename Before>
void sort_through(Record* begin, Record* end, Record* scratch, const Before& before)
{
    enum { DIGIT_BITS = 11, DIGITS = 1 << DIGIT_BITS };
    const size_t size = size_t(end - begin);
    uint64_t any = 0, all = ~uint64_t(0);
    for (const Record* at = begin; at < end; at++) {
        any |= key_of(*at);
        all &= key_of(*at);
    }
    uint64_t varying = any ^ all;
    Record* from = begin;
    Record* to = scratch;
    size_t start[DIGITS];
    while (varying != 0) {
        const unsigned shift = unsigned(__builtin_ctzll(varying));
        varying = shift + DIGIT_BITS >= 64 ? 0 : varying & (~uint64_t(0) << (shift + DIGIT_BITS));
        memset(start, 0, sizeof start);
        for (size_t i = 0; i < size; i++) start[(key_of(from[i]) >> shift) & (DIGITS - 1)]++;
        for (size_t digit = 0, sum = 0; digit < DIGITS; digit++) {
            size_t count = start[digit];
            start[digit] = sum;
            sum += count;
        }
        for (size_t i = 0; i < size; i++) to[start[(key_of(from[i]) >> shift) & (DIGITS - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != begin) memcpy(begin, from, size * sizeof *begin);
    for (Record* run = begin; run < end;) {
        Record* past = run + 1;
        while (past < end && key_of(*past) == key_of(*run)) past++;
        if (past - run > 1) std::sort(run, past, before);
        run = past;
    }
}

// Sorts records by their keys, then by `before`. Streaming passes are the
// fastest but need room for what they sort: a large folder is first split
// in place by its leading bytes into ranges that fit an eighth of its
// size, or a mebibyte. False when memory is short.
template <typename Record, typename Before>
bool sort_by_key(Record* begin, Record* end, const Before& before)
{
    const size_t size = size_t(end - begin);
    const size_t room = std::min(size, std::max(size / 8, size_t(1 << 20) / sizeof(Record)));
    Records<Record> scratch;
    if (!scratch.resize(uint32_t(room))) return false;
    std::function<void(Record*, Record*, unsigned)> split;
    split = [&](Record* from, Record* to, unsigned depth) {
        if (size_t(to - from) <= room || depth == KEY_SIZE) {
            if (to - from < 64 || depth == KEY_SIZE) std::sort(from, to, before);
            else sort_through(from, to, scratch.data(), before);
            return;
        }
        split_by_byte(from, to, depth, key_byte<Record>,
                      [&](Record* range, Record* range_end) { split(range, range_end, depth + 1); });
    };
    split(begin, end, 0);
    return true;
}

}  // namespace key_sort
