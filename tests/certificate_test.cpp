// Certificate blocks: verification against the built-in roots, the ordered
// checks of the body, the property area parse and deep copies.
#include "codec/internal.h"
#include "issuer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace tarvik_test;
using TarvikSDK::Certificate;
using TarvikSDK::Internals;

namespace {

using CertificatePtr = std::unique_ptr<Certificate>;

CertificatePtr decode(Bytes block) {
    return CertificatePtr(Certificate::decode(block.data(), static_cast<unsigned short>(block.size())));
}

// The smallest holder key: L = 1, M = 1, 19 bytes.
Bytes smallHolderKey() { return makeBlob(0, {0x80, 1, 2, 3, 4, 5, 6, 7}, {0x01, 0x00, 0x01}); }

CertificateFields smallFields(Bytes properties = {}) {
    CertificateFields f;
    f.type = 0x02;
    f.countryCode = 0x0102;
    f.holderKey = smallHolderKey();
    f.issueDate = 1700000000;
    f.validity = 86400;
    f.properties = std::move(properties);
    return f;
}

Bytes keptProperties(const Certificate& c) {
    const unsigned char* p = Internals::propertiesOf(c);
    const unsigned short n = Internals::propertiesLengthOf(c);
    EXPECT_EQ(p == nullptr, n == 0);
    return p ? Bytes(p, p + n) : Bytes{};
}

Bytes uidOf(const Certificate& c) {
    Bytes b(256);
    b.resize(c.getUid(b.data(), 256));
    return b;
}

Bytes keyOf(const Certificate& c) {
    Bytes b(4096);
    b.resize(c.getKey(b.data(), 4096));
    return b;
}

void expectFields(const Certificate& c, uint32_t root, const CertificateFields& f) {
    EXPECT_EQ(Internals::rootIndexOf(c), root);
    EXPECT_EQ(c.getType(), f.type & 0x7F);
    EXPECT_EQ(c.isTest(), (f.type & 0x80) != 0);
    EXPECT_EQ(c.getCountryCode(), f.countryCode);
    EXPECT_EQ(uidOf(c), f.uid);
    EXPECT_EQ(keyOf(c), f.holderKey);
    EXPECT_EQ(c.getDate(), f.issueDate);
    EXPECT_EQ(c.getValidity(), f.validity);
    EXPECT_EQ(keptProperties(c), f.properties);
}

} // namespace

TEST(CertificateDecode, EachRootGivesEveryField) {
    CertificateFields f;
    f.type = 0x85;
    f.uid = {'h', 'o', 'l', 'd', 'e', 'r'};
    Bytes modulus(128, 0x6B);
    modulus[0] = 0xC1;
    f.holderKey = makeBlob(0, modulus, {0x01, 0x00, 0x01}); // 1024 bits, 139 bytes
    f.issueDate = 0xABCDEF0123; // all 40 bits
    f.validity = 0xFEDCBA98;
    f.properties = {0x01, 0x03, 'a', 'b', 'c', 0x02, 0x02, 'x', 'y'};
    for (unsigned root = 0; root < 4; ++root) {
        SCOPED_TRACE("root " + std::to_string(root));
        f.countryCode = static_cast<uint16_t>(0x1234 + root);
        const CertificatePtr c = decode(issue(f, root));
        ASSERT_TRUE(c);
        expectFields(*c, root, f);
        EXPECT_EQ(c->getKeySize(), 1024);
    }
}

TEST(CertificateDecode, RefusesShortOrUnknownBlocks) {
    const Bytes good = issue(smallFields(), 3);
    ASSERT_EQ(good.size(), 260u);
    const auto withIndex = [&](uint32_t index) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) {
            b[static_cast<size_t>(i)] = static_cast<uint8_t>(index >> (8 * i));
        }
        return b;
    };
    Bytes zeroBlock = good;
    std::fill(zeroBlock.begin() + 4, zeroBlock.end(), 0);
    struct Case {
        const char* name;
        Bytes block;
    } cases[] = {
        {"empty", {}},
        {"3 bytes", Bytes(good.begin(), good.begin() + 3)},
        {"root index only", Bytes(good.begin(), good.begin() + 4)},
        {"n + 3 bytes", Bytes(good.begin(), good.end() - 1)},
        {"root index 4", withIndex(4)},
        {"root index 256 (00 01 00 00)", withIndex(256)},
        {"root index FFFFFFFF", withIndex(0xFFFFFFFF)},
        {"RSA block of zeros", zeroBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode(c.block));
    }
    EXPECT_EQ(Certificate::decode(nullptr, 260), nullptr);
    EXPECT_TRUE(decode(good));
}

TEST(CertificateDecode, RefusesEveryDamagedByteOfTheRsaBlock) {
    const Bytes good = issue(smallFields(), 3);
    for (size_t i = 4; i < good.size(); ++i) {
        Bytes damaged = good;
        damaged[i] ^= static_cast<uint8_t>(1u << (i % 8));
        EXPECT_FALSE(decode(damaged)) << "byte " << i;
    }
}

TEST(CertificateDecode, RefusesABlockNamingAnotherRoot) {
    const Bytes body = certificateBody(smallFields());
    for (unsigned signer = 0; signer < 4; ++signer) {
        const Bytes signed_ = issue(body, signer);
        ASSERT_FALSE(signed_.empty());
        for (uint8_t named = 0; named < 4; ++named) {
            SCOPED_TRACE("signed by " + std::to_string(signer) + ", naming " + std::to_string(named));
            Bytes block = signed_;
            block[0] = named;
            // Long enough for any root, so only the verification can refuse it.
            block.resize(std::max<size_t>(block.size(), 4 + 512), 0x5C);
            EXPECT_EQ(decode(block) != nullptr, signer == named);
        }
    }
}

TEST(CertificateDecode, ReadsExactlyRootIndexAndBlock) {
    const CertificateFields f = smallFields({0x07, 0x01, 0x41});
    Bytes block = issue(f, 3);
    ASSERT_EQ(block.size(), 260u); // n + 4 for the 2048-bit root
    const CertificatePtr exact = decode(block);
    ASSERT_TRUE(exact);
    expectFields(*exact, 3, f);
    block.insert(block.end(), 300, 0xEE);
    const CertificatePtr trailing = decode(block);
    ASSERT_TRUE(trailing);
    expectFields(*trailing, 3, f);
}

TEST(CertificateDecode, LeavesTheCallersBlockUnchanged) {
    const Bytes good = issue(smallFields({0x07, 0x01, 0x41}), 3);
    Bytes damaged = good;
    damaged[100] ^= 0x10;
    for (const Bytes& original : {good, damaged}) {
        Bytes block = original;
        const CertificatePtr result(Certificate::decode(block.data(), static_cast<unsigned short>(block.size())));
        EXPECT_EQ(block, original);
    }
}

// Bodies around the holder key and the fixed fields, each through the whole
// decode and through the body parser on a buffer of exactly the body's size,
// where a read past the body would show under the address sanitizer.
TEST(CertificateBody, ChecksTheFixedFieldsInOrder) {
    const Bytes key = smallHolderKey(); // K = 19
    const Bytes head{0x02, 0x34, 0x12, 0x03, 'u', 'i', 'd'}; // U = 3
    const auto body = [&](Bytes holder, size_t tail) {
        Bytes b = head;
        b.insert(b.end(), holder.begin(), holder.end());
        b.insert(b.end(), tail, 0x11);
        return b;
    };
    const auto withByte = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    // M would sit at body offset 6 + U + 8L = 249, beyond any body root 3 can sign.
    Bytes wideModulus{0x00, 30};
    wideModulus.insert(wideModulus.end(), 200, 0x44);
    struct Case {
        const char* name;
        Bytes body;
        bool decodes;
    } cases[] = {
        {"J = U + 13", body(Bytes(key.begin(), key.begin() + 9), 0), false},
        {"M would be the byte after the body", body(Bytes(key.begin(), key.begin() + 10), 0), false},
        {"M beyond the body", body(wideModulus, 0), false},
        {"holder kind 2", body(withByte(key, 0, 2), 9), false},
        {"holder kind 1", body(withByte(key, 0, 1), 9), true},
        {"L = 0", body({0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 1, 0, 1}, 9), false},
        {"M = 0", body(withByte(Bytes(key.begin(), key.begin() + 11), 10, 0), 9), false},
        {"J = U + K + 12", body(key, 8), false},
        {"J = U + K + 13", body(key, 9), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes block = issue(c.body, 3);
        ASSERT_FALSE(block.empty());
        const CertificatePtr decoded = decode(block);
        EXPECT_EQ(decoded != nullptr, c.decodes);
        if (decoded) {
            EXPECT_EQ(uidOf(*decoded), Bytes({'u', 'i', 'd'}));
            EXPECT_EQ(keptProperties(*decoded), Bytes{});
        }
        const std::unique_ptr<unsigned char[]> exact(new unsigned char[c.body.size()]);
        std::copy(c.body.begin(), c.body.end(), exact.get());
        EXPECT_EQ(CertificatePtr(Internals::parseCertificateBody(3, exact.get(), c.body.size())) != nullptr,
                  c.decodes);
    }
}

TEST(CertificateBody, KeepsTheRunOfWholePropertyRecords) {
    const Bytes r1{0x01, 0x02, 'A', 'B'};
    const Bytes r2{0x02, 0x03, 'C', 'D', 'E'};
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) {
            b.insert(b.end(), p.begin(), p.end());
        }
        return b;
    };
    struct Case {
        const char* name;
        Bytes area;
        size_t kept;
    } cases[] = {
        {"empty area", {}, 0},
        {"1 byte", {0x05}, 0},
        {"2 bytes", {0x05, 0x01}, 0},
        {"2 bytes, zero length", {0x05, 0x00}, 0},
        {"one 3-byte record", {0x05, 0x01, 0x41}, 3},
        {"zero-length first record", {0x07, 0x00, 0x41, 0x42}, 0},
        {"r1 r2 end exactly", cat({r1, r2}), 9},
        {"repeated id", cat({r1, r1}), 8},
        {"r1 r2, zero-length record, more", cat({r1, r2, {0x09, 0x00, 0x55, 0x66, 0x77}}), 9},
        {"r1 r2, 1 byte", cat({r1, r2, {0x09}}), 9},
        {"r1 r2, 2 bytes", cat({r1, r2, {0x09, 0x05}}), 9},
        {"r2 runs past the end", cat({r1, {0x02, 0x09, 'C', 'D'}}), 0},
        {"length 255 runs past the end", cat({r1, r2, {0x03, 0xFF, 0x00}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CertificatePtr decoded = decode(issue(smallFields(c.area), 3));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(keptProperties(*decoded), Bytes(c.area.begin(), c.area.begin() + static_cast<std::ptrdiff_t>(c.kept)));
    }
}

// A small holder key under a 4096-bit root leaves 469 bytes for properties;
// the certificate keeps them all, past the first 255.
TEST(CertificateBody, HoldsAPropertyAreaLongerThan255Bytes) {
    Bytes area;
    for (uint8_t id = 0; id < 46; ++id) {
        area.insert(area.end(), {id, 8});
        area.insert(area.end(), 8, static_cast<uint8_t>(0xA0 + id));
    }
    area.insert(area.end(), {46, 7, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(area.size(), 469u);
    const CertificatePtr decoded = decode(issue(smallFields(area), 0));
    ASSERT_TRUE(decoded);
    const Certificate copy(*decoded);
    for (const Certificate* c : {static_cast<const Certificate*>(decoded.get()), &copy}) {
        EXPECT_EQ(keptProperties(*c), area);
        Bytes ids(64);
        ASSERT_EQ(c->getPropertyName(ids.data(), 64), 47);
        for (uint8_t id = 0; id < 47; ++id) {
            SCOPED_TRACE(int{id});
            EXPECT_EQ(ids[id], id);
            Bytes data(16);
            data.resize(c->getProperty(id, data.data(), 16));
            const Bytes expected = id < 46 ? Bytes(8, static_cast<uint8_t>(0xA0 + id)) : Bytes{1, 2, 3, 4, 5, 6, 7};
            EXPECT_EQ(data, expected);
        }
    }
}

TEST(CertificateCopy, IsDeepAndOutlivesItsSource) {
    CertificateFields f = smallFields({0x01, 0x02, 'p', 'q'});
    f.uid = {9, 8, 7};
    CertificatePtr source = decode(issue(f, 3));
    ASSERT_TRUE(source);
    const Certificate copy(*source);
    EXPECT_NE(Internals::propertiesOf(copy), Internals::propertiesOf(*source));
    source.reset();
    expectFields(copy, 3, f);

    const CertificatePtr bare = decode(issue(smallFields(), 3));
    ASSERT_TRUE(bare);
    const Certificate bareCopy(*bare);
    expectFields(bareCopy, 3, smallFields());
    EXPECT_EQ(Internals::propertiesOf(bareCopy), nullptr);
    EXPECT_EQ(uidOf(bareCopy), Bytes{});
}
