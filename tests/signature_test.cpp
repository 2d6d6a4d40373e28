// Signature blocks: round trips with generated signer keys under every
// development root, every refusal of encode and decode with the state of the
// output buffer, a sweep that flips every bit of a valid block, and OpenSSL
// recovering the signed message from a block on its own.
#include "codec/internal.h"
#include "issuer.h"
#include "openssl_rsa.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using namespace tarvik_test;
using TarvikSDK::Certificate;
using TarvikSDK::Signature;

constexpr size_t kLabelLength = 11;
// Well above the longest block signed here, 516 + 472 + 16 = 1004 bytes, so a refusal with this
// size has another cause than a short buffer. Tests of the size check pass their own value.
constexpr size_t kImageBufferSize = 1556;
constexpr uint8_t kSentinel = 0xA5;
constexpr uint64_t kIssueDate = 1600000000;  // 2020-09-13
constexpr uint32_t kValidity = 631152000;    // 20 years
// ORed into a certificate type: 1 | 0x80 issues type 1 as a test certificate.
constexpr uint8_t kTestFlag = 0x80;

// A generated key pair, made once per process for each (bits, slot): key
// generation is the slow part of these tests under emulation.
struct Signer {
    Bytes privateBlob;
    Bytes publicBlob;
};
// Returns a reference into a static std::map, whose entries stay put when others are added, so
// fixtures and case tables may keep it while further keys are made. Another slot gives a second,
// independent pair of the same size, used to sign with a key that is not the holder's.
const Signer& signer(unsigned short bits, int slot = 0) {
    static std::map<std::pair<unsigned short, int>, Signer> cache;
    auto found = cache.find({bits, slot});
    if (found == cache.end()) {
        // Null only by chance (65537 dividing p - 1); another draw will do.
        for (int attempt = 0; attempt < 8 && found == cache.end(); ++attempt) {
            const std::unique_ptr<TarvikSDK::KeyPair> pair(TarvikSDK::KeyPair::generate(bits));
            if (pair) {
                found = cache.emplace(std::make_pair(bits, slot),
                                      Signer{blobBytes(pair->getPrivate()), blobBytes(pair->getPublic())})
                            .first;
            }
        }
        if (found == cache.end()) {
            // There is no Signer to refer to at this point, so the failure has to leave as an
            // exception; a gtest ASSERT would not compile in a function that returns a value.
            throw std::runtime_error("key generation failed");
        }
    }
    return found->second;
}

// Returns an empty result when the body does not fit the root's block, which
// LargestHolderKeyEachRootCarries uses as a check. The dates are fixed, so the validity ends at
// 1600000000 + 631152000 = 2231152000 seconds, and round trips that sign with the real clock need
// a time between the two.
Bytes certificateFor(const Bytes& holderKey, unsigned root, uint8_t type = 1, const std::string& uid = "") {
    CertificateFields f;
    f.type = type;
    f.countryCode = 276;
    f.uid.assign(uid.begin(), uid.end());
    f.holderKey = holderKey;
    f.issueDate = kIssueDate;
    f.validity = kValidity;
    return issue(f, root);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Record {
    std::string key;
    Bytes value;
};
using Records = std::vector<Record>;

// The set has to fit the 128 - 16 = 112 record bytes that a 1024-bit holder key leaves, since most
// tests sign it with such a key. The order matters too, because expectRecords compares by index.
Records invoiceRecords() {
    Bytes hash(32);
    for (size_t i = 0; i < hash.size(); ++i) {
        // The cast wraps the sum at 256: index 28 gives 60 + 196 = 256, stored as 0x00. The value
        // thus holds a zero byte in its middle, and code that treated it as a C string would cut
        // it short.
        hash[i] = static_cast<uint8_t>(0x3C + 7 * i);
    }
    return {{"id", text("INV-2024-0042")}, {"name", text("Ada Lovelace")}, {"amount", text("1250.00 EUR")},
            {"hash", hash}, {"batch", text("7")}};
}

// Returns void because ASSERT_TRUE needs that. A failed put ends this helper only, and the calling
// test goes on with the records added so far.
void putAll(Signature::ContentEdit& edit, const Records& records) {
    for (const Record& r : records) {
        ASSERT_TRUE(edit.put(reinterpret_cast<const unsigned char*>(r.key.data()),
                             static_cast<unsigned short>(r.key.size()), r.value.data(),
                             static_cast<unsigned short>(r.value.size())));
    }
}

void expectRecords(const Signature::Content& content, const Records& records) {
    ASSERT_EQ(content.keyCount(), records.size());
    for (unsigned short i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].key);
        // Large enough for the longest value signed here: a 3776-bit holder leaves 472 - 16 = 456
        // bytes, of which the record's own overhead takes 3.
        unsigned char buffer[1024];
        const unsigned short keyLength = content.getKey(i, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, buffer + keyLength), records[i].key);
        const unsigned short valueLength = content.getValue(i, buffer, sizeof buffer);
        EXPECT_EQ(Bytes(buffer, buffer + valueLength), records[i].value);
        EXPECT_EQ(content.getValueType(i), 0);
    }
}

Bytes uidOf(const Certificate& c) {
    unsigned char buffer[256];
    // The end pointer comes from getUid's return value, so the buffer is filled before the Bytes
    // constructor reads the range. keyOf relies on the same order.
    return Bytes(buffer, buffer + c.getUid(buffer, sizeof buffer));
}
Bytes keyOf(const Certificate& c) {
    unsigned char buffer[1024];
    return Bytes(buffer, buffer + c.getKey(buffer, sizeof buffer));
}

void expectSameCertificate(const Certificate& a, const Certificate& b) {
    EXPECT_EQ(TarvikSDK::Internals::rootIndexOf(a), TarvikSDK::Internals::rootIndexOf(b));
    EXPECT_EQ(a.getType(), b.getType());
    EXPECT_EQ(a.isTest(), b.isTest());
    EXPECT_EQ(a.getCountryCode(), b.getCountryCode());
    EXPECT_EQ(a.getDate(), b.getDate());
    EXPECT_EQ(a.getValidity(), b.getValidity());
    EXPECT_EQ(uidOf(a), uidOf(b));
    EXPECT_EQ(keyOf(a), keyOf(b));
    EXPECT_EQ(a.getKeySize(), b.getKeySize());
}

// Takes its argument by value, so decode works on a copy that dies when this helper returns. What
// the tests read afterwards must therefore be held by the Signature itself. Empty input goes in as
// a null pointer, because data() of an empty vector is not bound to be one.
std::unique_ptr<Signature> decode(Bytes bytes) {
    return std::unique_ptr<Signature>(
        Signature::decode(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned short>(bytes.size())));
}

std::unique_ptr<Certificate> decodeCertificate(Bytes bytes) {
    return std::unique_ptr<Certificate>(Certificate::decode(bytes.data(), static_cast<unsigned short>(bytes.size())));
}

// An output buffer of `size` sentinel bytes; encode's result is what it
// returned. Tests then see exactly which bytes encode wrote.
struct Encoded {
    Bytes output;
    unsigned short result = 0;

    // The part that encode reported as written; empty when it returned 0, even if scratch bytes
    // lie in the output.
    Bytes block() const { return Bytes(output.begin(), output.begin() + result); }
    // Sees a write only where it changed the value: a byte written as 0xA5 looks untouched. A
    // start at or past the end gives true.
    bool untouchedFrom(size_t from) const {
        for (size_t i = from; i < output.size(); ++i) {
            if (output[i] != kSentinel) {
                return false;
            }
        }
        return true;
    }
};

// The size passed on is the vector's real size, so the limit that encode is told is also the end
// of the allocation.
Encoded encode(const Signature::ContentEdit& edit, const unsigned char* privateKey,
               size_t outputSize = kImageBufferSize) {
    Encoded e;
    e.output.assign(outputSize, kSentinel);
    e.result = Signature::encode(edit, privateKey, e.output.data(), static_cast<unsigned short>(outputSize));
    return e;
}

// Copies the records in their encoded form as the builder holds them, which is what encode puts
// behind the date in the signed message.
Bytes recordsOf(const Signature::ContentEdit& edit) {
    const unsigned char* r = TarvikSDK::Internals::records(edit);
    return Bytes(r, r + TarvikSDK::Internals::recordLength(edit));
}

// Low byte first: 516 = 0x0204 becomes 04 02. Values above 65535 lose their upper bits.
void putU16le(Bytes& out, size_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// A signature block from its parts, with stored lengths that may lie.
Bytes assemble(const Bytes& certificate, size_t c, const Bytes& rsaBlock, size_t s, bool label = true) {
    Bytes out;
    if (label) {
        const unsigned char* header = TarvikSDK::Internals::label();
        out.assign(header, header + kLabelLength);
    }
    out.push_back(2);
    // Writes c as given, while the line after it copies the whole certificate, so the two can
    // disagree. With c one too large and an empty RSA block, the certificate field swallows the
    // first byte of S and a single byte is left where two are needed.
    putU16le(out, c);
    out.insert(out.end(), certificate.begin(), certificate.end());
    putU16le(out, s);
    out.insert(out.end(), rsaBlock.begin(), rsaBlock.end());
    return out;
}
Bytes assemble(const Bytes& certificate, const Bytes& rsaBlock) {
    return assemble(certificate, certificate.size(), rsaBlock, rsaBlock.size());
}

// An RSA block over any message, made the way encode makes its own.
Bytes rsaBlock(const Bytes& privateBlob, const Bytes& message) {
    Bytes block(TarvikSDK::getBlockLength(privateBlob.data()));
    // signBlock returns k on success and 0 on refusal, so a message longer than k - 11 bytes ends
    // in the empty result. Callers check the size before they assemble a block, or else a decode
    // failure could come from the missing RSA block.
    if (TarvikSDK::signBlock(privateBlob.data(), message.data(), static_cast<unsigned short>(message.size()),
                             block.data()) != block.size()) {
        return {};
    }
    return block;
}

// The five-byte date at the front of the signed message, lowest byte first: 1600000000 =
// 0x5F5E1000 becomes 00 10 5E 5F 00. Bits from 40 upwards are dropped.
Bytes dateBytes(uint64_t date) {
    Bytes out;
    for (int i = 0; i < 5; ++i) {
        out.push_back(static_cast<uint8_t>(date >> (8 * i)));
    }
    return out;
}

// Passes the clock through signingDate so that the result can be compared with the date read from
// a block. Tests call it before and after encode and expect the signed date to lie between, which
// holds even if a second passes.
uint64_t now() { return TarvikSDK::signingDate(TarvikSDK::wallClockSeconds()); }

size_t certificateBlockLength(unsigned root) {
    // A certificate's length depends on the root alone, not on its uid or holder key: a root with
    // a 512-byte block gives 516, one with 256 bytes gives 260.
    return 4 + size_t{TarvikSDK::getBlockLength(rootPublic(root).data())};
}

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
    unsigned root;
    unsigned short bits;
    // The 16 bytes are the label (11), the version (1) and the two length fields C and S (2 each).
    size_t blockLength; // C + k + 16
};

// Signs the invoice records and checks the block: its layout, the exact
// output size it needs, and that both forms decode to what was signed.
void roundTrip(const RoundTripCase& t, const Records& records) {
    const Signer& key = signer(t.bits);
    const Bytes certificate = certificateFor(key.publicBlob, t.root);
    ASSERT_FALSE(certificate.empty());
    ASSERT_EQ(certificate.size(), certificateBlockLength(t.root));
    Signature::ContentEdit edit(certificate.data(), static_cast<unsigned short>(certificate.size()));
    putAll(edit, records);
    // Exact because the bit sizes in the case tables are multiples of 64; getBlockLength would
    // round others down.
    const size_t k = t.bits / 8;

    // One byte short must fail before anything is written, which shows that encode works out the
    // full length first.
    const Encoded tooSmall = encode(edit, key.privateBlob.data(), t.blockLength - 1);
    EXPECT_EQ(tooSmall.result, 0);
    EXPECT_TRUE(tooSmall.untouchedFrom(0));

    const uint64_t before = now();
    const Encoded exact = encode(edit, key.privateBlob.data(), t.blockLength);
    // The two calls may fall in different seconds and then differ in their RSA blocks. Hence their
    // lengths are compared here and not their bytes, and each is decoded on its own below.
    const Encoded roomy = encode(edit, key.privateBlob.data(), t.blockLength + 40);
    const uint64_t after = now();
    ASSERT_EQ(exact.result, t.blockLength);
    ASSERT_EQ(roomy.result, t.blockLength);
    EXPECT_TRUE(roomy.untouchedFrom(t.blockLength));

    // Label, version, C, the builder's certificate bytes, S = k.
    const Bytes block = roomy.block();
    EXPECT_EQ(std::string(block.begin(), block.begin() + kLabelLength), "TarvikSig/2");
    EXPECT_EQ(block[11], 2);
    EXPECT_EQ(size_t{block[12]} | size_t{block[13]} << 8, certificate.size());
    EXPECT_EQ(Bytes(block.begin() + 14, block.begin() + 14 + static_cast<long>(certificate.size())), certificate);
    EXPECT_EQ(size_t{block[14 + certificate.size()]} | size_t{block[15 + certificate.size()]} << 8, k);

    const std::unique_ptr<Certificate> expected = decodeCertificate(certificate);
    ASSERT_TRUE(expected);
    const Bytes bare(block.begin() + kLabelLength, block.end());
    // Bytes after the RSA block are ignored in both forms, since S fixes where the block ends. One
    // byte missing is refused further down, because S then points past the end.
    Bytes trailing = block;
    trailing.insert(trailing.end(), 100, 0x5A);
    Bytes bareTrailing = bare;
    bareTrailing.push_back(0);
    for (const Bytes& form : {exact.block(), block, bare, trailing, bareTrailing}) {
        SCOPED_TRACE(form.size());
        const std::unique_ptr<Signature> s = decode(form);
        ASSERT_TRUE(s);
        EXPECT_GE(s->getDate(), before);
        EXPECT_LE(s->getDate(), after);
        expectSameCertificate(s->getCertificate(), *expected);
        expectRecords(s->getContent(), records);
        EXPECT_TRUE(s->isValid(false));
    }
    EXPECT_FALSE(decode(Bytes(block.begin(), block.end() - 1)));
    EXPECT_FALSE(decode(Bytes(bare.begin(), bare.end() - 1)));

    // An outside check: OpenSSL's own PKCS #1 v1.5 public operation with the
    // holder key finds exactly the date and the records in the RSA block.
    const std::unique_ptr<Signature> s = decode(block);
    ASSERT_TRUE(s);
    Bytes message = dateBytes(s->getDate());
    const Bytes signedRecords = recordsOf(edit);
    message.insert(message.end(), signedRecords.begin(), signedRecords.end());
    const openssl::EvpKey holder = openssl::keyFromBlobs(key.publicBlob);
    ASSERT_TRUE(holder);
    const openssl::EvpCtx ctx = openssl::recoverContext(holder.get());
    // roomy.block() is already cut to the returned length, so the last k bytes are the RSA block
    // alone without sentinels.
    EXPECT_EQ(openssl::recover(ctx.get(), block.data() + block.size() - k, k), message);
}

void roundTrips(const std::vector<RoundTripCase>& cases) {
    for (const RoundTripCase& t : cases) {
        SCOPED_TRACE("root " + std::to_string(t.root) + ", " + std::to_string(t.bits) + " bits");
        roundTrip(t, invoiceRecords());
    }
}

TEST(SignatureRoundTrip, EveryRootWith1024BitSigner) {
    // root, signer bits, C + k + 16
    roundTrips({{0, 1024, 516 + 128 + 16}, {1, 1024, 516 + 128 + 16}, {2, 1024, 388 + 128 + 16},
                {3, 1024, 260 + 128 + 16}});
}

// Root 3's body cannot hold a 2048-bit holder key (see below).
TEST(SignatureRoundTripSlow, RootsZeroToTwoWith2048BitSigner) {
    // A 2048-bit key has L = 32 and needs a body of 24 + 256 = 280 bytes. Root 2 offers 384 - 11 =
    // 373, root 3 just 256 - 11 = 245.
    roundTrips({{0, 2048, 516 + 256 + 16}, {1, 2048, 516 + 256 + 16}, {2, 2048, 388 + 256 + 16}});
}

// A certificate body holds at most n - 11 bytes of the root's block: with an
// empty uid that is 24 + 8L bytes, so each root carries a holder key of at
// most L units. The largest such keys sign a full block of records.
TEST(SignatureRoundTripSlow, LargestHolderKeyEachRootCarries) {
    // Root 3, for example: (245 - 24) / 8 = 27.6, so L = 27 and the key has 27 * 64 = 1728 bits.
    // Root 2: (373 - 24) / 8 = 43.6, so L = 43 and 2752 bits. Roots 0 and 1: (501 - 24) / 8 =
    // 59.6, so L = 59 and 3776 bits.
    const RoundTripCase cases[] = {
        // root, largest holder bits, C + k + 16
        {0, 3776, 516 + 472 + 16},
        {1, 3776, 516 + 472 + 16},
        {2, 2752, 388 + 344 + 16},
        {3, 1728, 260 + 216 + 16},
    };
    for (const RoundTripCase& t : cases) {
        SCOPED_TRACE("root " + std::to_string(t.root) + ", " + std::to_string(t.bits) + " bits");
        // One length unit more no longer fits the body.
        Bytes modulus(t.bits / 8 + 8, 0xC3);
        // For root 3 this asks for L = 28, a body of 24 + 224 = 248 bytes against the 245
        // available, so issuing fails and returns nothing.
        EXPECT_TRUE(certificateFor(makeBlob(0, modulus, {0x01, 0x00, 0x01}), t.root).empty());

        // Records that fill exactly the room the holder key leaves.
        const size_t room = t.bits / 8 - 16;
        const Records full = {{"hash", Bytes(room - 3, 0xEE)}};
        roundTrip(t, full);

        const Signer& key = signer(t.bits);
        const Bytes certificate = certificateFor(key.publicBlob, t.root);
        Signature::ContentEdit edit(certificate.data(), static_cast<unsigned short>(certificate.size()));
        putAll(edit, full);
        EXPECT_EQ(edit.getFreeSpace(), 0);
        // put accepts a record even when no space is left, and an empty one costs 3 bytes. The
        // limit shows up as negative free space, and it is encode that refuses.
        ASSERT_TRUE(edit.put(nullptr, 0, nullptr, 0));
        EXPECT_EQ(edit.getFreeSpace(), -3);
        const Encoded over = encode(edit, key.privateBlob.data());
        EXPECT_EQ(over.result, 0);
        EXPECT_TRUE(over.untouchedFrom(0));
    }
}

// ---------------------------------------------------------------------------
// encode

class SignatureEncode : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and each needs the one before: the
    // certificate holds the signer's public blob, the builder takes the certificate. Each test
    // gets a fresh, empty builder, while the key comes from the shared cache.
    const Signer& key = signer(1024);
    const Bytes certificate = certificateFor(key.publicBlob, 3);
    Signature::ContentEdit edit{certificate.data(), static_cast<unsigned short>(certificate.size())};
};

TEST_F(SignatureEncode, RefusesBeforeWritingAnything) {
    putAll(edit, invoiceRecords());
    Bytes kindTwo = key.privateBlob;
    kindTwo[0] = 2;
    // k counts whole bytes of the modulus's bit count: 0 up to 127, while a
    // modulus of 128 to 255 has k = 1 and fails only in signBlock.
    const Bytes tinyModulus = makeBlob(1, {0x7F}, {0x03});
    // 260 + 128 + 16 = 404 bytes, the smallest output that encode accepts for this certificate and
    // key.
    const size_t total = certificate.size() + 128 + 16;

    Signature::ContentEdit crowded(certificate.data(), static_cast<unsigned short>(certificate.size()));
    const int room = crowded.getFreeSpace();
    ASSERT_EQ(room, 128 - 16);
    // A value of 112 - 3 + 1 = 110 bytes makes 113 record bytes, one more than the room.
    putAll(crowded, {{"hash", Bytes(static_cast<size_t>(room) - 3 + 1, 0x11)}});
    ASSERT_EQ(crowded.getFreeSpace(), -1);

    struct Case {
        const char* what;
        const Signature::ContentEdit& edit;
        const unsigned char* privateKey;
        size_t outputSize;
    } cases[] = {
        {"null private key", edit, nullptr, kImageBufferSize},
        {"kind byte 2", edit, kindTwo.data(), kImageBufferSize},
        {"modulus below 128", edit, tinyModulus.data(), kImageBufferSize},
        {"output one byte short", edit, key.privateBlob.data(), total - 1},
        {"records over the holder key's room", crowded, key.privateBlob.data(), kImageBufferSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Encoded e = encode(c.edit, c.privateKey, c.outputSize);
        EXPECT_EQ(e.result, 0);
        EXPECT_TRUE(e.untouchedFrom(0));
    }
    // The same builder and key succeed with exactly this size, so the refusal at one byte less
    // comes from the size alone.
    EXPECT_EQ(encode(edit, key.privateBlob.data(), total).result, total);

    // A one-byte block passes the first checks; signBlock refuses after the
    // date and the records have been written as scratch.
    const Bytes oneByteBlock = makeBlob(1, {0xFF}, {0x03});
    // A modulus of 0xFF has 8 bits, so k = 1, and the room check looks at the certificate's key,
    // not at this one. signBlock then fails because even the padding needs 11 bytes. After a
    // result of 0 the output can therefore hold the date in bytes 0 to 4 and the records from byte
    // 5 on.
    const Encoded late = encode(edit, oneByteBlock.data());
    EXPECT_EQ(late.result, 0);
    EXPECT_EQ(Bytes(late.output.begin() + 5, late.output.begin() + 5 + static_cast<long>(recordsOf(edit).size())),
              recordsOf(edit));
    EXPECT_TRUE(late.untouchedFrom(5 + recordsOf(edit).size()));
}

// The room check uses the certificate's key and the length check the
// private key: a 2048-bit holder leaves room for 240 record bytes, but a
// 1024-bit private key signs at most 117 message bytes.
TEST_F(SignatureEncode, MessageTooLongForPrivateKeyLeavesTheScratch) {
    const Bytes bigHolder = certificateFor(rootPublic(3), 0);
    Signature::ContentEdit wide(bigHolder.data(), static_cast<unsigned short>(bigHolder.size()));
    // 197 + 3 = 200 record bytes, so 240 - 200 = 40 are left and the room check passes. With the
    // date the message has 205 bytes, more than the 128 - 11 = 117 that the private key can sign.
    putAll(wide, {{"hash", Bytes(197, 0x42)}});
    ASSERT_EQ(wide.getFreeSpace(), 40);

    const uint64_t before = now();
    const Encoded e = encode(wide, key.privateBlob.data());
    const uint64_t after = now();
    EXPECT_EQ(e.result, 0);
    uint64_t date = 0;
    // The date is stored lowest byte first, so reading from index 4 down to 0 puts the highest
    // byte in first.
    for (int i = 4; i >= 0; --i) {
        date = (date << 8) | e.output[static_cast<size_t>(i)];
    }
    EXPECT_GE(date, before);
    EXPECT_LE(date, after);
    EXPECT_EQ(Bytes(e.output.begin() + 5, e.output.begin() + 205), recordsOf(wide));
    EXPECT_TRUE(e.untouchedFrom(205));
}

// encode checks neither the certificate nor the key pair; decode does.
TEST_F(SignatureEncode, SignsWhatOnlyDecodeRefuses) {
    putAll(edit, invoiceRecords());
    Bytes damaged = certificate;
    damaged[100] ^= 0x01;
    Signature::ContentEdit unverified(damaged.data(), static_cast<unsigned short>(damaged.size()));
    putAll(unverified, invoiceRecords());
    // Without a certificate that verifies, the builder reports 0 however many records it holds. It
    // never turns negative here, so encode does not refuse for lack of room.
    ASSERT_EQ(unverified.getFreeSpace(), 0);
    Signature::ContentEdit noCertificate(nullptr, 0);
    putAll(noCertificate, invoiceRecords());

    struct Case {
        const char* what;
        const Signature::ContentEdit& edit;
        // A reference, so the blobs must outlive the table. The fixture's members do, and so does
        // the entry of signer(1024, 1) in its cache.
        const Bytes& privateKey;
        size_t blockLength;
    } cases[] = {
        {"certificate that does not verify", unverified, key.privateBlob, certificate.size() + 128 + 16},
        {"no certificate", noCertificate, key.privateBlob, 128 + 16},
        {"another pair's private key", edit, signer(1024, 1).privateBlob, certificate.size() + 128 + 16},
        {"the public blob as private key", edit, key.publicBlob, certificate.size() + 128 + 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Encoded e = encode(c.edit, c.privateKey.data());
        ASSERT_EQ(e.result, c.blockLength);
        // encode returned a full-length block in each case, so its result is no proof that the
        // block verifies; a caller who needs that has to decode it.
        EXPECT_FALSE(decode(e.block()));
    }
}

TEST_F(SignatureEncode, EmptyBuilderSignsTheDateAlone) {
    const Encoded e = encode(edit, key.privateBlob.data());
    ASSERT_EQ(e.result, certificate.size() + 128 + 16);
    const std::unique_ptr<Signature> s = decode(e.block());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getContent().keyCount(), 0);
    // The EvpKey is a temporary that is gone after this statement. The context stays usable
    // because an OpenSSL EVP_PKEY_CTX holds its own reference to the key.
    const auto ctx = openssl::recoverContext(openssl::keyFromBlobs(key.publicBlob).get());
    EXPECT_EQ(openssl::recover(ctx.get(), e.output.data() + e.result - 128, 128), dateBytes(s->getDate()));
}

TEST_F(SignatureEncode, SameSecondGivesTheSameBlock) {
    putAll(edit, invoiceRecords());
    // Retry when the clock ticks between the two calls.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Encoded a = encode(edit, key.privateBlob.data());
        const Encoded b = encode(edit, key.privateBlob.data());
        ASSERT_NE(a.result, 0);
        const std::unique_ptr<Signature> sa = decode(a.block()), sb = decode(b.block());
        ASSERT_TRUE(sa && sb);
        if (sa->getDate() == sb->getDate()) {
            // Type 01 padding has no random part, so the same date, records and key give the same
            // bytes. The whole buffers are compared, including the sentinels behind the block.
            EXPECT_EQ(a.output, b.output);
            return;
        }
    }
    ADD_FAILURE() << "the clock moved on during every attempt";
}

// ---------------------------------------------------------------------------
// decode

class SignatureDecode : public ::testing::Test {
protected:
    const Signer& key = signer(1024);
    const Bytes certificate = certificateFor(key.publicBlob, 3);
    // Declared before rsa, whose initialiser reads it through this; swapping the two would read a
    // vector not yet constructed. A builder without a certificate is enough to encode records.
    const Bytes records = [] {
        Signature::ContentEdit e(nullptr, 0);
        putAll(e, invoiceRecords());
        return recordsOf(e);
    }();
    const Bytes rsa = rsaBlock(key.privateBlob, [this] {
        // A fixed date inside the validity instead of the clock, so the block is the same in each
        // run and tests can expect the exact value.
        Bytes m = dateBytes(kIssueDate + 1000);
        m.insert(m.end(), records.begin(), records.end());
        return m;
    }());
    const Bytes block = assemble(certificate, rsa);

    void SetUp() override {
        ASSERT_FALSE(certificate.empty());
        ASSERT_EQ(rsa.size(), 128u);
        // The unchanged block must decode, otherwise the refusals in the tests below would prove
        // nothing. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(decode(block));
    }
};

TEST_F(SignatureDecode, RejectsFramingThatDoesNotAddUp) {
    const Bytes labelled(block.begin(), block.begin() + kLabelLength);
    Bytes labelAndVersion = labelled;
    labelAndVersion.push_back(2);
    const Bytes bare(block.begin() + kLabelLength, block.end());
    const size_t c = certificate.size();
    // Changes one byte of a copy. At 13, the high byte of C, 0xFF turns 260 = 0x0104 into 0xFF04 =
    // 65284; at 15 + c it turns S = 128 into 0xFF80 = 65408. Both point far past the end.
    const auto with = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    // Here the framing adds up and S matches the bytes present, so the refusal must come from S
    // differing from the holder key's k.
    Bytes longerRsa = rsa;
    longerRsa.push_back(0);

    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"one byte", {2}},
        {"three bytes", {2, 0, 0}},
        {"the label alone", labelled},
        {"the label and the version byte", labelAndVersion},
        {"version 1", with(block, 11, 1)},
        {"version 3", with(block, 11, 3)},
        {"bare, version 1", with(bare, 0, 1)},
        {"bare, version 3", with(bare, 0, 3)},
        {"C past the end", with(block, 13, 0xFF)},
        {"C one more than the bytes", assemble(certificate, c + 1, {}, 0)},
        {"S missing", Bytes(block.begin(), block.begin() + 14 + static_cast<long>(c))},
        {"S cut", Bytes(block.begin(), block.begin() + 15 + static_cast<long>(c))},
        {"S past the end", with(block, 15 + c, 0xFF)},
        {"S one less than k", assemble(certificate, c, Bytes(rsa.begin(), rsa.end() - 1), rsa.size() - 1)},
        {"S one more than k", assemble(certificate, c, longerRsa, longerRsa.size())},
        {"S zero", assemble(certificate, c, {}, 0)},
        {"signed by another key", assemble(certificate, rsaBlock(signer(1024, 1).privateBlob, dateBytes(1)))},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(decode(bytes));
    }
    // Called directly because the helper passes a null pointer only together with length 0.
    EXPECT_EQ(Signature::decode(nullptr, 100), nullptr);
}

// Certificate::decode ignores bytes after its RSA block, so a C that
// covers a few more bytes decodes the same.
TEST_F(SignatureDecode, CertificateFieldMayCarryMoreBytes) {
    Bytes padded = certificate;
    padded.insert(padded.end(), 7, 0xCC);
    for (bool label : {true, false}) {
        const std::unique_ptr<Signature> s = decode(assemble(padded, padded.size(), rsa, rsa.size(), label));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->getDate(), kIssueDate + 1000);
        expectRecords(s->getContent(), invoiceRecords());
    }
}

TEST_F(SignatureDecode, SignedMessageMustHoldTheDate) {
    // Stored as 05 00 00 00 01: a reader that kept just four bytes would return 5.
    const uint64_t beyond2038 = (uint64_t{1} << 32) + 5;
    const uint64_t largest = TarvikSDK::kDateMask;
    struct Case {
        const char* what;
        Bytes message;
        bool decodes;
        uint64_t date;
    } cases[] = {
        {"four bytes", {1, 2, 3, 4}, false, 0},
        {"exactly the date", dateBytes(kIssueDate + 1), true, kIssueDate + 1},
        {"after 2038", dateBytes(beyond2038), true, beyond2038},
        {"the largest date", dateBytes(largest), true, largest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes r = rsaBlock(key.privateBlob, c.message);
        ASSERT_EQ(r.size(), 128u);
        const std::unique_ptr<Signature> s = decode(assemble(certificate, r));
        // Fatal, so that a wrong outcome stops before the date is compared; for the refused
        // message s is null and there is nothing more to check.
        ASSERT_EQ(s != nullptr, c.decodes);
        if (s) {
            EXPECT_EQ(s->getDate(), c.date);
            EXPECT_EQ(s->getContent().keyCount(), 0);
        }
    }
}

// isValid judges the signing date carried in the block, with both ends of
// the validity excluded, and a test certificate only when allowed.
TEST_F(SignatureDecode, IsValidJudgesTheSigningDate) {
    // Same holder key and root as the fixture's certificate, so the same RSA blocks verify under
    // both and only the test flag differs. Dates 1600000001 to 2231151999 are valid; allowing test
    // certificates does not widen that range.
    const Bytes testCertificate = certificateFor(key.publicBlob, 3, 1 | kTestFlag);
    struct Case {
        uint64_t date;
        bool test;
        bool valid;
        bool validAllowingTest;
    } cases[] = {
        {kIssueDate, false, false, false},
        {kIssueDate + 1, false, true, true},
        {kIssueDate + kValidity - 1, false, true, true},
        {kIssueDate + kValidity, false, false, false},
        {kIssueDate + 1, true, false, true},
        {kIssueDate + kValidity, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.date) + (c.test ? " test" : ""));
        const std::unique_ptr<Signature> s =
            decode(assemble(c.test ? testCertificate : certificate, rsaBlock(key.privateBlob, dateBytes(c.date))));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->isValid(false), c.valid);
        EXPECT_EQ(s->isValid(true), c.validAllowingTest);
    }
}

// No damaged block verifies: flip each bit of a valid one in turn.
TEST_F(SignatureDecode, EveryBitFlipIsRejected) {
    size_t accepted = 0;
    Bytes damaged = block;
    // Covers the label, version, both lengths, the certificate and the RSA block: 404 bytes, 3232
    // flips. The first label byte is 'T' = 0x54, which no single flip turns into the 2 that starts
    // a block without a label.
    for (size_t i = 0; i < block.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            damaged[i] ^= static_cast<uint8_t>(1u << bit);
            const std::unique_ptr<Signature> s(
                Signature::decode(damaged.data(), static_cast<unsigned short>(damaged.size())));
            // Counts each accepted flip but reports the first five only, so that a broad failure
            // does not flood the log; the total follows after the loop.
            if (s && ++accepted <= 5) {
                ADD_FAILURE() << "accepted with byte " << i << " bit " << bit << " flipped";
            }
            // Puts back byte i alone, so each try differs from the valid block in one bit provided
            // that decode leaves its input as it was.
            damaged[i] = block[i];
        }
    }
    EXPECT_EQ(accepted, 0u) << "of " << 8 * block.size() << " flips";
}

} // namespace
