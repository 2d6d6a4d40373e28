// Writes each target's seed corpus into <folder>/<target>/: real certificate
// blocks and bodies, record runs, signature blocks, damage scripts over them,
// and key blobs with RSA blocks that verify.
#include "issuer.h"
#include "real_blocks.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using tarvik_fuzz::Bytes;

void write(const fs::path& folder, const std::string& target, const std::vector<Bytes>& inputs) {
    const fs::path dir = folder / target;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::ofstream out(dir / ("seed-" + std::to_string(i)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(inputs[i].data()), static_cast<std::streamsize>(inputs[i].size()));
    }
}

// Whole, one byte short, one byte long, and the last byte flipped.
std::vector<Bytes> damageScripts(const std::vector<Bytes>& signatures) {
    std::vector<Bytes> scripts;
    for (size_t i = 0; i < signatures.size(); ++i) {
        const size_t n = signatures[i].size();
        for (const size_t length : {n, n - 1, n + 1}) {
            scripts.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
        }
        Bytes flip(3 + n);
        flip[0] = static_cast<uint8_t>(i);
        flip[1] = static_cast<uint8_t>(n);
        flip[2] = static_cast<uint8_t>(n >> 8);
        flip.back() = 1;
        scripts.push_back(flip);
    }
    return scripts;
}

Bytes blobInput(const Bytes& blob, const uint8_t* block, size_t blockSize) {
    Bytes input{static_cast<uint8_t>(blob.size()), static_cast<uint8_t>(blob.size() >> 8)};
    input.insert(input.end(), blob.begin(), blob.end());
    input.insert(input.end(), block, block + blockSize);
    return input;
}

// Root public keys with the certificate blocks they issued, a private key
// with a message, and a toy key.
std::vector<Bytes> blobInputs(const std::vector<Bytes>& certificates) {
    const uint8_t message[] = {'h', 'e', 'l', 'l', 'o'};
    const Bytes toy = tarvik_test::makeBlob(0, {0x01, 0x00, 0x01}, {0x03});
    return {
        blobInput(tarvik_test::rootPublic(certificates[0][0]), certificates[0].data() + 4, certificates[0].size() - 4),
        blobInput(tarvik_test::rootPublic(certificates[1][0]), certificates[1].data() + 4, certificates[1].size() - 4),
        blobInput(tarvik_test::rootPrivate(3), message, sizeof message),
        blobInput(toy, message, 2),
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder(argv[1]);
    const std::vector<Bytes> certificates = tarvik_fuzz::realCertificates();
    const std::vector<Bytes> signatures = tarvik_fuzz::realSignatures();
    write(folder, "certificate_decode", certificates);
    write(folder, "certificate_body", tarvik_fuzz::realCertificateBodies());
    write(folder, "signature_decode", signatures);
    write(folder, "signature_damage", damageScripts(signatures));
    write(folder, "content_reader", tarvik_fuzz::realRecordRuns());
    write(folder, "key_blob", blobInputs(certificates));
    std::printf("seed corpora written to %s\n", folder.string().c_str());
    return 0;
}
