#include "issuer.h"

#include "codec/internal.h"

namespace tarvik_test {

namespace {
#include "dev_root_private.inc"

const unsigned char* privateRoot(unsigned root) {
    static const unsigned char* const roots[4] = {devRootPrivate0, devRootPrivate1, devRootPrivate2,
                                                  devRootPrivate3};
    return root < 4 ? roots[root] : nullptr;
}

void put(Bytes& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void placeRightAligned(Bytes& out, const Bytes& value, unsigned units) {
    const size_t field = 8 * size_t{units};
    out.push_back(static_cast<uint8_t>(units));
    out.insert(out.end(), field - value.size(), 0);
    out.insert(out.end(), value.begin(), value.end());
}
} // namespace

Bytes certificateBody(const CertificateFields& f) {
    Bytes b;
    b.push_back(f.type);
    put(b, f.countryCode, 2);
    b.push_back(static_cast<uint8_t>(f.uid.size()));
    b.insert(b.end(), f.uid.begin(), f.uid.end());
    b.insert(b.end(), f.holderKey.begin(), f.holderKey.end());
    put(b, f.issueDate, 5);
    put(b, f.validity, 4);
    b.insert(b.end(), f.properties.begin(), f.properties.end());
    return b;
}

Bytes issue(const Bytes& body, unsigned root, uint32_t rootIndexField) {
    const unsigned char* key = privateRoot(root);
    if (key == nullptr) {
        return {};
    }
    const unsigned short n = TarvikSDK::getBlockLength(key);
    Bytes block;
    put(block, rootIndexField, 4);
    block.resize(4 + size_t{n});
    if (TarvikSDK::signBlock(key, body.data(), static_cast<unsigned short>(body.size()), block.data() + 4) != n) {
        return {};
    }
    return block;
}

Bytes issue(const Bytes& body, unsigned root) { return issue(body, root, root); }

Bytes issue(const CertificateFields& fields, unsigned root) { return issue(certificateBody(fields), root); }

Bytes rootPublic(unsigned root) { return root < 4 ? blobBytes(TarvikSDK::getrKey(root)) : Bytes{}; }

Bytes rootPrivate(unsigned root) { return root < 4 ? blobBytes(privateRoot(root)) : Bytes{}; }

size_t blobSize(const uint8_t* blob) {
    const size_t l = blob[1];
    return 3 + 8 * l + 8 * size_t{blob[2 + 8 * l]};
}

Bytes blobBytes(const uint8_t* blob) { return blob ? Bytes(blob, blob + blobSize(blob)) : Bytes{}; }

Bytes makeBlob(uint8_t kind, const Bytes& modulus, const Bytes& exponent, unsigned modulusUnits,
               unsigned exponentUnits) {
    const auto fewest = [](const Bytes& v) { return static_cast<unsigned>((v.size() + 7) / 8); };
    Bytes b{kind};
    placeRightAligned(b, modulus, modulusUnits ? modulusUnits : fewest(modulus));
    placeRightAligned(b, exponent, exponentUnits ? exponentUnits : fewest(exponent));
    return b;
}

} // namespace tarvik_test
