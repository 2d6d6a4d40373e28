// Memory on malloc and free: the owner of one block, and a growable array
// of trivially copyable values, the library's own, so that no container of
// the standard library is instantiated with default visibility in the
// shared library. Allocation failure in the array throws std::bad_alloc, as
// a standard container would.
#ifndef TARVIK_BUFFER_H
#define TARVIK_BUFFER_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace TarvikSDK {

// Sole owner of one malloc'd block.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using MallocPtr = std::unique_ptr<T, FreeDeleter>;

template <typename T> class Buffer {
    static_assert(std::is_trivially_copyable<T>::value, "Buffer holds plain values");

public:
    Buffer() = default;
    ~Buffer() { std::free(items); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T* data() { return items; }
    const T* data() const { return items; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }
    T& front() { return items[0]; }
    T& back() { return items[count - 1]; }
    const T& front() const { return items[0]; }
    const T& back() const { return items[count - 1]; }

    void clear() { count = 0; }

    // n values, each a copy of `value`.
    void assign(size_t n, const T& value) {
        reserve(n);
        for (size_t i = 0; i < n; ++i) {
            items[i] = value;
        }
        count = n;
    }
    // n values; new ones zero.
    void resize(size_t n) {
        reserve(n);
        if (n > count) {
            std::memset(static_cast<void*>(items + count), 0, (n - count) * sizeof(T));
        }
        count = n;
    }
    // n values; new ones left unset, for a caller that writes every one.
    void resizeUnset(size_t n) {
        reserve(n);
        count = n;
    }
    void push_back(const T& value) {
        if (count == capacity) {
            reserve(capacity < 16 ? 16 : 2 * capacity);
        }
        items[count++] = value;
    }
    void reserve(size_t n) {
        if (n <= capacity) {
            return;
        }
        if (n > static_cast<size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        T* grown = static_cast<T*>(std::realloc(static_cast<void*>(items), n * sizeof(T)));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        items = grown;
        capacity = n;
    }

private:
    T* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

} // namespace TarvikSDK

#endif
