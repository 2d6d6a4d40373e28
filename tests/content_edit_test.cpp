// The content builder: the bytes each put writes, the room of its 1024-byte
// buffer, refusals that leave it unchanged, and the free space the holder's
// key leaves for records.
#include "codec/internal.h"
#include "issuer.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarvik_test;
using TarvikSDK::Internals;
using TarvikSDK::Signature;

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes recordsOf(const Signature::ContentEdit& e) {
    const unsigned char* r = Internals::records(e);
    return Bytes(r, r + Internals::recordLength(e));
}

bool put(Signature::ContentEdit& e, const Bytes& key, const Bytes& value) {
    return e.put(key.data(), static_cast<unsigned short>(key.size()), value.data(),
                 static_cast<unsigned short>(value.size()));
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) {
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

} // namespace

TEST(ContentEdit, PutWritesOneRecord) {
    const Bytes abc{0x41, 0x42, 0x43};
    const Bytes key127(127, 'k');
    struct Case {
        const char* name;
        Bytes key;
        Bytes value;
        Bytes record; // empty: put refuses it
    } cases[] = {
        {"key code", text("id"), abc, {0x81, 0x03, 0x00, 0x41, 0x42, 0x43}},
        {"name with a capital", text("Id"), abc, {0x02, 0x49, 0x64, 0x03, 0x00, 0x41, 0x42, 0x43}},
        {"name in capitals", text("ID"), {}, {0x02, 0x49, 0x44, 0x00, 0x00}},
        {"name with a trailing space", text("id "), {}, {0x03, 0x69, 0x64, 0x20, 0x00, 0x00}},
        {"name with a trailing NUL", {0x69, 0x64, 0x00}, {}, {0x03, 0x69, 0x64, 0x00, 0x00, 0x00}},
        {"two-word name", text("first name"), {0x41, 0x6E, 0x6E}, {0x84, 0x03, 0x00, 0x41, 0x6E, 0x6E}},
        {"empty key and value", {}, {}, {0x00, 0x00, 0x00}},
        {"127-byte key", key127, {0x01}, concat({{0x7F}, key127, {0x01, 0x00, 0x01}})},
        {"127-byte key, 894-byte value", key127, Bytes(894, 0x22), concat({{0x7F}, key127, {0x7E, 0x03},
                                                                          Bytes(894, 0x22)})},
        {"127-byte key, 895-byte value", key127, Bytes(895, 0x22), {}},
        {"key code, 1021-byte value", text("hash"), Bytes(1021, 0x33), concat({{0x87, 0xFD, 0x03}, Bytes(1021, 0x33)})},
        {"empty key, 1021-byte value", {}, Bytes(1021, 0x33), concat({{0x00, 0xFD, 0x03}, Bytes(1021, 0x33)})},
        {"key code, 1022-byte value", text("hash"), Bytes(1022, 0x33), {}},
        {"key code, 65535-byte value", text("id"), Bytes(65535, 0x44), {}},
        {"empty key, 65535-byte value", {}, Bytes(65535, 0x44), {}},
        // A key is stored whole or not at all: a cut key would sign another record.
        {"128-byte key", Bytes(128, 'k'), {}, {}},
        {"200-byte key, 821-byte value", Bytes(200, 'k'), Bytes(821, 0x55), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signature::ContentEdit builder(nullptr, 0);
        EXPECT_EQ(put(builder, c.key, c.value), !c.record.empty());
        EXPECT_EQ(recordsOf(builder), c.record);
    }
    EXPECT_TRUE(Signature::ContentEdit(nullptr, 0).put(nullptr, 0, nullptr, 0));
}

TEST(ContentEdit, EveryPredefinedNameBecomesItsKeyCode) {
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE(TarvikSDK::types[i]);
        Signature::ContentEdit builder(nullptr, 0);
        ASSERT_TRUE(put(builder, text(TarvikSDK::types[i]), {0x01}));
        EXPECT_EQ(recordsOf(builder), Bytes({static_cast<uint8_t>(0x81 + i), 0x01, 0x00, 0x01}));
    }
}

TEST(ContentEdit, RecordsFollowInOrderUntilTheBufferIsFull) {
    Signature::ContentEdit builder(nullptr, 0);
    ASSERT_TRUE(put(builder, text("id"), {0x01}));
    ASSERT_TRUE(put(builder, text("id"), {0x02}));
    const Bytes two{0x81, 0x01, 0x00, 0x01, 0x81, 0x01, 0x00, 0x02};
    EXPECT_EQ(recordsOf(builder), two);

    // Refusals leave the records as they were.
    EXPECT_FALSE(put(builder, Bytes(128, 'k'), {}));
    EXPECT_FALSE(put(builder, text("id"), Bytes(1014, 0)));
    EXPECT_EQ(recordsOf(builder), two);

    ASSERT_TRUE(put(builder, text("id"), Bytes(1013, 0x77))); // 8 + 3 + 1013 = 1024
    EXPECT_EQ(Internals::recordLength(builder), 1024);
    EXPECT_FALSE(put(builder, {}, {}));
    EXPECT_EQ(Internals::recordLength(builder), 1024);
}

TEST(ContentEdit, CopyWritesAtMostTheOutputSize) {
    Signature::ContentEdit builder(nullptr, 0);
    Bytes out(16, 0xEE);
    EXPECT_EQ(Internals::copy(builder, out.data(), 16), 0);
    EXPECT_EQ(out, Bytes(16, 0xEE));
    ASSERT_TRUE(put(builder, text("id"), {0x41, 0x42, 0x43}));
    const Bytes record{0x81, 0x03, 0x00, 0x41, 0x42, 0x43};
    for (unsigned short size : {0, 4, 6, 16}) {
        SCOPED_TRACE(size);
        Bytes buffer(16, 0xEE);
        const size_t n = std::min<size_t>(size, 6);
        EXPECT_EQ(Internals::copy(builder, buffer.data(), size), n);
        Bytes wanted(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
        wanted.resize(16, 0xEE);
        EXPECT_EQ(buffer, wanted);
    }
}

TEST(ContentEdit, KeepsItsOwnCopyOfTheCertificate) {
    Bytes block{1, 2, 3, 4, 5};
    const Signature::ContentEdit builder(block.data(), 5);
    block[0] = 9;
    ASSERT_EQ(Internals::certificateLengthOf(builder), 5);
    EXPECT_EQ(Bytes(Internals::certificateOf(builder), Internals::certificateOf(builder) + 5),
              Bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(Internals::certificateOf(Signature::ContentEdit(nullptr, 0)), nullptr);
}

// Free space is k - 11 - 5 - records: the block holds k - 11 message bytes
// and the signing date takes 5 of them.
TEST(ContentEdit, FreeSpaceFollowsTheHolderKey) {
    const auto certificateFor = [](Bytes holderKey) {
        CertificateFields f;
        f.holderKey = std::move(holderKey);
        return issue(f, 0);
    };
    const auto modulus = [](size_t bytes) {
        Bytes m(bytes, 0x5A);
        m[0] = 0x80;
        return m;
    };
    Bytes bits2047 = modulus(256);
    bits2047[0] = 0x7F;
    const Bytes good = certificateFor(rootPublic(3));
    Bytes damaged = good;
    damaged[200] ^= 0x01;
    struct Case {
        const char* name;
        Bytes block;
        int empty; // free space of an empty builder
    } cases[] = {
        {"2048 bits", good, 240},
        {"2047 bits", certificateFor(makeBlob(0, bits2047, {0x03})), 239},
        {"96 bits", certificateFor(makeBlob(0, modulus(12), {0x03})), -4},
        {"88 bits", certificateFor(makeBlob(0, modulus(11), {0x03})), 0},
        {"does not verify", damaged, 0},
        {"no certificate", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signature::ContentEdit builder(c.block.data(), static_cast<unsigned short>(c.block.size()));
        EXPECT_EQ(builder.getFreeSpace(), c.empty);
        ASSERT_TRUE(put(builder, text("id"), {0x41, 0x42, 0x43}));
        const int afterRecord = c.empty > 0 || c.empty < 0 ? c.empty - 6 : 0;
        EXPECT_EQ(builder.getFreeSpace(), afterRecord);
        EXPECT_EQ(builder.getFreeSpace(), afterRecord);
        EXPECT_EQ(recordsOf(builder), Bytes({0x81, 0x03, 0x00, 0x41, 0x42, 0x43}));
    }
    Signature::ContentEdit overfull(good.data(), static_cast<unsigned short>(good.size()));
    ASSERT_TRUE(put(overfull, text("hash"), Bytes(300, 0x01)));
    EXPECT_EQ(overfull.getFreeSpace(), 240 - 303);
}
