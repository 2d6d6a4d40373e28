// Signature blocks: label, format version, the certificate block, and an RSA
// block over the signing date and the records. encode refuses before writing
// anything when the key, the buffer or the records cannot work; decode
// verifies both RSA blocks before any object is made.
#include "../platform/clock.h"
#include "byte_reader.h"
#include "internal.h"

#include <memory>

namespace TarvikSDK {

namespace {
// Characters of the label without the terminating zero that the 12-byte header array also holds.
constexpr size_t kLabelLength = 11;
constexpr uint8_t kFormatVersion = 2;
constexpr size_t kDateBytes = 5;
// Label, version byte and two 16-bit length fields: 11 + 1 + 2 + 2 = 16.
constexpr size_t kFixedBytes = kLabelLength + 1 + 2 + 2;
constexpr size_t kMaxHolderKey = 1024;

void putU16le(unsigned char* out, size_t v) {
    out[0] = static_cast<unsigned char>(v & 0xFF);
    out[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
} // namespace

// Names the format and its version; a bare block starts with the version
// byte, so it can never be taken for a labelled one.
const unsigned char Signature::header[12] = "TarvikSig/2";

Signature::Signature(unsigned char formatVersion, unsigned long long signingDate, Certificate& signer,
                     unsigned char* records, unsigned short recordsLength)
    : version(formatVersion), date(signingDate), certificate(signer), content(records, recordsLength) {}

// Returns the number of bytes written, or 0 on failure. Only the return value tells whether output
// holds a signature: a failure after the checks leaves the scratch message in it.
unsigned short Signature::encode(const ContentEdit& content, const unsigned char* privateKey, unsigned char* output,
                                 unsigned short outputSize) {
    const unsigned short k = getBlockLength(privateKey);
    if (k == 0) {
        return 0;
    }
    // With a 300-byte certificate and a 128-byte block, 300 + 128 + 16 = 444. A total that passes
    // the check below is at most outputSize, so it fits the 16-bit return value.
    const size_t total = size_t{content.certificateLength} + k + kFixedBytes;
    if (output == nullptr || outputSize < total || content.getFreeSpace() < 0) {
        return 0;
    }
    // The output doubles as scratch for the signed message: date, records.
    const uint64_t now = signingDate(wallClockSeconds());
    // Lowest byte first, 40 bits in all: 0x0102030405 is stored as 05 04 03 02 01, the order u40le
    // reads in decode.
    for (size_t i = 0; i < kDateBytes; ++i) {
        output[i] = static_cast<unsigned char>((now >> (8 * i)) & 0xFF);
    }
    const unsigned short n = content.copy(output + kDateBytes, static_cast<unsigned short>(outputSize - kDateBytes));
    // The signed block needs memory of its own, because the label and certificate are about to
    // overwrite the scratch message in output.
    unsigned char* block = static_cast<unsigned char*>(std::malloc(k));
    if (block == nullptr) {
        return 0;
    }
    // signBlock also bounds the message: date and records may take at most k - 11 bytes, so k =
    // 128 leaves 112 for records.
    if (signBlock(privateKey, output, static_cast<unsigned short>(kDateBytes + n), block) != k) {
        std::free(block);
        return 0;
    }
    unsigned char* out = output;
    std::memcpy(out, header, kLabelLength);
    out += kLabelLength;
    *out++ = kFormatVersion;
    putU16le(out, content.certificateLength);
    out += 2;
    if (content.certificateLength != 0) {
        std::memcpy(out, content.certificate, content.certificateLength);
        out += content.certificateLength;
    }
    putU16le(out, k);
    out += 2;
    std::memcpy(out, block, k);
    std::free(block);
    return static_cast<unsigned short>(total);
}

// Accepts a block with or without the label and returns null on any failure.
Signature* Signature::decode(unsigned char* data, unsigned short length) {
    ByteReader r(data, length);
    if (data != nullptr && length > kLabelLength && std::memcmp(data, header, kLabelLength) == 0) {
        r.skip(kLabelLength);
    }
    uint8_t formatVersion = 0;
    uint16_t certificateLength = 0;
    uint16_t blockLength = 0;
    const unsigned char* certificateBlock = nullptr;
    const unsigned char* rsaBlock = nullptr;
    // The reads run in layout order and stop at the first failure, since each length has to be
    // known before its bytes are taken.
    if (r.remaining() < 4 || !r.u8(formatVersion) || formatVersion != kFormatVersion ||
        !r.u16le(certificateLength) || !r.bytes(certificateLength, certificateBlock) || !r.u16le(blockLength) ||
        !r.bytes(blockLength, rsaBlock)) {
        return nullptr;
    }
    const std::unique_ptr<Certificate> signer(
        Certificate::decode(const_cast<unsigned char*>(certificateBlock), certificateLength));
    if (!signer) {
        return nullptr;
    }
    unsigned char holderKey[kMaxHolderKey];
    if (signer->getKey(holderKey, sizeof holderKey) == 0) {
        return nullptr;
    }
    // verifyBlock works in place, so it gets a copy and the caller's data stays unchanged. At
    // least one byte is requested because malloc(0) may return null.
    const std::unique_ptr<unsigned char, decltype(&std::free)> work(
        static_cast<unsigned char*>(std::malloc(blockLength == 0 ? 1 : blockLength)), &std::free);
    if (!work) {
        return nullptr;
    }
    std::memcpy(work.get(), rsaBlock, blockLength);
    const unsigned short recovered = verifyBlock(holderKey, work.get(), blockLength);
    // Covers both a failed verification, which gives 0, and a message too short for the date.
    if (recovered < kDateBytes) {
        return nullptr;
    }
    // The message fills the end of the block: with 128 bytes and 25 recovered it starts at 103,
    // five date bytes and then 20 of records.
    ByteReader message(work.get() + (blockLength - recovered), recovered);
    uint64_t signingDate = 0;
    message.u40le(signingDate);
    return Internals::newSignature(signingDate, *signer, const_cast<unsigned char*>(message.current()),
                                   static_cast<unsigned short>(message.remaining()));
}

const Signature::Content& Signature::getContent() { return content; }

const Certificate& Signature::getCertificate() { return certificate; }

unsigned long long Signature::getDate() { return date; }

// The certificate is judged at the signing date, not at the current time.
bool Signature::isValid(bool allowTest) { return certificate.isValidAt(date, allowTest); }

} // namespace TarvikSDK
