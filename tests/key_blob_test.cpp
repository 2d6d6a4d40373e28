// Key blob checks, block lengths and RSA blocks with message recovery. Every
// exponentiation the tests expect is worked out independently with OpenSSL,
// and OpenSSL's PKCS #1 v1.5 type 01 operations check the blocks both ways.
#include "codec/internal.h"
#include "issuer.h"
#include "openssl_rsa.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>

using namespace tarvik_test;
using TarvikSDK::getBlockLength;
using TarvikSDK::isKeyBlob;
using TarvikSDK::signBlock;
using TarvikSDK::verifyBlock;

namespace {

using namespace tarvik_test::openssl;
using BnCtx = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;

Bn bn(const uint8_t* bytes, size_t n) { return Bn(BN_bin2bn(bytes, static_cast<int>(n), nullptr)); }

Bytes minimalBytes(const BIGNUM* v) {
    Bytes out(static_cast<size_t>(BN_num_bytes(v)));
    BN_bn2bin(v, out.data());
    return out;
}

// v as exactly k big-endian bytes; empty when it needs more.
Bytes fixedBytes(const BIGNUM* v, size_t k) {
    Bytes out(k);
    return BN_bn2binpad(v, out.data(), static_cast<int>(k)) < 0 ? Bytes{} : out;
}

// x^E mod N with the exponent and modulus of a key blob.
Bn power(const Bytes& x, const Bytes& blob) {
    const Bn base = bn(x.data(), x.size());
    Bn result(BN_new());
    const BnCtx ctx(BN_CTX_new());
    EXPECT_EQ(BN_mod_exp(result.get(), base.get(), blobExponent(blob).get(), blobModulus(blob).get(), ctx.get()), 1);
    return result;
}

// The PKCS #1 v1.5 type 01 block of k bytes around a message.
Bytes padded(size_t k, const Bytes& message) {
    Bytes b{0x00, 0x01};
    b.insert(b.end(), k - 3 - message.size(), 0xFF);
    b.push_back(0x00);
    b.insert(b.end(), message.begin(), message.end());
    return b;
}

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + 37 * i);
    }
    return b;
}

// One RSA key as the library's two blobs and as an OpenSSL key.
struct RsaKey {
    Bytes privateBlob;
    Bytes publicBlob;
    EvpKey openssl;
    unsigned short k = 0;
};

RsaKey makeKey(Bytes privateBlob, Bytes publicBlob) {
    RsaKey key;
    key.openssl = keyFromBlobs(publicBlob, &privateBlob);
    key.k = getBlockLength(publicBlob.data());
    key.privateBlob = std::move(privateBlob);
    key.publicBlob = std::move(publicBlob);
    return key;
}

// OpenSSL's PKCS #1 v1.5 private encryption of the raw message (type 01, no
// digest), and the public decryption that undoes it.
Bytes openSslSign(EVP_PKEY* key, const Bytes& message) { return signRaw(signContext(key).get(), message); }

Bytes openSslRecover(EVP_PKEY* key, const Bytes& block) {
    return openssl::recover(recoverContext(key).get(), block.data(), block.size());
}

// Message recovered by verifyBlock on a copy of `block`; empty on failure.
Bytes recover(const Bytes& publicBlob, Bytes block) {
    const unsigned short j = verifyBlock(publicBlob.data(), block.data(), static_cast<unsigned short>(block.size()));
    return Bytes(block.end() - j, block.end());
}

class RsaBlock : public ::testing::Test {
protected:
    // k = 256 with a 2048-bit modulus: every result fits the block. Root 3's
    // pair, so that no test process spends time making one.
    static const RsaKey& key2048() {
        static const RsaKey key = makeKey(rootPrivate(3), rootPublic(3));
        return key;
    }
    // A modulus of 8k + 1 bits, k = 128: about half of all results need one
    // byte more than the block has. OpenSSL sets the top two bits of each
    // prime, so N > 1.125 * 2^1024.
    static const RsaKey& key1025() {
        static const RsaKey key = [] {
            const EvpKey generated(EVP_RSA_gen(1025));
            BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
            EVP_PKEY_get_bn_param(generated.get(), OSSL_PKEY_PARAM_RSA_N, &n);
            EVP_PKEY_get_bn_param(generated.get(), OSSL_PKEY_PARAM_RSA_E, &e);
            EVP_PKEY_get_bn_param(generated.get(), OSSL_PKEY_PARAM_RSA_D, &d);
            const Bn nOwned(n), eOwned(e), dOwned(d);
            return makeKey(makeBlob(1, minimalBytes(n), minimalBytes(d)), makeBlob(0, minimalBytes(n), minimalBytes(e)));
        }();
        return key;
    }
};

} // namespace

TEST(KeyBlobCheck, TestsRunInOrderWithinTheSize) {
    Bytes modulus(256, 0xC3);
    modulus[0] = 0x80;
    const Bytes blob = makeBlob(0, modulus, {0x01, 0x00, 0x01}); // L = 32, M = 1: 267 bytes
    ASSERT_EQ(blob.size(), 267u);
    Bytes noExponent = blob;
    noExponent[258] = 0; // M = 0: only test 4 refuses this blob at size 259
    Bytes kind1 = blob, kind2 = blob;
    kind1[0] = 1;
    kind2[0] = 2;
    const Bytes largest = makeBlob(1, Bytes(2040, 0x11), Bytes(2040, 0x22));
    ASSERT_EQ(largest.size(), 4083u);
    struct Case {
        const char* name;
        Bytes blob;
        size_t size; // the buffer holds exactly this many bytes
        bool expected;
    } cases[] = {
        {"size 3", blob, 3, false},
        {"kind 2", kind2, 267, false},
        {"kind 2, any size", kind2, 4000, false},
        {"exact size", blob, 267, true},
        {"kind 1", kind1, 267, true},
        {"trailing bytes ignored", blob, 300, true},
        {"one byte short", blob, 266, false},
        {"size 8L + 3 fails before M is used", noExponent, 259, false},
        {"M outside the size is never read", blob, 258, false},
        {"L = 0 with its exponent", {0x00, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, 11, true},
        {"L = 0, exponent one byte short", {0x00, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, 10, false},
        {"L = 0, M = 0", {0x00, 0x00, 0x00, 0xEE}, 4, true},
        {"L = M = 255", largest, 4083, true},
        {"L = M = 255, one byte short", largest, 4082, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.blob;
        buffer.resize(c.size);
        EXPECT_EQ(isKeyBlob(buffer.data(), static_cast<unsigned short>(c.size)), c.expected);
    }
    EXPECT_FALSE(isKeyBlob(nullptr, 300));
}

TEST(BlockLength, FollowsTheModulusValueAlone) {
    Bytes bits2048(256, 0x5A);
    bits2048[0] = 0x80;
    Bytes bits2047 = bits2048;
    bits2047[0] = 0x7F;
    Bytes bits2040 = bits2048;
    bits2040[0] = 0x00;
    bits2040[1] = 0x80;
    struct Case {
        const char* name;
        uint8_t kind;
        Bytes modulus;
        unsigned units;
        unsigned short expected;
    } cases[] = {
        {"2048 bits, L = 32", 0, bits2048, 32, 256},
        {"2048 bits, L = 33", 0, bits2048, 33, 256},
        {"2048 bits, kind 1", 1, bits2048, 32, 256},
        {"2047 bits", 0, bits2047, 32, 255},
        {"2040 bits", 0, bits2040, 32, 255},
        {"modulus 256", 0, {0x01, 0x00}, 1, 1},
        {"modulus 255", 0, {0xFF}, 1, 1},
        {"modulus 127", 0, {0x7F}, 1, 0},
        {"modulus 0", 0, Bytes(8, 0), 1, 0},
        {"L = 0", 0, {}, 0, 0},
        {"kind 2", 2, bits2048, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes blob{c.kind, static_cast<uint8_t>(c.units)};
        blob.insert(blob.end(), 8 * size_t{c.units} - c.modulus.size(), 0);
        blob.insert(blob.end(), c.modulus.begin(), c.modulus.end());
        blob.insert(blob.end(), {1, 0, 0, 0, 0, 0, 0, 0, 3});
        EXPECT_EQ(getBlockLength(blob.data()), c.expected);
    }
    EXPECT_EQ(getBlockLength(nullptr), 0);
}

TEST_F(RsaBlock, SignBlockWritesThePaddedBlockRaisedToD) {
    const RsaKey& key = key2048();
    ASSERT_EQ(key.k, 256);
    for (size_t m : {size_t{0}, size_t{1}, size_t{100}, size_t{245}}) {
        SCOPED_TRACE("message of " + std::to_string(m) + " bytes");
        const Bytes message = pattern(m, 7);
        Bytes block(key.k);
        ASSERT_EQ(signBlock(key.privateBlob.data(), message.data(), static_cast<unsigned short>(m), block.data()),
                  key.k);
        EXPECT_EQ(block, fixedBytes(power(padded(key.k, message), key.privateBlob).get(), key.k));
        // The public exponent gives the padding back: 245 bytes leave exactly 8 bytes FF.
        EXPECT_EQ(fixedBytes(power(block, key.publicBlob).get(), key.k), padded(key.k, message));
        Bytes again(key.k);
        signBlock(key.privateBlob.data(), message.data(), static_cast<unsigned short>(m), again.data());
        EXPECT_EQ(again, block);
    }
}

TEST_F(RsaBlock, SignBlockRefusesWithoutTouchingTheBlock) {
    const RsaKey& key = key2048();
    Bytes k10Modulus(10, 0x99);
    k10Modulus[0] = 0x80;
    const Bytes k10 = makeBlob(1, k10Modulus, {0x03});
    Bytes kind2 = key.privateBlob;
    kind2[0] = 2;
    struct Case {
        const char* name;
        Bytes blob;
        size_t messageLength;
    } cases[] = {
        {"k = 256, 246 bytes", key.privateBlob, 246},
        {"k = 256, 1000 bytes", key.privateBlob, 1000},
        {"k = 10, 1 byte", k10, 1},
        {"k = 0", makeBlob(1, {0x7F}, {0x03}), 0},
        {"kind 2", kind2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes message = pattern(c.messageLength, 1);
        Bytes block(512, 0xA5);
        EXPECT_EQ(signBlock(c.blob.data(), message.data(), static_cast<unsigned short>(c.messageLength),
                            block.data()),
                  0);
        EXPECT_EQ(block, Bytes(512, 0xA5));
    }
}

TEST_F(RsaBlock, VerifyBlockChecksEveryByteOfThePadding) {
    const RsaKey& key = key2048();
    const size_t k = key.k;
    const auto withByte = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    const Bytes m245 = pattern(245, 3);
        const Bytes allFF = withByte(Bytes(k, 0xFF), 0, 0x00);
    struct Case {
        const char* name;
        Bytes paddedBlock;
        size_t expected;
    } cases[] = {
        {"8 bytes FF", padded(k, m245), 245},
        {"9 bytes FF", padded(k, pattern(244, 3)), 244},
        {"1-byte message", padded(k, {0x42}), 1},
        {"7 bytes FF", padded(k, pattern(246, 3)), 0},
        {"only FF after 00 01", withByte(allFF, 1, 0x01), 0},
        {"separator is the last byte", padded(k, {}), 0},
        {"01 after the padding", withByte(padded(k, m245), 10, 0x01), 0},
        {"non-FF inside the padding", withByte(padded(k, pattern(200, 3)), 20, 0xAB), 0},
        {"byte 1 is 02", withByte(padded(k, m245), 1, 0x02), 0},
        {"byte 0 is 01", withByte(padded(k, m245), 0, 0x01), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes block = fixedBytes(power(c.paddedBlock, key.privateBlob).get(), k);
        const Bytes message = recover(key.publicBlob, block);
        EXPECT_EQ(message.size(), c.expected);
        if (c.expected != 0) {
            EXPECT_TRUE(std::equal(message.begin(), message.end(), c.paddedBlock.end() - c.expected));
        }
    }
}

TEST_F(RsaBlock, VerifyBlockRefusesAWrongLengthWithoutWriting) {
    const RsaKey& key = key2048();
    const Bytes message = pattern(50, 9);
    Bytes block(key.k + 1);
    ASSERT_EQ(signBlock(key.privateBlob.data(), message.data(), 50, block.data()), key.k);
    const Bytes before = block;
    for (unsigned short length : {static_cast<unsigned short>(key.k - 1), static_cast<unsigned short>(key.k + 1)}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(verifyBlock(key.publicBlob.data(), block.data(), length), 0);
        EXPECT_EQ(block, before);
    }
    Bytes kind2 = key.publicBlob;
    kind2[0] = 2;
    EXPECT_EQ(verifyBlock(kind2.data(), block.data(), key.k), 0);
    EXPECT_EQ(verifyBlock(makeBlob(0, {0x7F}, {0x03}).data(), block.data(), 0), 0); // k = 0
}

TEST_F(RsaBlock, APublicBlobSignsNothingThatVerifies) {
    const RsaKey& key = key2048();
    const Bytes message = pattern(20, 5);
    Bytes block(key.k);
    ASSERT_EQ(signBlock(key.publicBlob.data(), message.data(), 20, block.data()), key.k);
    EXPECT_EQ(recover(key.publicBlob, block), Bytes{});
}

TEST_F(RsaBlock, OpenSslRecoversWhatSignBlockMade) {
    const RsaKey& key = key2048();
    ASSERT_TRUE(key.openssl);
    for (size_t m : {size_t{1}, size_t{37}, size_t{245}}) {
        SCOPED_TRACE(m);
        const Bytes message = pattern(m, 11);
        Bytes block(key.k);
        ASSERT_EQ(signBlock(key.privateBlob.data(), message.data(), static_cast<unsigned short>(m), block.data()),
                  key.k);
        EXPECT_EQ(openSslRecover(key.openssl.get(), block), message);
        // Type 01 padding has no random bytes, so both make the same block.
        EXPECT_EQ(openSslSign(key.openssl.get(), message), block);
    }
}

TEST_F(RsaBlock, VerifyBlockRecoversWhatOpenSslMade) {
    const RsaKey& key = key2048();
    ASSERT_TRUE(key.openssl);
    for (size_t m : {size_t{1}, size_t{37}, size_t{245}}) {
        SCOPED_TRACE(m);
        const Bytes message = pattern(m, 13);
        const Bytes block = openSslSign(key.openssl.get(), message);
        ASSERT_EQ(block.size(), key.k);
        EXPECT_EQ(recover(key.publicBlob, block), message);
    }
}

// With a modulus of 8k + 1 bits, s = B^d mod N may need k + 1 bytes. Such a
// block cannot be written, so signBlock fails rather than keep its low k
// bytes (which would never verify).
TEST_F(RsaBlock, SignBlockFailsWhenTheResultDoesNotFitTheBlock) {
    const RsaKey& key = key1025();
    ASSERT_EQ(BN_num_bits(blobModulus(key.publicBlob).get()), 1025);
    ASSERT_EQ(key.k, 128);
    int fitting = 0, overflowing = 0;
    for (unsigned i = 0; i < 400 && (fitting < 2 || overflowing < 2); ++i) {
        SCOPED_TRACE(i);
        const Bytes message = pattern(20, static_cast<uint8_t>(i));
        const Bytes expected = fixedBytes(power(padded(key.k, message), key.privateBlob).get(), key.k);
        Bytes block(key.k);
        const unsigned short result = signBlock(key.privateBlob.data(), message.data(), 20, block.data());
        if (expected.empty()) {
            ++overflowing;
            EXPECT_EQ(result, 0);
        } else {
            ++fitting;
            EXPECT_EQ(result, key.k);
            EXPECT_EQ(block, expected);
            EXPECT_EQ(recover(key.publicBlob, block), message);
        }
    }
    EXPECT_GE(fitting, 2);
    EXPECT_GE(overflowing, 2);
}

// A block whose public result is 2^(8k) + P, P a valid padded block: only
// the low k bytes look padded, so the block must not verify.
TEST_F(RsaBlock, VerifyBlockFailsWhenTheResultDoesNotFitTheBlock) {
    const RsaKey& key = key1025();
    const Bn n = blobModulus(key.publicBlob);
    bool found = false;
    for (unsigned i = 0; i < 64 && !found; ++i) {
        Bytes oversized{0x01};
        const Bytes low = padded(key.k, pattern(16, static_cast<uint8_t>(i)));
        oversized.insert(oversized.end(), low.begin(), low.end());
        ASSERT_LT(BN_cmp(bn(oversized.data(), oversized.size()).get(), n.get()), 0);
        const Bytes block = fixedBytes(power(oversized, key.privateBlob).get(), key.k);
        if (block.empty()) {
            continue; // this input needs k + 1 bytes itself; try another
        }
        found = true;
        ASSERT_EQ(minimalBytes(power(block, key.publicBlob).get()), oversized);
        EXPECT_EQ(recover(key.publicBlob, block), Bytes{});
    }
    EXPECT_TRUE(found);
}
