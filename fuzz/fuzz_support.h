// What the fuzz targets share: a check that ends the run with a report, a
// probe that calls a copying accessor at many buffer sizes behind a guard,
// and descriptions of decoded objects that exercise every accessor.
#ifndef TARVIK_FUZZ_SUPPORT_H
#define TARVIK_FUZZ_SUPPORT_H

#include "TarvikSDK.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvik_fuzz {

using Bytes = std::vector<uint8_t>;

// Reports the broken property and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, const char* file, int line);

#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::tarvik_fuzz::fail(#condition, __FILE__, __LINE__))

// Calls copy(buffer, size) for buffer sizes from 0 to 65535. Every call must
// return at most its size, leave the bytes from its result on (and a guard
// run behind the buffer) untouched, and give a prefix of the largest call's
// bytes. Returns those bytes.
Bytes probeCopy(const std::function<unsigned(unsigned char*, unsigned short)>& copy);

// Every accessor of a certificate (and of a copy of it), checked as above;
// the fields in one byte string, equal for equal certificates.
Bytes describeCertificate(const TarvikSDK::Certificate& certificate);

// Every getter at every index that has a record step, and past them.
Bytes describeContent(const TarvikSDK::Signature::Content& content);

// Date, certificate and records of a decoded signature.
Bytes describeSignature(TarvikSDK::Signature& signature);

} // namespace tarvik_fuzz

#endif
