// Plain values in a byte string and back, for what crosses between the
// scanner and a reader process. The reading side trusts nothing: every
// take checks the bytes left, and one short take spoils the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct WireWriter {
    std::string bytes;
    void u32(uint32_t value) { raw(&value, sizeof value); }
    void i64(int64_t value) { raw(&value, sizeof value); }
    void text(const std::string& value)
    {
        u32(uint32_t(value.size()));
        bytes.append(value);
    }
    void raw(const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); }
};

struct WireReader {
    const char* at = nullptr;
    size_t left = 0;
    bool ok = true;
    WireReader(const std::string& bytes) : at(bytes.data()), left(bytes.size()) {}
    bool raw(void* data, size_t size)
    {
        if (!ok || size > left) {
            ok = false;
            return false;
        }
        memcpy(data, at, size);
        at += size;
        left -= size;
        return true;
    }
    uint32_t u32()
    {
        uint32_t value = 0;
        raw(&value, sizeof value);
        return value;
    }
    int64_t i64()
    {
        int64_t value = 0;
        raw(&value, sizeof value);
        return value;
    }
    // A text of at most `limit` bytes; longer spoils the reading.
    std::string text(size_t limit)
    {
        uint32_t size = u32();
        if (!ok || size > limit || size > left) {
            ok = false;
            return std::string();
        }
        std::string value(at, size);
        at += size;
        left -= size;
        return value;
    }
};
