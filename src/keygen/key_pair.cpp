// RSA key-pair generation into key blobs. Each call seeds a pool of its own
// from the operating system; nothing survives a call but the returned pair.
#include "key_pair.h"

#include "../codec/internal.h"

#include <cryptopp/misc.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>

#include <exception>
#include <memory>

namespace TarvikSDK {

namespace {
constexpr size_t kUnitBits = 64;
constexpr size_t kMaxUnits = 255;
constexpr unsigned kSeedBytes = 32;
constexpr long kPublicExponent = 65537;

size_t unitsOf(const CryptoPP::Integer& v) { return (v.BitCount() + kUnitBits - 1) / kUnitBits; }

// A private exponent leaves no copy behind in freed memory.
void wipeAndFree(unsigned char* blob) {
    if (blob != nullptr) {
        const size_t l = blob[1];
        CryptoPP::SecureWipeBuffer(blob, 3 + 8 * l + 8 * size_t{blob[2 + 8 * l]});
        std::free(blob);
    }
}

using Blob = std::unique_ptr<unsigned char, decltype(&wipeAndFree)>;
} // namespace

unsigned char* getKey(const CryptoPP::Integer& modulus, const CryptoPP::Integer& exponent) {
    const size_t l = unitsOf(modulus);
    const size_t m = unitsOf(exponent);
    if (l > kMaxUnits || m > kMaxUnits) {
        return nullptr;
    }
    const size_t size = 3 + 8 * l + 8 * m;
    unsigned char* blob = static_cast<unsigned char*>(std::calloc(size, 1));
    if (blob == nullptr) {
        return nullptr;
    }
    blob[1] = static_cast<unsigned char>(l);
    modulus.Encode(blob + 2 + 8 * l - modulus.ByteCount(), modulus.ByteCount());
    blob[2 + 8 * l] = static_cast<unsigned char>(m);
    exponent.Encode(blob + size - exponent.ByteCount(), exponent.ByteCount());
    return blob;
}

KeyPair::KeyPair(unsigned char* privateBlob, unsigned char* publicBlob)
    : privateKey(privateBlob), publicKey(publicBlob) {}

KeyPair::~KeyPair() {
    wipeAndFree(privateKey);
    privateKey = nullptr;
    std::free(publicKey);
    publicKey = nullptr;
}

unsigned char* KeyPair::getPrivate() { return privateKey; }

unsigned char* KeyPair::getPublic() { return publicKey; }

KeyPair* KeyPair::generate(unsigned short bits) {
    // Refused before the search: no blob could hold such a modulus.
    if (bits > kMaxKeyBits) {
        return nullptr;
    }
    CryptoPP::AutoSeededRandomPool pool(false, kSeedBytes);
    CryptoPP::Integer p, q, n, d;
    const CryptoPP::Integer e(kPublicExponent);
    try {
        const CryptoPP::AlgorithmParameters params = CryptoPP::MakeParametersForTwoPrimesOfEqualSize(bits);
        p.GenerateRandom(pool, params);
        q.GenerateRandom(pool, params);
        const CryptoPP::Integer lambda = CryptoPP::LCM(p - CryptoPP::Integer::One(), q - CryptoPP::Integer::One());
        d = e.InverseMod(lambda);
        if (p == q || d.IsZero()) {
            return nullptr;
        }
        n = p * q;
        Blob privateBlob(getKey(n, d), &wipeAndFree);
        Blob publicBlob(getKey(n, e), &wipeAndFree);
        if (!privateBlob || !publicBlob) {
            return nullptr;
        }
        privateBlob.get()[0] = 1;
        KeyPair* pair = Internals::newKeyPair(privateBlob.get(), publicBlob.get());
        privateBlob.release();
        publicBlob.release();
        return pair;
    } catch (const std::exception&) {
        return nullptr;
    }
}

unsigned short getVersion() { return 0; }

} // namespace TarvikSDK
