/*
 * Builds the real inputs in stages: fixed bodies are issued into certificates, and the first two
 * of those are combined with each record set, then signed with the holder's private key as blocks
 * or pictures. Order matters throughout, because issuers, certificates and seeds are matched by
 * position.
 */
#include "real_blocks.h"

#include "codec/internal.h"
#include "issuer.h"

#include <cstdlib>
#include <string>

namespace tarvik_fuzz {

using TarvikSDK::Signature;

namespace {

// Root 3 (2048 bits) holds and signs; its public blob fits only a larger
// root's block.
constexpr unsigned kHolderRoot = 3;
// Issuing root for each body, by position: body 0 goes to root 2, body 1 to root 0.
constexpr unsigned kIssuers[] = {2, 0, 2, 1};
constexpr size_t kLabelLength = 11;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

using Record = std::pair<std::string, Bytes>;

// The sets cover a 32-byte binary value, an empty key, an empty value and no records at all.
const std::vector<std::vector<Record>>& recordSets() {
    static const std::vector<std::vector<Record>> sets = {
        {{"id", text("12345")}, {"name", text("Jane Doe")}, {"amount", text("12.50")}, {"hash", Bytes(32, 0xC3)}},
        {{"currency", text("EUR")}, {"", text("v")}, {"note", Bytes()}, {"subject", text("rent, May")}},
        {},
    };
    return sets;
}

void putAll(Signature::ContentEdit& edit, const std::vector<Record>& set) {
    for (const auto& [key, value] : set) {
        edit.put(reinterpret_cast<const unsigned char*>(key.data()), static_cast<unsigned short>(key.size()),
                 value.data(), static_cast<unsigned short>(value.size()));
    }
}

} // namespace

std::vector<Bytes> realCertificateBodies() {
    tarvik_test::CertificateFields a;
    a.type = 1;
    a.countryCode = 49;
    a.uid = text("ID-0001");
    a.holderKey = tarvik_test::rootPublic(kHolderRoot);
    a.issueDate = 1700000000;
    a.validity = 10u * 365 * 86400;
    // Each property is an id, a length and that many bytes; id 1 appears twice here, first with
    // "abc" and then with "yz".
    a.properties = {1, 3, 'a', 'b', 'c', 2, 1, 'x', 1, 2, 'y', 'z'};
    tarvik_test::CertificateFields b = a;
    // Type 1 with the top bit set. certificateFields requires getType to stay below 0x80, so that
    // bit must not show there.
    b.type = 0x81;
    b.countryCode = 0;
    b.uid.clear();
    b.issueDate = 0;
    b.validity = 0xFFFFFFFF;
    b.properties.clear();
    tarvik_test::CertificateFields cutShort = a;
    // The second property claims 9 bytes but only one follows.
    cutShort.properties = {1, 3, 'a', 'b', 'c', 2, 9, 'x'};
    tarvik_test::CertificateFields zeroLength = a;
    // Id 8 has length zero with another property after it, and the final 4 is an id without a
    // length.
    zeroLength.properties = {7, 1, 'q', 8, 0, 9, 1, 'r', 4};
    std::vector<Bytes> bodies;
    // Keep `a` and `b` first: signEach signs with the first two certificates, and the other two
    // have damaged property areas.
    for (const auto* fields : {&a, &b, &cutShort, &zeroLength}) {
        bodies.push_back(tarvik_test::certificateBody(*fields));
    }
    return bodies;
}

std::vector<Bytes> realCertificates() {
    std::vector<Bytes> blocks;
    const std::vector<Bytes> bodies = realCertificateBodies();
    for (size_t i = 0; i < bodies.size(); ++i) {
        blocks.push_back(tarvik_test::issue(bodies[i], kIssuers[i % 4]));
    }
    return blocks;
}

std::vector<Bytes> realRecordRuns() {
    std::vector<Bytes> runs;
    const Bytes certificate = realCertificates()[0];
    for (const auto& set : recordSets()) {
        Signature::ContentEdit edit(certificate.data(), static_cast<unsigned short>(certificate.size()));
        putAll(edit, set);
        const unsigned char* records = TarvikSDK::Internals::records(edit);
        // The run is copied while `edit`, which supplied the pointer, is still alive.
        runs.emplace_back(records, records + TarvikSDK::Internals::recordLength(edit));
    }
    return runs;
}

namespace {

// Calls sign(edit, holder key) for every certificate and record set that
// realSignatures() signs, in its order.
template <typename Sign>
void signEach(Sign sign) {
    const Bytes holder = tarvik_test::rootPrivate(kHolderRoot);
    const std::vector<Bytes> certificates = realCertificates();
    // Two certificates by three record sets make six calls.
    for (size_t c = 0; c < 2; ++c) {
        for (const auto& set : recordSets()) {
            Signature::ContentEdit edit(certificates[c].data(), static_cast<unsigned short>(certificates[c].size()));
            putAll(edit, set);
            sign(edit, holder.data());
        }
    }
}

} // namespace

std::vector<Bytes> realSignatures() {
    std::vector<Bytes> blocks;
    signEach([&](const Signature::ContentEdit& edit, const unsigned char* holder) {
        Bytes block(2048);
        // Shrinks the 2048-byte buffer to the length encode returned; a result of 11 bytes or
        // fewer adds no block.
        block.resize(Signature::encode(edit, holder, block.data(), static_cast<unsigned short>(block.size())));
        if (block.size() > kLabelLength) {
            blocks.push_back(block);
            // Each labelled block is followed by the same block without its first 11 bytes, so the
            // labelled ones sit at even indexes.
            blocks.emplace_back(block.begin() + kLabelLength, block.end());
        }
    });
    return blocks;
}

std::vector<ImageBuffer> realSignaturePictures(unsigned char moduleSize) {
    std::vector<ImageBuffer> pictures;
    signEach([&](const Signature::ContentEdit& edit, const unsigned char* holder) {
        unsigned int* const image = Signature::encodeImage(edit, holder, moduleSize);
        FUZZ_CHECK(image != nullptr);
        // Two size words plus the pixels, multiplied as size_t; the copy must come before the free
        // below.
        pictures.emplace_back(image, image + 2 + size_t{image[0]} * image[1]);
        std::free(image);
    });
    return pictures;
}

} // namespace tarvik_fuzz
