// A program that uses the installed package as an application would: only
// the public header and the shared library.
#include <TarvikSDK.h>

#include <cstdio>
#include <memory>

int main() {
    const unsigned short version = TarvikSDK::getVersion();
    if (TarvikSDK::Certificate::decode(nullptr, 0) != nullptr) {
        std::puts("consumer: an empty certificate block was accepted");
        return 1;
    }
    // A small key pair runs the big-number code inside the library.
    std::unique_ptr<TarvikSDK::KeyPair> pair(TarvikSDK::KeyPair::generate(512));
    if (!pair || pair->getPrivate()[0] != 1 || pair->getPublic()[0] != 0 || pair->getPublic()[1] != 512 / 64) {
        std::puts("consumer: no well-formed 512-bit key pair");
        return 1;
    }
    std::printf("consumer: TarvikSDK version %u\n", version);
    return 0;
}
