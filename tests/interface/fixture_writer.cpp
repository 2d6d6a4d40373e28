// Writes what the interface tests cannot make through the public interface:
// a certificate issued with development root 0 whose holder key is the
// public half of the committed 2048-bit pair (root 3), and that pair's
// private key blob. File layout: certificate length (2 bytes, little-endian),
// the certificate block, the private key blob.
#include "issuer.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace tarvik_test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    CertificateFields fields;
    fields.type = 5;
    fields.countryCode = 276;
    fields.uid = {'s', 'i', 'g', 'n', 'e', 'r', '-', '1'};
    fields.holderKey = rootPublic(3);
    fields.issueDate = 0;
    fields.validity = 0xFFFFFFFFu;
    const Bytes certificate = issue(fields, 0);
    const Bytes privateKey = rootPrivate(3);
    if (certificate.empty() || privateKey.empty()) {
        std::fprintf(stderr, "could not issue the certificate\n");
        return 1;
    }
    Bytes out{static_cast<uint8_t>(certificate.size() & 0xFF), static_cast<uint8_t>(certificate.size() >> 8)};
    out.insert(out.end(), certificate.begin(), certificate.end());
    out.insert(out.end(), privateKey.begin(), privateKey.end());
    std::FILE* f = std::fopen(argv[1], "wb");
    const bool written = f != nullptr && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (f == nullptr || std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
