// Key blobs and RSA blocks with message recovery. The padded block is PKCS #1
// v1.5 (RFC 2313) block type 01 applied to the message itself, no digest.
// verifyBlock and signBlock never let an exception out; a result that does
// not fit the k-byte block is a failure, never truncated.
#include "internal.h"

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <exception>

namespace TarvikSDK {

namespace {

constexpr unsigned kUnit = 8; // bytes per length unit
constexpr unsigned kMinPadding = 8;
constexpr unsigned kOverhead = 3 + kMinPadding; // 00 01 <padding> 00

struct BlobView {
    CryptoPP::Integer modulus;
    CryptoPP::Integer exponent;
};

// Crypto++'s byte-string constructor and Encode go through a buffered
// transformation one byte per virtual call, which costs a decode about as
// much as a public exponentiation; setting and reading bytes directly gives
// the same values at a fraction of the cost.
CryptoPP::Integer fromBigEndian(const unsigned char* bytes, size_t n) {
    while (n != 0 && *bytes == 0) {
        ++bytes;
        --n;
    }
    CryptoPP::Integer v;
    for (size_t i = 0; i < n; ++i) {
        v.SetByte(n - 1 - i, bytes[i]);
    }
    return v;
}

// The caller vouches that the blob holds what its length bytes announce.
BlobView readBlob(const unsigned char* blob) {
    const size_t modulusBytes = kUnit * blob[1];
    const unsigned char* m = blob + 2 + modulusBytes;
    return BlobView{fromBigEndian(blob + 2, modulusBytes), fromBigEndian(m + 1, kUnit * size_t{m[0]})};
}

// Block length from the modulus bytes: the bit count of the value over 8.
unsigned short blockLengthOf(const unsigned char* modulus, size_t n) {
    size_t i = 0;
    while (i < n && modulus[i] == 0) {
        ++i;
    }
    if (i == n) {
        return 0;
    }
    unsigned topBits = 0;
    for (unsigned top = modulus[i]; top != 0; top >>= 1) {
        ++topBits;
    }
    return static_cast<unsigned short>((8 * (n - i - 1) + topBits) / 8);
}

// Writes v as exactly k big-endian bytes; false when it needs more.
bool encodeFixed(const CryptoPP::Integer& v, unsigned char* out, unsigned short k) {
    if (v.ByteCount() > k) {
        return false;
    }
    for (size_t i = 0; i < k; ++i) {
        out[i] = v.GetByte(k - 1 - i);
    }
    return true;
}

} // namespace

bool isKeyBlob(const unsigned char* blob, unsigned short size) {
    if (blob == nullptr || size < 4 || blob[0] > 1) {
        return false;
    }
    const size_t modulusEnd = 3 + size_t{kUnit} * blob[1];
    if (modulusEnd >= size) {
        return false;
    }
    return modulusEnd + size_t{kUnit} * blob[modulusEnd - 1] <= size;
}

unsigned short getBlockLength(const unsigned char* blob) {
    if (blob == nullptr || blob[0] > 1) {
        return 0;
    }
    return blockLengthOf(blob + 2, kUnit * size_t{blob[1]});
}

unsigned short verifyBlock(const unsigned char* blob, unsigned char* block, unsigned short length) {
    if (blob == nullptr || block == nullptr || blob[0] > 1) {
        return 0;
    }
    try {
        const BlobView key = readBlob(blob);
        const unsigned short k = blockLengthOf(blob + 2, kUnit * size_t{blob[1]});
        if (k == 0 || length != k) {
            return 0;
        }
        const CryptoPP::Integer x = fromBigEndian(block, k);
        if (!encodeFixed(a_exp_b_mod_c(x, key.exponent, key.modulus), block, k)) {
            return 0;
        }
    } catch (const std::exception&) {
        return 0;
    }
    if (length < kOverhead || block[0] != 0x00 || block[1] != 0x01) {
        return 0;
    }
    size_t p = 2;
    while (p < length && block[p] == 0xFF) {
        ++p;
    }
    if (p == length || p < 2 + kMinPadding || block[p] != 0x00) {
        return 0;
    }
    return static_cast<unsigned short>(length - 1 - p);
}

unsigned short signBlock(const unsigned char* blob, const unsigned char* message, unsigned short messageLength,
                         unsigned char* block) {
    if (blob == nullptr || block == nullptr || blob[0] > 1) {
        return 0;
    }
    try {
        const BlobView key = readBlob(blob);
        const unsigned short k = blockLengthOf(blob + 2, kUnit * size_t{blob[1]});
        if (size_t{messageLength} + kOverhead > k) {
            return 0;
        }
        const size_t separator = k - 1 - size_t{messageLength};
        block[0] = 0x00;
        block[1] = 0x01;
        std::memset(block + 2, 0xFF, separator - 2);
        block[separator] = 0x00;
        if (messageLength != 0) {
            std::memmove(block + separator + 1, message, messageLength);
        }
        const CryptoPP::Integer padded = fromBigEndian(block, k);
        if (!encodeFixed(a_exp_b_mod_c(padded, key.exponent, key.modulus), block, k)) {
            return 0;
        }
        return k;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace TarvikSDK
