// A certificate issuer for tests, benchmarks and the example: it builds
// certificate bodies and signs them with the development roots' private
// halves. It lives outside the shared library; the library only verifies.
#ifndef TARVIK_TEST_ISSUER_H
#define TARVIK_TEST_ISSUER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvik_test {

using Bytes = std::vector<uint8_t>;

struct CertificateFields {
    uint8_t type = 1;          // bit 7: test flag
    uint16_t countryCode = 0;
    Bytes uid;
    Bytes holderKey;           // a key blob, usually a public one
    uint64_t issueDate = 0;    // 40 bits are written
    uint32_t validity = 0;
    Bytes properties;          // raw property area, written as given
};

// The body bytes in the certificate layout, fields in order.
Bytes certificateBody(const CertificateFields& fields);

// Signs a body with root `root`'s private key; the block carries
// `rootIndexField` (by default the same root) in front. Empty on failure.
Bytes issue(const Bytes& body, unsigned root, uint32_t rootIndexField);
Bytes issue(const Bytes& body, unsigned root);
Bytes issue(const CertificateFields& fields, unsigned root);

// The development roots as key blobs.
Bytes rootPublic(unsigned root);
Bytes rootPrivate(unsigned root);

// Size of a key blob from its own length bytes.
size_t blobSize(const uint8_t* blob);
Bytes blobBytes(const uint8_t* blob);

// A key blob (kind 0/1) of given modulus and exponent bytes, each placed in
// `units` 8-byte units (0: the fewest that hold it).
Bytes makeBlob(uint8_t kind, const Bytes& modulus, const Bytes& exponent, unsigned modulusUnits = 0,
               unsigned exponentUnits = 0);

} // namespace tarvik_test

#endif
