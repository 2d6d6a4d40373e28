// The read-only views of a decoded certificate: field getters, byte copies
// that stop at the caller's size, key size, property walks, the validity
// window and the private key match.
#include "codec/internal.h"
#include "issuer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarvik_test;
using TarvikSDK::Certificate;

namespace {

using CertificatePtr = std::unique_ptr<Certificate>;

// A certificate over `holderKey` (by default the smallest one) under a root
// that can sign its body.
CertificatePtr certificate(CertificateFields f) {
    if (f.holderKey.empty()) {
        f.holderKey = makeBlob(0, {0x80, 1, 2, 3, 4, 5, 6, 7}, {0x03});
    }
    Bytes block = issue(f, f.holderKey.size() > 200 ? 0 : 3);
    return CertificatePtr(Certificate::decode(block.data(), static_cast<unsigned short>(block.size())));
}

CertificatePtr withType(uint8_t type) {
    CertificateFields f;
    f.type = type;
    return certificate(f);
}

CertificatePtr withWindow(uint64_t issueDate, uint32_t validity, uint8_t type = 0x01) {
    CertificateFields f;
    f.type = type;
    f.issueDate = issueDate;
    f.validity = validity;
    return certificate(f);
}

CertificatePtr withHolder(Bytes holderKey) {
    CertificateFields f;
    f.holderKey = std::move(holderKey);
    return certificate(f);
}

Bytes modulusOf(const Bytes& blob) { return Bytes(blob.begin() + 2, blob.begin() + 2 + 8 * blob[1]); }

Bytes exponentOf(const Bytes& blob) { return Bytes(blob.begin() + 3 + 8 * blob[1], blob.end()); }

} // namespace

TEST(CertificateAccessors, TypeByteSplitsIntoTypeAndTestFlag) {
    struct Case {
        uint8_t stored;
        unsigned char type;
        bool test;
    } cases[] = {{0x85, 5, true}, {0x05, 5, false}, {0x80, 0, true}, {0x7F, 127, false}, {0xFF, 127, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.stored});
        const CertificatePtr cert = withType(c.stored);
        ASSERT_TRUE(cert);
        EXPECT_EQ(cert->getType(), c.type);
        EXPECT_EQ(cert->isTest(), c.test);
    }
}

TEST(CertificateAccessors, ByteCopiesStopAtTheBufferSize) {
    CertificateFields f;
    f.uid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const CertificatePtr cert = certificate(f);
    ASSERT_TRUE(cert);
    const Bytes key = makeBlob(0, {0x80, 1, 2, 3, 4, 5, 6, 7}, {0x03});
    using Copy = unsigned short (Certificate::*)(unsigned char*, unsigned short) const;
    struct Case {
        const char* name;
        Copy copy;
        const Bytes& stored;
    } cases[] = {{"uid", &Certificate::getUid, f.uid}, {"key", &Certificate::getKey, key}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.stored.size();
        for (size_t size : {size_t{0}, size_t{1}, n - 1, n, n + 5}) {
            SCOPED_TRACE(size);
            Bytes buffer(n + 8, 0xEE);
            const unsigned short written = ((*cert).*c.copy)(buffer.data(), static_cast<unsigned short>(size));
            const size_t expected = std::min(size, n);
            EXPECT_EQ(written, expected);
            Bytes wanted(c.stored.begin(), c.stored.begin() + static_cast<std::ptrdiff_t>(expected));
            wanted.resize(n + 8, 0xEE);
            EXPECT_EQ(buffer, wanted);
        }
        EXPECT_EQ(((*cert).*c.copy)(nullptr, 100), 0);
    }
}

TEST(CertificateAccessors, KeySizeIsTheModulusBitCountRoundedDownTo8) {
    Bytes bits2047(256, 0x3C);
    bits2047[0] = 0x7F;
    const Bytes holder = rootPublic(3);
    struct Case {
        const char* name;
        Bytes holderKey;
        unsigned short bits;
    } cases[] = {
        {"2048 bits", holder, 2048},
        {"2047 bits", makeBlob(0, bits2047, {0x03}), 2040},
        {"2048 bits with a leading unit of zeros", makeBlob(0, modulusOf(holder), {0x03}, 33), 2048},
        {"64 bits", makeBlob(0, {0x80, 0, 0, 0, 0, 0, 0, 1}, {0x03}), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CertificatePtr cert = withHolder(c.holderKey);
        ASSERT_TRUE(cert);
        EXPECT_EQ(cert->getKeySize(), c.bits);
    }
}

TEST(CertificateAccessors, PropertyWalksVisitRecordsInOrder) {
    CertificateFields f;
    f.properties = {0x01, 0x02, 'a', 'b', 0x02, 0x03, 'c', 'd', 'e', 0x01, 0x02, 'z', 'z'};
    const CertificatePtr cert = certificate(f);
    const CertificatePtr bare = certificate(CertificateFields{});
    ASSERT_TRUE(cert && bare);

    struct NameCase {
        unsigned short size;
        Bytes written;
    } names[] = {{0, {}}, {1, {1}}, {2, {1, 2}}, {3, {1, 2, 1}}, {8, {1, 2, 1}}};
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.size);
        Bytes buffer(10, 0xEE);
        EXPECT_EQ(cert->getPropertyName(buffer.data(), c.size), c.written.size());
        Bytes wanted = c.written;
        wanted.resize(10, 0xEE);
        EXPECT_EQ(buffer, wanted);
    }
    struct PropertyCase {
        unsigned char id;
        unsigned short size;
        Bytes written;
    } properties[] = {{1, 16, {'a', 'b'}}, {2, 16, {'c', 'd', 'e'}}, {2, 2, {'c', 'd'}}, {1, 0, {}}, {9, 16, {}}};
    for (const PropertyCase& c : properties) {
        SCOPED_TRACE(testing::Message() << "id " << int{c.id} << ", size " << c.size);
        Bytes buffer(16, 0xEE);
        EXPECT_EQ(cert->getProperty(c.id, buffer.data(), c.size), c.written.size());
        Bytes wanted = c.written;
        wanted.resize(16, 0xEE);
        EXPECT_EQ(buffer, wanted);
    }
    unsigned char buffer[16];
    EXPECT_EQ(cert->getPropertyName(nullptr, 16), 0);
    EXPECT_EQ(cert->getProperty(1, nullptr, 16), 0);
    EXPECT_EQ(bare->getPropertyName(buffer, 16), 0);
    EXPECT_EQ(bare->getProperty(1, buffer, 16), 0);
}

TEST(CertificateAccessors, ValidStrictlyInsideTheWindow) {
    const uint64_t d = 1700000000;
    const uint64_t late = (uint64_t{1} << 40) - 1; // the latest issue date a block can carry
    const CertificatePtr day = withWindow(d, 86400);
    const CertificatePtr none = withWindow(d, 0);
    const CertificatePtr one = withWindow(d, 1);
    const CertificatePtr two = withWindow(d, 2);
    const CertificatePtr test = withWindow(d, 86400, 0x81);
    const CertificatePtr widest = withWindow(late, 0xFFFFFFFF);
    ASSERT_TRUE(day && none && one && two && test && widest);
    struct Case {
        const char* name;
        const Certificate& cert;
        uint64_t date;
        bool expected;
    } cases[] = {
        {"a second before issue", *day, d - 1, false},
        {"at issue", *day, d, false},
        {"a second after issue", *day, d + 1, true},
        {"a second before the end", *day, d + 86399, true},
        {"at the end", *day, d + 86400, false},
        {"a second after the end", *day, d + 86401, false},
        {"validity 0, at issue", *none, d, false},
        {"validity 0, after issue", *none, d + 1, false},
        {"validity 1", *one, d + 1, false},
        {"validity 2", *two, d + 1, true},
        {"validity 2, at the end", *two, d + 2, false},
        {"end past 2^40, inside", *widest, late + 0xFFFFFFFE, true},
        {"end past 2^40, at the end", *widest, late + 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cert.isValidAt(c.date, false), c.expected);
        EXPECT_EQ(c.cert.isValidAt(c.date, true), c.expected);
    }
    EXPECT_FALSE(test->isValidAt(d + 1, false));
    EXPECT_TRUE(test->isValidAt(d + 1, true));
    EXPECT_FALSE(test->isValidAt(d + 86400, true));
}

TEST(CertificateAccessors, PrivateMatchComparesTheModulusField) {
    // Any 2048-bit pair whose private half the tests hold will do: root 3's.
    const struct {
        Bytes publicBlob, privateBlob;
    } holder{rootPublic(3), rootPrivate(3)};
    const CertificatePtr cert = withHolder(holder.publicBlob);
    ASSERT_TRUE(cert);
    Bytes fromCertificate(holder.publicBlob.size());
    ASSERT_EQ(cert->getKey(fromCertificate.data(), static_cast<unsigned short>(fromCertificate.size())),
              fromCertificate.size());
    Bytes trailing = holder.privateBlob;
    trailing.insert(trailing.end(), 5, 0x77);
    Bytes otherModulusByte = holder.privateBlob;
    otherModulusByte[2 + 255] ^= 0x02;
    Bytes kind2 = holder.privateBlob;
    kind2[0] = 2;
    struct Case {
        const char* name;
        Bytes blob;
        size_t length;
        bool expected;
    } cases[] = {
        {"the certificate's own key", fromCertificate, fromCertificate.size(), true},
        {"the private blob", holder.privateBlob, holder.privateBlob.size(), true},
        {"one byte short", holder.privateBlob, holder.privateBlob.size() - 1, false},
        {"trailing bytes", trailing, trailing.size(), true},
        {"another key", rootPrivate(2), rootPrivate(2).size(), false},
        {"last modulus byte differs", otherModulusByte, otherModulusByte.size(), false},
        {"same modulus, one more unit",
         makeBlob(1, modulusOf(holder.privateBlob), exponentOf(holder.privateBlob), 33),
         holder.privateBlob.size() + 8, false},
        {"kind 2", kind2, kind2.size(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.blob;
        buffer.resize(c.length);
        EXPECT_EQ(cert->isPrivateMatch(buffer.data(), static_cast<unsigned short>(c.length)), c.expected);
    }
    EXPECT_FALSE(cert->isPrivateMatch(nullptr, 300));
}

// Fields left empty (as when a copy could not be allocated) read as absent.
TEST(CertificateAccessors, EmptyFieldsGiveNothing) {
    const CertificatePtr empty(TarvikSDK::Internals::newCertificate());
    Bytes buffer(16, 0xEE);
    Bytes key = rootPrivate(3);
    EXPECT_EQ(empty->getUid(buffer.data(), 16), 0);
    EXPECT_EQ(empty->getKey(buffer.data(), 16), 0);
    EXPECT_EQ(empty->getKeySize(), 0);
    EXPECT_EQ(empty->getPropertyName(buffer.data(), 16), 0);
    EXPECT_EQ(empty->getProperty(0, buffer.data(), 16), 0);
    EXPECT_FALSE(empty->isPrivateMatch(key.data(), static_cast<unsigned short>(key.size())));
    EXPECT_EQ(buffer, Bytes(16, 0xEE));
}
