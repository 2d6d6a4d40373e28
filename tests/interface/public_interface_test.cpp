// The public interface as an application sees it: this program links the
// shared library alone (on Windows the DLL), so every call crosses the
// library's export boundary, and signing and key generation run on the
// platform's own clock and random source inside the library.
#include "TarvikSDK.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using TarvikSDK::Certificate;
using TarvikSDK::KeyPair;
using TarvikSDK::Signature;

const char* fixturePath = nullptr;

// A certificate of root 0 with a 2048-bit holder key, and that key's private
// blob, as tarvik_interface_fixture writes them.
struct Signer {
    Bytes certificate;
    Bytes privateKey;
};

size_t blobSize(const unsigned char* blob) {
    const size_t l = blob[1];
    return 3 + 8 * l + 8 * size_t{blob[2 + 8 * l]};
}

const Signer& signer() {
    static const Signer s = [] {
        Signer out;
        Bytes file;
        if (std::FILE* f = fixturePath ? std::fopen(fixturePath, "rb") : nullptr) {
            unsigned char chunk[4096];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
                file.insert(file.end(), chunk, chunk + n);
            }
            std::fclose(f);
        }
        const size_t c = file.size() >= 2 ? file[0] + 256 * size_t{file[1]} : 0;
        if (c != 0 && file.size() > 2 + c + 3) {
            out.certificate.assign(file.begin() + 2, file.begin() + 2 + static_cast<long>(c));
            out.privateKey.assign(file.begin() + 2 + static_cast<long>(c), file.end());
        }
        return out;
    }();
    return s;
}

class PublicInterface : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(signer().certificate.empty()) << "no fixture read from " << (fixturePath ? fixturePath : "(none)");
        ASSERT_EQ(blobSize(signer().privateKey.data()), signer().privateKey.size());
    }

    static unsigned short length(const Bytes& b) { return static_cast<unsigned short>(b.size()); }

    // Signs `records` with the fixture's certificate and `privateKey` into
    // a block of exactly the returned size (empty on failure).
    static Bytes sign(const std::vector<std::pair<std::string, std::string>>& records, const Bytes& privateKey) {
        Signature::ContentEdit edit(signer().certificate.data(), length(signer().certificate));
        for (const auto& r : records) {
            if (!edit.put(reinterpret_cast<const unsigned char*>(r.first.data()),
                          static_cast<unsigned short>(r.first.size()),
                          reinterpret_cast<const unsigned char*>(r.second.data()),
                          static_cast<unsigned short>(r.second.size()))) {
                return {};
            }
        }
        Bytes block(2048);
        block.resize(Signature::encode(edit, privateKey.data(), block.data(), length(block)));
        return block;
    }

    static std::string text(unsigned short n, const unsigned char* b) { return std::string(b, b + n); }
};

TEST_F(PublicInterface, SignsAndChecksRecordsOnTheSystemClock) {
    const std::vector<std::pair<std::string, std::string>> records = {
        {"id", "4711"}, {"name", "Ada Lovelace"}, {"amount", "12.50 EUR"}};
    const long long before = static_cast<long long>(std::time(nullptr));
    Bytes block = sign(records, signer().privateKey);
    const long long after = static_cast<long long>(std::time(nullptr));
    ASSERT_EQ(block.size(), signer().certificate.size() + 256 + 16);

    const std::unique_ptr<Signature> s(Signature::decode(block.data(), length(block)));
    ASSERT_NE(s, nullptr);
    // The date comes from the library's own clock (GetSystemTimeAsFileTime on
    // Windows); the C runtime's time() brackets it.
    EXPECT_GE(static_cast<long long>(s->getDate()), before);
    EXPECT_LE(static_cast<long long>(s->getDate()), after);
    EXPECT_TRUE(s->isValid(false));

    const Signature::Content& content = s->getContent();
    ASSERT_EQ(content.keyCount(), records.size());
    unsigned char buffer[64];
    for (unsigned short i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].first);
        EXPECT_EQ(text(content.getKey(i, buffer, sizeof buffer), buffer), records[i].first);
        EXPECT_EQ(text(content.getValue(i, buffer, sizeof buffer), buffer), records[i].second);
    }

    // The embedded certificate, also through the exported copy constructor.
    const Certificate copy(s->getCertificate());
    for (const Certificate* c : {&s->getCertificate(), &copy}) {
        EXPECT_EQ(c->getType(), 5);
        EXPECT_FALSE(c->isTest());
        EXPECT_EQ(c->getCountryCode(), 276);
        EXPECT_EQ(text(c->getUid(buffer, sizeof buffer), buffer), "signer-1");
        EXPECT_EQ(c->getKeySize(), 2048);
        Bytes key = signer().privateKey;
        EXPECT_TRUE(c->isPrivateMatch(key.data(), length(key)));
    }
}

TEST_F(PublicInterface, RefusesDamagedBlocks) {
    const Bytes block = sign({{"id", "1"}}, signer().privateKey);
    ASSERT_FALSE(block.empty());
    const size_t rsaStart = block.size() - 256;
    struct Case {
        const char* what;
        size_t at;       // byte flipped, or block.size() for none
        size_t cutBy;    // bytes removed at the end
    } const cases[] = {
        {"intact", block.size(), 0},
        {"label", 0, 0},
        {"certificate block", 20, 0},
        {"first RSA byte", rsaStart, 0},
        {"last RSA byte", block.size() - 1, 0},
        {"one byte short", block.size(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged(block.begin(), block.end() - static_cast<long>(c.cutBy));
        if (c.at < damaged.size()) {
            damaged[c.at] ^= 0x01;
        }
        const std::unique_ptr<Signature> s(Signature::decode(damaged.data(), length(damaged)));
        // A flipped label byte only makes the block unlabelled, and so unreadable.
        EXPECT_EQ(s != nullptr, c.at == block.size() && c.cutBy == 0);
    }

    Bytes certificate = signer().certificate;
    EXPECT_NE(std::unique_ptr<Certificate>(Certificate::decode(certificate.data(), length(certificate))), nullptr);
    certificate.back() ^= 0x80;
    EXPECT_EQ(std::unique_ptr<Certificate>(Certificate::decode(certificate.data(), length(certificate))), nullptr);
}

TEST_F(PublicInterface, GeneratesKeyPairsFromTheSystemRandomSource) {
    const std::unique_ptr<KeyPair> a(KeyPair::generate(512)), b(KeyPair::generate(512));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (KeyPair* pair : {a.get(), b.get()}) {
        ASSERT_EQ(blobSize(pair->getPublic()), 75u);
        EXPECT_EQ(pair->getPrivate()[0], 1);
        EXPECT_EQ(pair->getPublic()[0], 0);
        EXPECT_EQ(Bytes(pair->getPrivate() + 1, pair->getPrivate() + 66),
                  Bytes(pair->getPublic() + 1, pair->getPublic() + 66));
        EXPECT_EQ(Bytes(pair->getPublic() + 67, pair->getPublic() + 75), Bytes({0, 0, 0, 0, 0, 1, 0, 1}));
    }
    // Two pools seeded apart from each other give two different moduli.
    EXPECT_NE(Bytes(a->getPublic() + 2, a->getPublic() + 66), Bytes(b->getPublic() + 2, b->getPublic() + 66));

    // A new key signs, but not for the fixture's holder: the block is made
    // and then refused.
    const Bytes key(a->getPrivate(), a->getPrivate() + blobSize(a->getPrivate()));
    const Bytes block = sign({{"id", "1"}}, key);
    ASSERT_EQ(block.size(), signer().certificate.size() + 64 + 16);
    Bytes copy = block;
    EXPECT_EQ(std::unique_ptr<Signature>(Signature::decode(copy.data(), length(copy))), nullptr);
}

TEST(PublicInterfaceVersion, IsZero) { EXPECT_EQ(TarvikSDK::getVersion(), 0); }

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) {
        fixturePath = argv[1];
    }
    return RUN_ALL_TESTS();
}
