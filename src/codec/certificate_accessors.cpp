// Read-only views of a decoded certificate. None allocates except
// getKeySize, which builds the holder modulus as an integer; walks over the
// property records read nothing past propertiesLength.
#include "internal.h"

#include <algorithm>

namespace TarvikSDK {

namespace {

// The stored type byte holds two values: the top bit marks a test certificate, the low seven bits
// are the type. So 0x85 reads as type 5 with isTest() true.
constexpr unsigned char kTestFlag = 0x80;

// Cuts the field to bufferSize without reporting it: a full buffer may hold only the start of the
// field.
unsigned short copyOut(const unsigned char* stored, size_t storedLength, unsigned char* buffer,
                       unsigned short bufferSize) {
    if (buffer == nullptr) {
        return 0;
    }
    const size_t n = std::min<size_t>(bufferSize, storedLength);
    // memcpy must not be given a null pointer even for zero bytes, so an empty field skips it.
    if (n != 0) {
        std::memcpy(buffer, stored, n);
    }
    return static_cast<unsigned short>(n);
}

// Calls visit(offset) for each property record until it returns false. The
// stored area is whole records, but the walk still refuses to step past it.
template <typename Visit>
void walkProperties(const unsigned char* area, size_t size, Visit visit) {
    if (area == nullptr || size < 3) {
        return;
    }
    // The condition keeps both the id and the length byte inside the area. For 01 02 AA BB 07 01
    // CC the visits are at 0 and 4, and the walk ends at 7.
    for (size_t p = 0; p + 2 <= size; p += 2 + size_t{area[p + 1]}) {
        if (!visit(p)) {
            return;
        }
    }
}

} // namespace

unsigned char Certificate::getType() const { return static_cast<unsigned char>(type & ~kTestFlag); }

bool Certificate::isTest() const { return (type & kTestFlag) != 0; }

unsigned short Certificate::getCountryCode() const { return countryCode; }

unsigned long long Certificate::getDate() const { return date; }

unsigned int Certificate::getValidity() const { return validity; }

unsigned short Certificate::getUid(unsigned char* buffer, unsigned short bufferSize) const {
    return copyOut(uid, uidLength, buffer, bufferSize);
}

unsigned short Certificate::getKey(unsigned char* buffer, unsigned short bufferSize) const {
    return copyOut(key, keyLength, buffer, bufferSize);
}

unsigned short Certificate::getKeySize() const {
    if (key == nullptr) {
        return 0;
    }
    return static_cast<unsigned short>(8u * getBlockLength(key));
}

unsigned char Certificate::getPropertyName(unsigned char* buffer, unsigned short bufferSize) const {
    if (buffer == nullptr) {
        return 0;
    }
    unsigned short count = 0;
    walkProperties(properties, propertiesLength, [&](size_t p) {
        // Matters for bufferSize 0 only, since the return below ends the walk once the buffer is
        // full.
        if (count >= bufferSize) {
            return false;
        }
        buffer[count++] = properties[p];
        return count < bufferSize;
    });
    return static_cast<unsigned char>(count);
}

unsigned short Certificate::getProperty(unsigned char id, unsigned char* buffer, unsigned short bufferSize) const {
    if (buffer == nullptr) {
        return 0;
    }
    unsigned short result = 0;
    walkProperties(properties, propertiesLength, [&](size_t p) {
        if (properties[p] != id) {
            return true;
        }
        // The walk guarantees p + 2 <= propertiesLength, so the subtraction cannot wrap.
        const size_t available = std::min<size_t>(properties[p + 1], propertiesLength - p - 2);
        result = copyOut(properties + p + 2, available, buffer, bufferSize);
        // Stops at the first record that yields bytes; with bufferSize 0 the walk runs to the end
        // and the result stays 0.
        return result == 0;
    });
    return result;
}

bool Certificate::isValidAt(unsigned long long at, bool allowTest) const {
    if (at <= date) {
        return false;
    }
    // Both ends are excluded: date 1000 with validity 100 accepts 1001 to 1099. A 40-bit date plus
    // a 32-bit validity cannot overflow 64 bits.
    if (at >= date + static_cast<unsigned long long>(validity)) {
        return false;
    }
    return allowTest || !isTest();
}

bool Certificate::isPrivateMatch(unsigned char* privateKey, unsigned short length) const {
    // The blob check comes first because the reads below are not tested against length.
    if (!isKeyBlob(privateKey, length) || key == nullptr || keyLength < 2) {
        return false;
    }
    const size_t units = key[1];
    if (privateKey[1] != units) {
        return false;
    }
    // Starts after the kind and unit count bytes and leaves out the exponent, which differs
    // between the two halves of a pair. With 16 units, 128 bytes are compared.
    return std::memcmp(privateKey + 2, key + 2, 8 * units) == 0;
}

} // namespace TarvikSDK
