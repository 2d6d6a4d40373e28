#include "codec/internal.h"
#include "issuer.h"

#include <gtest/gtest.h>

using namespace tarvik_test;

TEST(Smoke, RootsLoad) {
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_NE(TarvikSDK::getrKey(i), nullptr);
    }
}
