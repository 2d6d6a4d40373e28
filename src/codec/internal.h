// Routines shared inside the library and reachable by its tests through the
// static core; none of them is exported from the shared library.
#ifndef TARVIK_INTERNAL_H
#define TARVIK_INTERNAL_H

#include "TarvikSDK.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace TarvikSDK {

// Key blobs and RSA blocks (PKCS #1 v1.5 block type 01 over the message itself).
bool isKeyBlob(const unsigned char* blob, unsigned short size);
unsigned short getBlockLength(const unsigned char* blob);
unsigned short verifyBlock(const unsigned char* blob, unsigned char* block, unsigned short length);
unsigned short signBlock(const unsigned char* blob, const unsigned char* message, unsigned short messageLength,
                         unsigned char* block);

// The built-in root key of an index 0..3, or null.
const unsigned char* getrKey(uint32_t rootIndex);

// The eight predefined key names, indexed by key code - 1.
extern const char* const types[8];
unsigned char getKeyType(const unsigned char* key, unsigned short keyLength);
unsigned short getKeyName(unsigned short code, unsigned char* buffer, unsigned short bufferSize);

// Reach into the private parts of the public classes where the library
// itself needs to, without widening the exported interface.
struct Internals {
    static Certificate* newCertificate() { return new Certificate(); }
    static Certificate* parseCertificateBody(uint32_t rootIndex, const unsigned char* body, size_t length);
    static Signature* newSignature(unsigned long long date, Certificate& certificate, unsigned char* data,
                                   unsigned short length) {
        return new Signature(2, date, certificate, data, length);
    }
    static const unsigned char* label() { return Signature::header; }
    static const unsigned char* certificateOf(const Signature::ContentEdit& e) { return e.certificate; }
    static unsigned short certificateLengthOf(const Signature::ContentEdit& e) { return e.certificateLength; }
    static unsigned short copy(const Signature::ContentEdit& e, unsigned char* out, unsigned short size) {
        return e.copy(out, size);
    }
    static unsigned short recordLength(const Signature::ContentEdit& e) { return e.length; }
    static const unsigned char* records(const Signature::ContentEdit& e) { return e.buffer; }
    static uint32_t rootIndexOf(const Certificate& c) { return c.rootIndex; }
    static const unsigned char* propertiesOf(const Certificate& c) { return c.properties; }
    static unsigned short propertiesLengthOf(const Certificate& c) { return c.propertiesLength; }
    static KeyPair* newKeyPair(unsigned char* privateKey, unsigned char* publicKey) {
        return new KeyPair(privateKey, publicKey);
    }
    static Signature::Content* newContent(const unsigned char* data, unsigned short length) {
        return new Signature::Content(data, length);
    }
};

// Copies n bytes into a new malloc'd buffer; null (and n = 0) when n is 0 or
// the allocation fails. Objects keep such copies and stay valid either way.
template <typename Length>
unsigned char* copyBytes(const unsigned char* source, size_t n, Length& lengthOut) {
    lengthOut = 0;
    if (n == 0 || source == nullptr) {
        return nullptr;
    }
    unsigned char* p = static_cast<unsigned char*>(std::malloc(n));
    if (p != nullptr) {
        std::memcpy(p, source, n);
        lengthOut = static_cast<Length>(n);
    }
    return p;
}

} // namespace TarvikSDK

#endif
