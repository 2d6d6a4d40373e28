// Signing, checking and key generation beside the bare arithmetic each must
// do, measured in the same run, and OpenSSL's RSA operations on keys of the
// same size as an outside reference.
//
//   Encode/<root>/<bits>      Signature::encode of four records
//   EncodeBare/<root>/<bits>  one private exponentiation with the signer's d,
//                             plus the root key's public operation
//   Decode/<root>/<bits>      Signature::decode of the block from bytes
//   DecodeBare/<root>/<bits>  the root's and the holder's public operations
//   OpenSsl*                  the same operations through OpenSSL
//
// Encode and Decode are meant to stay within 1.05x of their bare arithmetic.
// On a shared machine compare the fastest repetitions, pinned to one core:
//   taskset -c 3 signature_bench --benchmark_repetitions=15
//     --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2
#include "codec/internal.h"
#include "issuer.h"
#include "openssl_rsa.h"

#include <benchmark/benchmark.h>
#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

using namespace tarvik_test;
using CryptoPP::Integer;
using TarvikSDK::Signature;

constexpr unsigned short kOutputSize = 1556;

Integer integerAt(const uint8_t* bytes, size_t n) { return Integer(bytes, n); }
Integer modulusOf(const Bytes& blob) { return integerAt(blob.data() + 2, 8 * size_t{blob[1]}); }
Integer exponentOf(const Bytes& blob) {
    const size_t at = 2 + 8 * size_t{blob[1]};
    return integerAt(blob.data() + at + 1, 8 * size_t{blob[at]});
}

// A signer under one root: its key pair, its certificate, a builder with
// four records, a block made from them, and the integers of the bare work.
struct Setup {
    Bytes privateBlob, publicBlob, certificate, block;
    std::unique_ptr<Signature::ContentEdit> edit;
    Integer rootN, rootE, rootBlock;     // the certificate's RSA block
    Integer n, d, e, padded, signature;  // the signer's
    size_t k = 0;

    Setup(unsigned root, unsigned short bits) {
        const std::unique_ptr<TarvikSDK::KeyPair> pair(TarvikSDK::KeyPair::generate(bits));
        if (!pair) {
            throw std::runtime_error("key generation failed");
        }
        privateBlob = blobBytes(pair->getPrivate());
        publicBlob = blobBytes(pair->getPublic());
        CertificateFields f;
        f.holderKey = publicBlob;
        f.uid = {'B', 'E', 'N', 'C', 'H'};
        f.issueDate = 1600000000;
        f.validity = 0xFFFFFFFF;
        certificate = issue(f, root);
        edit = std::make_unique<Signature::ContentEdit>(certificate.data(),
                                                        static_cast<unsigned short>(certificate.size()));
        const std::pair<const char*, const char*> records[] = {
            {"id", "INV-2024-0042"}, {"name", "Ada Lovelace"}, {"amount", "1250.00 EUR"},
            {"hash", "3c434a51585f666d747b828990979ea5acb3bac1c8cfd6dde4ebf2f900070e15"}};
        for (const auto& [key, value] : records) {
            edit->put(reinterpret_cast<const unsigned char*>(key), static_cast<unsigned short>(strlen(key)),
                      reinterpret_cast<const unsigned char*>(value), static_cast<unsigned short>(strlen(value)));
        }
        block.resize(kOutputSize);
        block.resize(Signature::encode(*edit, privateBlob.data(), block.data(), kOutputSize));
        if (block.empty() || !std::unique_ptr<Signature>(Signature::decode(block.data(),
                                                                            static_cast<unsigned short>(block.size())))) {
            throw std::runtime_error("round trip failed");
        }

        const Bytes rootKey = rootPublic(root);
        rootN = modulusOf(rootKey);
        rootE = exponentOf(rootKey);
        rootBlock = integerAt(certificate.data() + 4, certificate.size() - 4);
        n = modulusOf(privateBlob);
        d = exponentOf(privateBlob);
        e = exponentOf(publicBlob);
        k = bits / 8;
        signature = integerAt(block.data() + block.size() - k, k);
        padded = a_exp_b_mod_c(signature, e, n);
    }
};

const Setup& setup(const benchmark::State& state) {
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<Setup>> cache;
    auto& s = cache[{state.range(0), state.range(1)}];
    if (!s) {
        s = std::make_unique<Setup>(static_cast<unsigned>(state.range(0)),
                                    static_cast<unsigned short>(state.range(1)));
    }
    return *s;
}

void Encode(benchmark::State& state) {
    const Setup& s = setup(state);
    Bytes out(kOutputSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Signature::encode(*s.edit, s.privateBlob.data(), out.data(), kOutputSize));
        benchmark::ClobberMemory();
    }
}

// The root key's public operation on the certificate's RSA block, then one
// operation with the signer's modulus: with d for encode, with e for decode.
void bare(benchmark::State& state, const Setup& s, const Integer& x, const Integer& exponent) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(a_exp_b_mod_c(s.rootBlock, s.rootE, s.rootN));
        benchmark::DoNotOptimize(a_exp_b_mod_c(x, exponent, s.n));
    }
}

void EncodeBare(benchmark::State& state) {
    const Setup& s = setup(state);
    bare(state, s, s.padded, s.d);
}

void Decode(benchmark::State& state) {
    const Setup& s = setup(state);
    Bytes in = s.block;
    for (auto _ : state) {
        const std::unique_ptr<Signature> decoded(Signature::decode(in.data(), static_cast<unsigned short>(in.size())));
        benchmark::DoNotOptimize(decoded.get());
    }
}

void DecodeBare(benchmark::State& state) {
    const Setup& s = setup(state);
    bare(state, s, s.signature, s.e);
}

// OpenSSL with the signer's own (n, e, d): no primes, so a plain
// exponentiation like the library's; and with a key of OpenSSL's making,
// whose private operation uses the primes (CRT).
void OpenSslSignSameKey(benchmark::State& state) {
    const Setup& s = setup(state);
    const openssl::EvpKey key = openssl::keyFromBlobs(s.publicBlob, &s.privateBlob);
    const openssl::EvpCtx ctx = openssl::signContext(key.get());
    const Bytes message(s.k - 11, 0x42);
    for (auto _ : state) {
        benchmark::DoNotOptimize(openssl::signRaw(ctx.get(), message));
    }
}

void OpenSslSignCrt(benchmark::State& state) {
    const openssl::EvpKey key = openssl::generateKey(static_cast<unsigned>(state.range(1)));
    const openssl::EvpCtx ctx = openssl::signContext(key.get());
    const Bytes message(static_cast<size_t>(state.range(1)) / 8 - 11, 0x42);
    for (auto _ : state) {
        benchmark::DoNotOptimize(openssl::signRaw(ctx.get(), message));
    }
}

void OpenSslRecover(benchmark::State& state) {
    const Setup& s = setup(state);
    const openssl::EvpKey key = openssl::keyFromBlobs(s.publicBlob);
    const openssl::EvpCtx ctx = openssl::recoverContext(key.get());
    const uint8_t* rsa = s.block.data() + s.block.size() - s.k;
    for (auto _ : state) {
        benchmark::DoNotOptimize(openssl::recover(ctx.get(), rsa, s.k));
    }
}

void Generate(benchmark::State& state) {
    for (auto _ : state) {
        const std::unique_ptr<TarvikSDK::KeyPair> pair(
            TarvikSDK::KeyPair::generate(static_cast<unsigned short>(state.range(0))));
        benchmark::DoNotOptimize(pair.get());
    }
}

// The generation's own Crypto++ steps, without blobs or the key pair.
void GenerateBare(benchmark::State& state) {
    const unsigned bits = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        CryptoPP::AutoSeededRandomPool pool(false, 32);
        const CryptoPP::AlgorithmParameters params = CryptoPP::MakeParametersForTwoPrimesOfEqualSize(bits);
        Integer p, q;
        p.GenerateRandom(pool, params);
        q.GenerateRandom(pool, params);
        const Integer d = Integer(65537).InverseMod(CryptoPP::LCM(p - Integer::One(), q - Integer::One()));
        benchmark::DoNotOptimize(p * q);
        benchmark::DoNotOptimize(d);
    }
}

void OpenSslGenerate(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(openssl::generateKey(static_cast<unsigned>(state.range(0))));
    }
}

// The fastest of the repetitions: on a shared machine the other runs only
// add what other processes took.
double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// Root, signer bits: the usual 2048-bit signer under the 4096- and 3072-bit
// roots, and a 1024-bit signer under the 2048-bit root.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({0, 2048})->Args({2, 2048})->Args({3, 1024})->Unit(benchmark::kMicrosecond);
    b->ComputeStatistics("min", fastest);
}

BENCHMARK(Encode)->Apply(Sizes);
BENCHMARK(EncodeBare)->Apply(Sizes);
BENCHMARK(OpenSslSignSameKey)->Apply(Sizes);
BENCHMARK(OpenSslSignCrt)->Apply(Sizes);
BENCHMARK(Decode)->Apply(Sizes);
BENCHMARK(DecodeBare)->Apply(Sizes);
BENCHMARK(OpenSslRecover)->Apply(Sizes);
// Prime searches vary widely from draw to draw: measure these with a long
// --benchmark_min_time.
BENCHMARK(Generate)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateBare)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSslGenerate)->Arg(2048)->Unit(benchmark::kMillisecond);

} // namespace
