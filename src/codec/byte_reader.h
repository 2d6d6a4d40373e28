// A bounded view over hostile bytes. Every read checks what remains first and
// leaves the view where it was on failure, so parsers never form an offset
// past the end of their input.
#ifndef TARVIK_BYTE_READER_H
#define TARVIK_BYTE_READER_H

#include <cstddef>
#include <cstdint>

namespace TarvikSDK {

class ByteReader {
public:
    ByteReader(const unsigned char* data, size_t size) : data_(data), size_(data ? size : 0) {}

    size_t remaining() const { return size_ - pos_; }
    size_t position() const { return pos_; }
    const unsigned char* current() const { return data_ + pos_; }

    bool u8(uint8_t& out) {
        if (remaining() < 1) {
            return false;
        }
        out = data_[pos_++];
        return true;
    }
    bool u16le(uint16_t& out) {
        if (remaining() < 2) {
            return false;
        }
        out = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool u32le(uint32_t& out) {
        if (remaining() < 4) {
            return false;
        }
        out = 0;
        for (int i = 3; i >= 0; --i) {
            out = (out << 8) | data_[pos_ + static_cast<size_t>(i)];
        }
        pos_ += 4;
        return true;
    }
    // Five bytes little-endian: the date fields of certificates and signatures.
    bool u40le(uint64_t& out) {
        if (remaining() < 5) {
            return false;
        }
        out = 0;
        for (int i = 4; i >= 0; --i) {
            out = (out << 8) | data_[pos_ + static_cast<size_t>(i)];
        }
        pos_ += 5;
        return true;
    }
    // Hands out a pointer to the next n bytes and moves past them.
    bool bytes(size_t n, const unsigned char*& out) {
        if (n > remaining()) {
            return false;
        }
        out = data_ + pos_;
        pos_ += n;
        return true;
    }
    bool skip(size_t n) {
        const unsigned char* ignored;
        return bytes(n, ignored);
    }
    // Looks at byte `offset` ahead of the current position without moving.
    bool peek(size_t offset, uint8_t& out) const {
        if (offset >= remaining()) {
            return false;
        }
        out = data_[pos_ + offset];
        return true;
    }

private:
    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace TarvikSDK

#endif
