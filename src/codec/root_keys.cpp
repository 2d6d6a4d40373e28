// The four built-in root public keys. Their values come from the folder the
// build was configured with (TARVIK_ROOT_KEYS_DIR); the arrays are constants.
#include "internal.h"

namespace TarvikSDK {
namespace {
#include "root_key_data.inc"
} // namespace

const unsigned char* getrKey(uint32_t rootIndex) {
    struct Root {
        const unsigned char* blob;
        unsigned short length;
    };
    static constexpr Root roots[4] = {{_p0, sizeof _p0}, {_p1, sizeof _p1}, {_p2, sizeof _p2}, {_p3, sizeof _p3}};
    if (rootIndex > 3) {
        return nullptr;
    }
    const Root& root = roots[rootIndex];
    return isKeyBlob(root.blob, root.length) ? root.blob : nullptr;
}

} // namespace TarvikSDK
