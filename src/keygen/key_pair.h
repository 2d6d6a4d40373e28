// The key blob writer, reachable by tests so the largest sizes can be
// checked on a made-up modulus without generating such a key.
#ifndef TARVIK_KEY_PAIR_H
#define TARVIK_KEY_PAIR_H

#include <cryptopp/integer.h>

namespace TarvikSDK {

// A new malloc'd key blob of kind 0 holding modulus and exponent, each
// right-aligned in whole 8-byte units; null when either needs more than 255
// units or memory is short.
unsigned char* getKey(const CryptoPP::Integer& modulus, const CryptoPP::Integer& exponent);

constexpr unsigned short kMaxKeyBits = 16320;

} // namespace TarvikSDK

#endif
