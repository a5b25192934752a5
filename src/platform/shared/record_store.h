// The growable store of a folder's plain records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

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
