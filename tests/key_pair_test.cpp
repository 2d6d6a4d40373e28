// Key-pair generation: refused sizes, the blob layout for small, odd and
// usual sizes, the largest sizes through the blob writer on a made-up
// modulus, and (x^e)^d mod n = x for the generated pairs, checked with
// OpenSSL's big numbers (or exhaustively, for the tiny moduli).
#include "codec/internal.h"
#include "issuer.h"
#include "keygen/key_pair.h"
#include "openssl_rsa.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace tarvik_test;
using TarvikSDK::KeyPair;
using openssl::Bn;

using Pair = std::unique_ptr<KeyPair>;

const Bytes kPublicExponentField = {0, 0, 0, 0, 0, 1, 0, 1};

// generate is null only by chance for these sizes (65537 dividing p - 1).
Pair generate(unsigned short bits) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (Pair p{KeyPair::generate(bits)}) {
            return p;
        }
    }
    return nullptr;
}

uint64_t powMod(uint64_t x, uint64_t e, uint64_t n) {
    uint64_t r = 1 % n;
    for (x %= n; e != 0; e >>= 1, x = x * x % n) {
        if (e & 1) {
            r = r * x % n;
        }
    }
    return r;
}

uint64_t toU64(const BIGNUM* v) { return BN_get_word(v); }

bool isPrime(uint64_t v) {
    for (uint64_t f = 2; f * f <= v; ++f) {
        if (v % f == 0) {
            return false;
        }
    }
    return v >= 2;
}

// Both blobs of a pair: kinds, lengths, the shared modulus field, the
// public exponent, and the key blob check with their own sizes.
void expectWellFormed(KeyPair& pair, unsigned short bits) {
    const Bytes priv = blobBytes(pair.getPrivate());
    const Bytes pub = blobBytes(pair.getPublic());
    ASSERT_NE(pair.getPrivate(), pair.getPublic());
    const size_t l = (bits + 63u) / 64u;
    EXPECT_EQ(priv[0], 1);
    EXPECT_EQ(pub[0], 0);
    ASSERT_EQ(priv[1], l);
    ASSERT_EQ(pub[1], l);
    ASSERT_EQ(pub.size(), 11 + 8 * l);
    EXPECT_EQ(Bytes(priv.begin() + 2, priv.begin() + 2 + static_cast<long>(8 * l)),
              Bytes(pub.begin() + 2, pub.begin() + 2 + static_cast<long>(8 * l)));
    EXPECT_EQ(pub[2 + 8 * l], 1);
    EXPECT_EQ(Bytes(pub.end() - 8, pub.end()), kPublicExponentField);
    EXPECT_TRUE(TarvikSDK::isKeyBlob(priv.data(), static_cast<unsigned short>(priv.size())));
    EXPECT_TRUE(TarvikSDK::isKeyBlob(pub.data(), static_cast<unsigned short>(pub.size())));

    // n has exactly `bits` bits, right-aligned behind zero bytes; M is
    // taken from d itself.
    const Bn n = openssl::blobModulus(pub);
    const Bn d = openssl::blobExponent(priv);
    EXPECT_EQ(BN_num_bits(n.get()), bits);
    const size_t leadingZeros = 8 * l - static_cast<size_t>(BN_num_bytes(n.get()));
    EXPECT_EQ(Bytes(pub.begin() + 2, pub.begin() + 2 + static_cast<long>(leadingZeros)), Bytes(leadingZeros, 0));
    EXPECT_EQ(priv[2 + 8 * l], (static_cast<size_t>(BN_num_bits(d.get())) + 63) / 64);
}

// (x^e)^d mod n = x for x = 0, 1, 2, n - 2, n - 1 and a few random x < n.
void expectRsaIdentity(KeyPair& pair) {
    const Bytes priv = blobBytes(pair.getPrivate());
    const Bytes pub = blobBytes(pair.getPublic());
    const Bn n = openssl::blobModulus(pub), e = openssl::blobExponent(pub), d = openssl::blobExponent(priv);
    const std::unique_ptr<BN_CTX, openssl::Deleter<BN_CTX, BN_CTX_free>> ctx(BN_CTX_new());
    std::vector<Bn> xs;
    for (BN_ULONG small : {0, 1, 2}) {
        xs.emplace_back(BN_new());
        BN_set_word(xs.back().get(), small);
    }
    for (BN_ULONG below : {1, 2}) {
        xs.emplace_back(BN_dup(n.get()));
        BN_sub_word(xs.back().get(), below);
    }
    for (int i = 0; i < 6; ++i) {
        xs.emplace_back(BN_new());
        BN_rand_range(xs.back().get(), n.get());
    }
    const Bn y(BN_new()), z(BN_new());
    for (const Bn& x : xs) {
        ASSERT_EQ(BN_mod_exp(y.get(), x.get(), e.get(), n.get(), ctx.get()), 1);
        ASSERT_EQ(BN_mod_exp(z.get(), y.get(), d.get(), n.get(), ctx.get()), 1);
        EXPECT_EQ(BN_cmp(z.get(), x.get()), 0);
    }
}

// A certificate holding the public blob matches the private blob, and not
// another pair's.
void expectCertificateMatch(KeyPair& pair, KeyPair& other) {
    CertificateFields f;
    f.holderKey = blobBytes(pair.getPublic());
    Bytes block = issue(f, 0);
    ASSERT_FALSE(block.empty());
    const std::unique_ptr<TarvikSDK::Certificate> c(
        TarvikSDK::Certificate::decode(block.data(), static_cast<unsigned short>(block.size())));
    ASSERT_TRUE(c);
    Bytes priv = blobBytes(pair.getPrivate());
    Bytes otherPriv = blobBytes(other.getPrivate());
    EXPECT_TRUE(c->isPrivateMatch(priv.data(), static_cast<unsigned short>(priv.size())));
    EXPECT_FALSE(c->isPrivateMatch(otherPriv.data(), static_cast<unsigned short>(otherPriv.size())));
}

// The tiny moduli: n = p * q for two distinct primes of the range that the
// size asks for, and the RSA identity for every x below n.
void expectTinyPair(KeyPair& pair, unsigned short bits, uint64_t minPrime, uint64_t maxPrime) {
    expectWellFormed(pair, bits);
    const Bytes priv = blobBytes(pair.getPrivate());
    ASSERT_EQ(priv.size(), 19u);
    const Bytes pub = blobBytes(pair.getPublic());
    const uint64_t n = toU64(openssl::blobModulus(pub).get());
    const uint64_t d = toU64(openssl::blobExponent(priv).get());
    uint64_t p = minPrime;
    while (p <= maxPrime && n % p != 0) {
        ++p;
    }
    ASSERT_LE(p, maxPrime) << n;
    const uint64_t q = n / p;
    EXPECT_NE(p, q);
    EXPECT_TRUE(isPrime(p) && isPrime(q)) << p << " * " << q;
    EXPECT_GE(q, minPrime);
    EXPECT_LE(q, maxPrime);
    uint64_t failures = 0;
    for (uint64_t x = 0; x < n; ++x) {
        failures += powMod(powMod(x, 65537, n), d, n) != x;
    }
    EXPECT_EQ(failures, 0u);
}

TEST(KeyPairGenerate, RefusesSizesOutsideTheRange) {
    // Sizes above 16320 are refused before a prime is drawn; a search of
    // that size would not end within the test's time.
    for (unsigned short bits : {0, 1, 15, 16321, 20000, 65535}) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(KeyPair::generate(bits), nullptr);
    }
}

// 16 bits: primes 191..251, twelve of them, so the two draws often
// coincide and the result is then null. Some draw soon gives a pair.
TEST(KeyPairGenerate, SixteenBits) {
    Pair pair;
    for (int attempt = 0; attempt < 64 && !pair; ++attempt) {
        pair.reset(KeyPair::generate(16));
    }
    ASSERT_TRUE(pair);
    expectTinyPair(*pair, 16, 182, 255);
    // The modulus fills the last 2 bytes of its 8-byte field.
    const Bytes pub = blobBytes(pair->getPublic());
    EXPECT_EQ(Bytes(pub.begin() + 2, pub.begin() + 8), Bytes(6, 0));
}

// An odd size: primes from 256 to 362, a modulus of exactly 17 bits.
TEST(KeyPairGenerate, SeventeenBits) {
    const Pair pair = generate(17);
    ASSERT_TRUE(pair);
    expectTinyPair(*pair, 17, 256, 362);
}

void expectUsualPair(unsigned short bits) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    const Pair pair = generate(bits);
    const Pair other = generate(bits);
    ASSERT_TRUE(pair && other);
    expectWellFormed(*pair, bits);
    expectRsaIdentity(*pair);
    expectCertificateMatch(*pair, *other);
    // Two successive calls give different moduli.
    const size_t l = (bits + 63u) / 64u;
    EXPECT_NE(Bytes(pair->getPublic(), pair->getPublic() + 2 + 8 * l),
              Bytes(other->getPublic(), other->getPublic() + 2 + 8 * l));
}

TEST(KeyPairGenerate, OddSize) {
    expectUsualPair(1025); // L = 17: a 129-byte modulus behind 7 zero bytes
}

TEST(KeyPairGenerateSlow, UsualSizes) {
    expectUsualPair(512);
    expectUsualPair(1024); // public 139 bytes, private 259
    expectUsualPair(2048); // public 267 bytes, private 515
}

// The blob writer at and past its largest size, on made-up numbers: no
// 16320-bit key is generated for this.
TEST(KeyBlobWriter, LargestSizes) {
    const CryptoPP::Integer e(65537);
    const CryptoPP::Integer n16320 = CryptoPP::Integer::Power2(16319) + CryptoPP::Integer::One();
    const CryptoPP::Integer d16320 = CryptoPP::Integer::Power2(16319) + CryptoPP::Integer(3);
    const CryptoPP::Integer n16321 = CryptoPP::Integer::Power2(16320);
    using Blob = std::unique_ptr<unsigned char, openssl::Deleter<void, free>>;

    const Blob pub(TarvikSDK::getKey(n16320, e));
    ASSERT_TRUE(pub);
    const Bytes p = blobBytes(pub.get());
    ASSERT_EQ(p.size(), 2051u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0x80);
    EXPECT_EQ(p[2 + 2039], 0x01);
    EXPECT_EQ(p[2 + 2040], 1);
    EXPECT_EQ(Bytes(p.end() - 8, p.end()), kPublicExponentField);
    EXPECT_TRUE(TarvikSDK::isKeyBlob(p.data(), static_cast<unsigned short>(p.size())));

    const Blob priv(TarvikSDK::getKey(n16320, d16320));
    ASSERT_TRUE(priv);
    EXPECT_EQ(blobBytes(priv.get()).size(), 4083u);
    EXPECT_EQ(priv.get()[2 + 2040], 255);

    EXPECT_FALSE(Blob(TarvikSDK::getKey(n16321, e)));
    EXPECT_FALSE(Blob(TarvikSDK::getKey(n16320, n16321)));
}

TEST(KeyBlobWriter, RightAlignsBehindZeroBytes) {
    // 1025 bits: 129 bytes in a 136-byte field.
    const CryptoPP::Integer n = CryptoPP::Integer::Power2(1024) + CryptoPP::Integer(0x1234);
    const std::unique_ptr<unsigned char, openssl::Deleter<void, free>> blob(
        TarvikSDK::getKey(n, CryptoPP::Integer(3)));
    ASSERT_TRUE(blob);
    const Bytes b = blobBytes(blob.get());
    ASSERT_EQ(b.size(), 3 + 136 + 8u);
    EXPECT_EQ(b[1], 17);
    EXPECT_EQ(Bytes(b.begin() + 2, b.begin() + 9), Bytes(7, 0));
    EXPECT_EQ(b[9], 0x01);
    EXPECT_EQ(b[2 + 134], 0x12);
    EXPECT_EQ(b[2 + 135], 0x34);
    EXPECT_EQ(Bytes(b.end() - 8, b.end()), (Bytes{0, 0, 0, 0, 0, 0, 0, 3}));
}

TEST(Version, IsZero) { EXPECT_EQ(TarvikSDK::getVersion(), 0); }

} // namespace
