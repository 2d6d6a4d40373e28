// Certificate blocks: a root index and an RSA block made with that root's
// private key, whose recovered body holds the certificate's fields. Nothing
// is built until the block has verified and every fixed field has been read
// inside the body; a malformed property area only drops the properties.
#include "byte_reader.h"
#include "internal.h"

#include <exception>

namespace TarvikSDK {

namespace {

// The run of whole records that starts the property area; 0 when the last
// record read runs past the end (then every record is dropped).
size_t keptPropertyLength(const unsigned char* area, size_t size) {
    size_t p = 0;
    while (size - p >= 3) {
        const size_t dataLength = area[p + 1];
        if (dataLength == 0) {
            break;
        }
        p += 2 + dataLength;
        if (p > size) {
            return 0;
        }
    }
    return p;
}

} // namespace

Certificate::Certificate()
    : rootIndex(0), type(0), countryCode(0), uid(nullptr), uidLength(0), properties(nullptr), propertiesLength(0),
      key(nullptr), keyLength(0), date(0), validity(0) {}

Certificate* Internals::parseCertificateBody(uint32_t rootIndex, const unsigned char* body, size_t length) {
    ByteReader r(body, length);
    uint8_t type = 0;
    uint16_t countryCode = 0;
    uint8_t uidLength = 0;
    const unsigned char* uid = nullptr;
    if (!r.u8(type) || !r.u16le(countryCode) || !r.u8(uidLength) || !r.bytes(uidLength, uid)) {
        return nullptr;
    }
    // Holder key: kind byte, L, modulus, M, exponent. L and M must both name
    // at least one unit, and M must lie inside the body before it is read.
    uint8_t kind = 0;
    uint8_t modulusUnits = 0;
    uint8_t exponentUnits = 0;
    if (!r.peek(0, kind) || kind > 1 || !r.peek(1, modulusUnits) || modulusUnits == 0) {
        return nullptr;
    }
    const size_t exponentUnitsAt = 2 + size_t{8} * modulusUnits;
    if (!r.peek(exponentUnitsAt, exponentUnits) || exponentUnits == 0) {
        return nullptr;
    }
    const size_t keyLength = exponentUnitsAt + 1 + size_t{8} * exponentUnits;
    const unsigned char* key = nullptr;
    uint64_t date = 0;
    uint32_t validity = 0;
    if (!r.bytes(keyLength, key) || !r.u40le(date) || !r.u32le(validity)) {
        return nullptr;
    }
    if (!isKeyBlob(key, static_cast<unsigned short>(keyLength))) {
        return nullptr;
    }
    const size_t propertiesLength = keptPropertyLength(r.current(), r.remaining());

    Certificate* c = new Certificate();
    c->rootIndex = rootIndex;
    c->type = type;
    c->countryCode = countryCode;
    c->uid = copyBytes(uid, uidLength, c->uidLength);
    c->properties = copyBytes(r.current(), propertiesLength, c->propertiesLength);
    c->key = copyBytes(key, keyLength, c->keyLength);
    c->date = date;
    c->validity = validity;
    return c;
}

Certificate* Certificate::decode(unsigned char* data, unsigned short length) {
    ByteReader r(data, length);
    uint32_t rootIndex = 0;
    if (!r.u32le(rootIndex)) {
        return nullptr;
    }
    const unsigned char* root = getrKey(rootIndex);
    if (root == nullptr) {
        return nullptr;
    }
    const unsigned short n = getBlockLength(root);
    const unsigned char* block = nullptr;
    if (n == 0 || !r.bytes(n, block)) {
        return nullptr;
    }
    unsigned char* work = static_cast<unsigned char*>(std::malloc(n));
    if (work == nullptr) {
        return nullptr;
    }
    std::memcpy(work, block, n);
    const unsigned short recovered = verifyBlock(root, work, n);
    Certificate* c = nullptr;
    if (recovered != 0) {
        try {
            c = Internals::parseCertificateBody(rootIndex, work + (n - recovered), recovered);
        } catch (...) {
            std::free(work);
            throw;
        }
    }
    std::free(work);
    return c;
}

Certificate::Certificate(const Certificate& other)
    : rootIndex(other.rootIndex), type(other.type), countryCode(other.countryCode), uid(nullptr), uidLength(0),
      properties(nullptr), propertiesLength(0), key(nullptr), keyLength(0), date(other.date),
      validity(other.validity) {
    uid = copyBytes(other.uid, other.uidLength, uidLength);
    properties = copyBytes(other.properties, other.propertiesLength, propertiesLength);
    key = copyBytes(other.key, other.keyLength, keyLength);
}

Certificate::~Certificate() {
    std::free(uid);
    uid = nullptr;
    uidLength = 0;
    std::free(properties);
    properties = nullptr;
    propertiesLength = 0;
    std::free(key);
    key = nullptr;
    keyLength = 0;
}

} // namespace TarvikSDK
