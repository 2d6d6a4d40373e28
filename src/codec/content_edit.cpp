// The content builder: records appended into one 1024-byte buffer allocated
// up front, bound to a copy of a certificate block. put never allocates and
// never writes a record it cannot store whole.
#include "internal.h"

#include <memory>

namespace TarvikSDK {

namespace {
constexpr unsigned short kRecordCapacity = 1024;
constexpr size_t kMaxLiteralKey = 127;
constexpr unsigned kKeyCodeBase = 0x80;
constexpr unsigned kDateBytes = 5;
constexpr unsigned kBlockOverhead = 11;
constexpr unsigned short kMinKeyBits = 96;
} // namespace

// Key codes 0x81..0x88 name these texts, in this order.
const char* const types[8] = {"id", "name", "type", "first name", "last name", "amount", "hash", "subject"};

unsigned char getKeyType(const unsigned char* key, unsigned short keyLength) {
    if (keyLength == 0) {
        return 0;
    }
    for (unsigned i = 0; i < 8; ++i) {
        if (std::strlen(types[i]) == keyLength && std::memcmp(types[i], key, keyLength) == 0) {
            return static_cast<unsigned char>(kKeyCodeBase + i + 1);
        }
    }
    return 0;
}

Signature::ContentEdit::ContentEdit(const unsigned char* certificateBlock, unsigned short blockLength)
    : certificate(nullptr), certificateLength(0), buffer(nullptr), length(0), capacity(0) {
    certificate = copyBytes(certificateBlock, blockLength, certificateLength);
    buffer = static_cast<unsigned char*>(std::malloc(kRecordCapacity));
    capacity = buffer != nullptr ? kRecordCapacity : 0;
}

Signature::ContentEdit::~ContentEdit() {
    std::free(certificate);
    certificate = nullptr;
    certificateLength = 0;
    std::free(buffer);
    buffer = nullptr;
    capacity = 0;
}

bool Signature::ContentEdit::put(const unsigned char* key, unsigned short keyLength, const unsigned char* value,
                                 unsigned short valueLength) {
    const unsigned char code = getKeyType(key, keyLength);
    // A longer key cannot be stored whole; storing a cut key would sign a
    // record other than the one asked for.
    if (code == 0 && keyLength > kMaxLiteralKey) {
        return false;
    }
    const size_t size = 3 + size_t{valueLength} + (code == 0 ? size_t{keyLength} : 0);
    if (size > size_t{capacity} - length) {
        return false;
    }
    unsigned char* out = buffer + length;
    if (code != 0) {
        *out++ = code;
    } else {
        *out++ = static_cast<unsigned char>(keyLength);
        if (keyLength != 0) {
            std::memcpy(out, key, keyLength);
            out += keyLength;
        }
    }
    *out++ = static_cast<unsigned char>(valueLength & 0xFF);
    *out++ = static_cast<unsigned char>(valueLength >> 8);
    if (valueLength != 0) {
        std::memcpy(out, value, valueLength);
    }
    length = static_cast<unsigned short>(length + size);
    return true;
}

int Signature::ContentEdit::getFreeSpace() const {
    const std::unique_ptr<Certificate> decoded(Certificate::decode(certificate, certificateLength));
    if (!decoded) {
        return 0;
    }
    const unsigned short bits = decoded->getKeySize();
    if (bits < kMinKeyBits) {
        return 0;
    }
    return static_cast<int>(bits / 8) - static_cast<int>(kBlockOverhead) - static_cast<int>(kDateBytes) -
           static_cast<int>(length);
}

unsigned short Signature::ContentEdit::copy(unsigned char* output, unsigned short outputSize) const {
    const unsigned short n = length < outputSize ? length : outputSize;
    if (n != 0) {
        std::memcpy(output, buffer, n);
    }
    return n;
}

} // namespace TarvikSDK
