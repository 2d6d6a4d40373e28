// The library's whole road in one program: generate a signer's key pair,
// have a development root issue a certificate for it, sign four records,
// then check the signature block and print what it carries; write the
// picture of a signature as signature.png in the current directory and read
// that file back as a verifier would.
//
// Only the certificate comes from outside the library: a real signer gets
// it from the issuer. Here the test issuer plays that part with the
// development roots, whose private halves are public.
#include <TarvikSDK.h>

#include "issuer.h"
#include "png_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned short kSignerBits = 2048;
constexpr unsigned kRoot = 0;
constexpr unsigned short kBlockBufferSize = 1556; // room for any signature block
constexpr unsigned char kPropertyAddress = 1;
constexpr unsigned char kModuleSize = 3; // pixels per module of the picture
constexpr const char* kPictureFile = "signature.png";

struct Record {
    const char* key;
    Bytes value;
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

size_t blobSize(const unsigned char* blob) {
    const size_t l = blob[1];
    return 3 + 8 * l + 8 * size_t{blob[2 + 8 * l]};
}

std::string isoDate(unsigned long long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    char out[32];
    const std::tm* utc = std::gmtime(&t);
    if (utc == nullptr || std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", utc) == 0) {
        return std::to_string(seconds) + " s";
    }
    return out;
}

// Printable bytes as text, anything else as hex.
std::string show(const unsigned char* bytes, size_t n) {
    bool printable = true;
    for (size_t i = 0; i < n; ++i) {
        printable = printable && std::isprint(bytes[i]);
    }
    if (printable) {
        return "\"" + std::string(bytes, bytes + n) + "\"";
    }
    std::string hex;
    char digits[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        hex += digits;
    }
    return hex;
}

// A development certificate for the signer's public key, valid for two
// years from yesterday.
Bytes issueCertificate(TarvikSDK::KeyPair& signer) {
    const unsigned char* holder = signer.getPublic();
    tarvik_test::CertificateFields fields;
    fields.type = 1;
    fields.countryCode = 276;
    fields.uid = text("SHOP-0042");
    fields.holderKey.assign(holder, holder + blobSize(holder));
    fields.issueDate = static_cast<uint64_t>(std::time(nullptr)) - 86400;
    fields.validity = 2 * 365 * 86400;
    const Bytes address = text("Hauptstrasse 1, Berlin");
    fields.properties = {kPropertyAddress, static_cast<unsigned char>(address.size())};
    fields.properties.insert(fields.properties.end(), address.begin(), address.end());
    return tarvik_test::issue(fields, kRoot);
}

std::vector<Record> invoiceRecords() {
    Bytes hash(32);
    for (size_t i = 0; i < hash.size(); ++i) {
        hash[i] = static_cast<unsigned char>(0x3C + 7 * i);
    }
    return {{"id", text("INV-2024-0042")},
            {"name", text("Ada Lovelace")},
            {"amount", text("1250.00 EUR")},
            {"hash", hash}};
}

// Adds the records to the builder; false when one does not fit.
bool putRecords(TarvikSDK::Signature::ContentEdit& edit, const std::vector<Record>& records) {
    for (const Record& r : records) {
        const std::string key = r.key;
        if (!edit.put(reinterpret_cast<const unsigned char*>(key.data()), static_cast<unsigned short>(key.size()),
                      r.value.data(), static_cast<unsigned short>(r.value.size()))) {
            return false;
        }
    }
    std::printf("record room left: %d bytes\n", edit.getFreeSpace());
    return true;
}

// Signs the builder's records with the signer's private key; an empty
// result on failure.
Bytes sign(const TarvikSDK::Signature::ContentEdit& edit, TarvikSDK::KeyPair& signer) {
    Bytes block(kBlockBufferSize);
    const unsigned short n = TarvikSDK::Signature::encode(edit, signer.getPrivate(), block.data(), kBlockBufferSize);
    block.resize(n);
    return block;
}

void printCertificate(const TarvikSDK::Certificate& c) {
    unsigned char buffer[1024];
    std::printf("certificate:\n");
    std::printf("  type:         %u%s\n", c.getType(), c.isTest() ? " (test)" : "");
    std::printf("  country code: %u\n", c.getCountryCode());
    const unsigned short uidLength = c.getUid(buffer, sizeof buffer);
    std::printf("  uid:          %s\n", show(buffer, uidLength).c_str());
    std::printf("  key size:     %u bits\n", c.getKeySize());
    std::printf("  issued:       %s\n", isoDate(c.getDate()).c_str());
    std::printf("  valid until:  %s\n", isoDate(c.getDate() + c.getValidity()).c_str());
    unsigned char ids[64];
    const unsigned char count = c.getPropertyName(ids, sizeof ids);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned short n = c.getProperty(ids[i], buffer, sizeof buffer);
        std::printf("  property %u:   %s\n", ids[i], show(buffer, n).c_str());
    }
}

void printContent(const TarvikSDK::Signature::Content& content) {
    unsigned char key[256];
    unsigned char value[1024];
    std::printf("records (%u):\n", content.keyCount());
    for (unsigned short i = 0; i < content.keyCount(); ++i) {
        const unsigned short k = content.getKey(i, key, sizeof key);
        const unsigned short v = content.getValue(i, value, sizeof value);
        std::printf("  %-7s %s\n", std::string(key, key + k).c_str(), show(value, v).c_str());
    }
}

} // namespace

int main() {
    const std::unique_ptr<TarvikSDK::KeyPair> signer(TarvikSDK::KeyPair::generate(kSignerBits));
    if (!signer) {
        std::fprintf(stderr, "key generation failed\n");
        return 1;
    }
    std::printf("library version %u\n", TarvikSDK::getVersion());
    std::printf("signer key pair: %u bits (private blob %zu bytes, public blob %zu bytes)\n", kSignerBits,
                blobSize(signer->getPrivate()), blobSize(signer->getPublic()));

    const Bytes certificate = issueCertificate(*signer);
    if (certificate.empty()) {
        std::fprintf(stderr, "the development root could not issue the certificate\n");
        return 1;
    }
    std::printf("certificate block: %zu bytes, development root %u\n", certificate.size(), kRoot);

    TarvikSDK::Signature::ContentEdit edit(certificate.data(), static_cast<unsigned short>(certificate.size()));
    Bytes block = putRecords(edit, invoiceRecords()) ? sign(edit, *signer) : Bytes{};
    if (block.empty()) {
        std::fprintf(stderr, "signing failed\n");
        return 1;
    }
    std::printf("signature block: %zu bytes\n\n", block.size());

    const std::unique_ptr<TarvikSDK::Signature> checked(
        TarvikSDK::Signature::decode(block.data(), static_cast<unsigned short>(block.size())));
    if (!checked) {
        std::fprintf(stderr, "the signature block did not verify\n");
        return 1;
    }
    std::printf("signed at:      %s\n", isoDate(checked->getDate()).c_str());
    printCertificate(checked->getCertificate());
    printContent(checked->getContent());
    std::printf("valid:          %s\n", checked->isValid(false) ? "yes" : "no");

    // The same records signed again, as the picture of a Data Matrix symbol;
    // the image buffer is the caller's to free.
    const ImageBuffer picture(TarvikSDK::Signature::encodeImage(edit, signer->getPrivate(), kModuleSize), &std::free);
    if (!picture || !writePng(kPictureFile, picture.get())) {
        std::fprintf(stderr, "the signature picture could not be made or written\n");
        return 1;
    }
    std::printf("picture:        %s, %u x %u pixels\n", kPictureFile, picture.get()[0], picture.get()[1]);

    // What a verifier does with a scan: find the symbol in the picture and
    // check what it carries.
    const ImageBuffer scan = readPng(kPictureFile);
    const std::unique_ptr<TarvikSDK::Signature> read(scan ? TarvikSDK::Signature::decode(scan.get()) : nullptr);
    if (!read) {
        std::fprintf(stderr, "%s could not be read back into a signature\n", kPictureFile);
        return 1;
    }
    std::printf("read back:      %s, %u records, signed at %s, valid: %s\n", kPictureFile,
                read->getContent().keyCount(), isoDate(read->getDate()).c_str(), read->isValid(false) ? "yes" : "no");
    return checked->isValid(false) && read->isValid(false) ? 0 : 1;
}
