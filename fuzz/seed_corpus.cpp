// Writes each target's seed corpus into <folder>/<target>/: real certificate
// blocks and bodies, record runs, signature blocks, damage scripts over them,
// key blobs with RSA blocks that verify, signature pictures, symbols of every
// encodation and damage scripts over real pictures.
#include "issuer.h"
#include "picture_input.h"
#include "real_blocks.h"
#include "symbol_builder.h"

#include <dmtx.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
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

// Signature pictures at one and two pixels a module, and tiny ones.
std::vector<Bytes> pictureInputs(Bytes (*input)(const tarvik_fuzz::ImageBuffer&)) {
    std::vector<tarvik_fuzz::ImageBuffer> pictures = tarvik_fuzz::realSignaturePictures(1);
    const std::vector<tarvik_fuzz::ImageBuffer> larger = tarvik_fuzz::realSignaturePictures(2);
    pictures.insert(pictures.end(), larger.begin(), larger.begin() + 2);
    pictures.push_back({1, 1, 0xFF000000u});
    pictures.push_back({3, 3, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu,
                        0xFF000000u, 0xFFFFFFFFu, 0xFF000000u});
    std::vector<Bytes> inputs;
    for (const auto& picture : pictures) {
        inputs.push_back(input(picture));
    }
    return inputs;
}

// The data codewords that libdmtx's encoder makes in each encodation, and
// two malformed streams that libdmtx refuses by itself.
std::vector<Bytes> symbolInputs() {
    const auto text = [](const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); };
    const struct {
        int scheme;
        Bytes text;
    } streams[] = {
        {DmtxSchemeAscii, text("Tarvik 2: 12.50 EUR")},
        {DmtxSchemeC40, text("TARVIK SIG 2 OF 12")},
        {DmtxSchemeText, text("tarvik sig 2 of 12")},
        {DmtxSchemeX12, text("TARVIK*12>34 5")},
        {DmtxSchemeEdifact, text("TARVIK@SIG.2;")},
        {DmtxSchemeBase256, {0x00, 0xFF, 0x80, 0x7F, 0x01, 0xFE, 0x15}},
    };
    std::vector<Bytes> inputs;
    for (const auto& stream : streams) {
        int sizeIdx = 0;
        Bytes data;
        if (tarvik_test::encoderCodewords(stream.text, stream.scheme, sizeIdx, data)) {
            data.insert(data.begin(), static_cast<uint8_t>(sizeIdx));
            inputs.push_back(data);
        }
    }
    // Base256 length 200 (randomised at position 2) in a 10 x 10 symbol;
    // ASCII upper shift of 200.
    inputs.push_back({0, 0xE7, 200 + 43 + 1});
    inputs.push_back({0, 235, 200});
    return inputs;
}

// For every picture: no damage, one module darkened, one lightened, a row
// of grey modules, and more than error correction repairs.
std::vector<Bytes> symbolDamageScripts(size_t pictures) {
    std::vector<Bytes> scripts;
    for (size_t i = 0; i < pictures; ++i) {
        const auto index = static_cast<uint8_t>(i);
        scripts.push_back({index});
        scripts.push_back({index, 5, 5, 0});
        scripts.push_back({index, 6, 9, 255});
        Bytes row{index}, heavy{index};
        for (uint8_t c = 0; c < 40; ++c) {
            row.insert(row.end(), {20, c, 128});
        }
        for (unsigned k = 0; k < 400; ++k) {
            heavy.insert(heavy.end(), {static_cast<uint8_t>(k * 7 + 3), static_cast<uint8_t>(k * 13 + 5),
                                       static_cast<uint8_t>(k & 1 ? 0 : 255)});
        }
        scripts.push_back(row);
        scripts.push_back(heavy);
    }
    return scripts;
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
    write(folder, "image_decode", pictureInputs(tarvik_fuzz::imageInput));
    write(folder, "raster_decode", pictureInputs(tarvik_fuzz::rasterInput));
    write(folder, "symbol_codewords", symbolInputs());
    write(folder, "symbol_damage", symbolDamageScripts(signatures.size() / 2));
    std::printf("seed corpora written to %s\n", folder.string().c_str());
    return 0;
}
