/*
 * Turns decoded certificates, contents and signatures into flat byte strings that can be compared
 * for equality, checking the accessors on the way. A signature's string is its date followed by
 * the strings of its certificate and content, and variable-length results pass through probeCopy.
 * The first broken check prints its condition and aborts, so a string that is returned has met
 * them all. probeCopy keeps one static buffer across calls, so a callback given to it must not
 * call it again.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik_fuzz {

using TarvikSDK::Certificate;
using TarvikSDK::Signature;

namespace {

// The comparison in probeCopy covers these 64 bytes past the offered size and no further.
constexpr size_t kGuard = 64;
constexpr unsigned char kFill = 0xA5;
// Largest first: the others must give prefixes of its bytes.
constexpr unsigned short kSizes[] = {65535, 1024, 256, 255, 64, 8, 7, 3, 2, 1, 0};

// Eight bytes, lowest first, whatever the width of the field: 49 becomes hex 31 and seven zero
// bytes.
void put(Bytes& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The length goes first so that neighbouring fields cannot run together: "a", "bc" and "ab", "c"
// give different strings.
void put(Bytes& out, const Bytes& bytes) {
    put(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes certificateFields(const Certificate& c) {
    Bytes out;
    FUZZ_CHECK(c.getType() < 0x80);
    put(out, c.getType());
    put(out, c.isTest());
    put(out, c.getCountryCode());
    put(out, c.getDate());
    put(out, c.getValidity());
    put(out, probeCopy([&](unsigned char* b, unsigned short n) { return c.getUid(b, n); }));
    Bytes key = probeCopy([&](unsigned char* b, unsigned short n) { return c.getKey(b, n); });
    put(out, key);
    put(out, c.getKeySize());
    const Bytes ids = probeCopy([&](unsigned char* b, unsigned short n) { return c.getPropertyName(b, n); });
    put(out, ids);
    // Data is written in numeric id order, whatever order the certificate lists its ids in. Ids 0
    // and 255 are asked for even when unlisted, and an unlisted id must give no data.
    for (unsigned id = 0; id < 256; ++id) {
        const auto id8 = static_cast<unsigned char>(id);
        const bool listed = std::find(ids.begin(), ids.end(), id8) != ids.end();
        if (listed || id == 0 || id == 255) {
            const Bytes data =
                probeCopy([&](unsigned char* b, unsigned short n) { return c.getProperty(id8, b, n); });
            FUZZ_CHECK(listed || data.empty());
            put(out, data);
        }
    }
    FUZZ_CHECK(c.getUid(nullptr, 100) == 0 && c.getKey(nullptr, 100) == 0);
    FUZZ_CHECK(c.getPropertyName(nullptr, 100) == 0 && c.getProperty(0, nullptr, 100) == 0);
    FUZZ_CHECK(key.empty() || c.isPrivateMatch(key.data(), static_cast<unsigned short>(key.size())));
    // The issue date itself is outside the validity: for a date of 1700000000, the check expects
    // 1700000001 to pass, provided the validity is above 1.
    FUZZ_CHECK(!c.isValidAt(c.getDate(), true));
    if (c.getValidity() > 1) {
        FUZZ_CHECK(c.isValidAt(c.getDate() + 1, true));
        // With test certificates refused, the same date must pass exactly when this is not one.
        FUZZ_CHECK(c.isValidAt(c.getDate() + 1, false) == !c.isTest());
    }
    return out;
}

} // namespace

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

Bytes probeCopy(const std::function<unsigned(unsigned char*, unsigned short)>& copy) {
    static const std::vector<unsigned char> filled(size_t{65535} + kGuard, kFill);
    static std::vector<unsigned char> buffer(filled.size());
    Bytes full;
    for (const unsigned short size : kSizes) {
        // Refilled before each call, or bytes left by the previous, larger call would look like
        // writes past the new result.
        std::memset(buffer.data(), kFill, size + kGuard);
        const unsigned n = copy(buffer.data(), size);
        FUZZ_CHECK(n <= size);
        FUZZ_CHECK(std::memcmp(buffer.data() + n, filled.data(), size + kGuard - n) == 0);
        // The first size sets the reference for the rest, so the largest must stay at the front of
        // kSizes.
        if (size == kSizes[0]) {
            full.assign(buffer.begin(), buffer.begin() + n);
        } else {
            // A short buffer must be filled, not refused: a 300-byte value gives 300 at size 1024,
            // 256 at size 256 and 0 at size 0.
            FUZZ_CHECK(n == std::min<size_t>(full.size(), size));
            FUZZ_CHECK(std::equal(buffer.begin(), buffer.begin() + n, full.begin()));
        }
    }
    return full;
}

Bytes describeCertificate(const Certificate& certificate) {
    const Bytes fields = certificateFields(certificate);
    const Certificate copy(certificate);
    // Running all the checks again on the copy shows up a field that copying loses or changes.
    FUZZ_CHECK(certificateFields(copy) == fields);
    return fields;
}

Bytes describeContent(const Signature::Content& content) {
    Bytes out;
    const unsigned count = content.keyCount();
    // With a count of 4 this visits indexes 0 to 7, and index 7 must already give type 0 with an
    // empty key and value.
    put(out, count);
    // The walk has at most two steps after the last whole record.
    for (unsigned index = 0; index <= count + 3; ++index) {
        const auto i = static_cast<unsigned short>(index);
        const unsigned type = content.getValueType(i);
        FUZZ_CHECK(type <= 15);
        const Bytes key = probeCopy([&](unsigned char* b, unsigned short n) { return content.getKey(i, b, n); });
        const Bytes value =
            probeCopy([&](unsigned char* b, unsigned short n) { return content.getValue(i, b, n); });
        FUZZ_CHECK(content.getKey(i, nullptr, 0) == 0 && content.getValue(i, nullptr, 0) == 0);
        FUZZ_CHECK(index <= count + 2 || (type == 0 && key.empty() && value.empty()));
        put(out, type);
        put(out, key);
        put(out, value);
    }
    unsigned char byte = 0;
    // The largest index an unsigned short holds must also lie past the end.
    FUZZ_CHECK(content.getValueType(65535) == 0 && content.getKey(65535, &byte, 1) == 0 &&
               content.getValue(65535, &byte, 1) == 0);
    return out;
}

Bytes describeSignature(Signature& signature) {
    Bytes out;
    put(out, signature.getDate());
    put(out, describeCertificate(signature.getCertificate()));
    put(out, describeContent(signature.getContent()));
    for (const bool allowTest : {false, true}) {
        // A signature's validity must be its certificate's validity at the signing date, with test
        // certificates allowed or not.
        FUZZ_CHECK(signature.isValid(allowTest) ==
                   signature.getCertificate().isValidAt(signature.getDate(), allowTest));
    }
    return out;
}

} // namespace tarvik_fuzz
