// The content reader: walks a run of records from the first byte on every
// call, counts only records whose value length word and value lie wholly
// inside the data, and never reads or writes outside data or the caller's
// bufferSize.
#include "internal.h"

#include <algorithm>

namespace TarvikSDK {

namespace {

constexpr unsigned kKeyCodeFlag = 0x80;

// One stop of the record walk.
struct Step {
    size_t start = 0;      // key byte
    size_t word = 0;       // where the value length word begins
    bool hasWord = false;  // the word lies wholly inside the data
    size_t valueSize = 0;  // L, from the word
    unsigned type = 0;     // value type, from the word
    size_t next = 0;       // start of the following step
};

Step stepAt(const unsigned char* data, size_t end, size_t p) {
    Step s;
    s.start = p;
    const unsigned keyByte = data[p];
    s.word = p + 1 + (keyByte >= kKeyCodeFlag ? 0 : keyByte);
    s.hasWord = s.word + 2 <= end;
    if (!s.hasWord) {
        s.next = s.word;
        return s;
    }
    const unsigned w = data[s.word] | (unsigned{data[s.word + 1]} << 8);
    s.valueSize = w & 0x0FFF;
    s.type = w >> 12;
    s.next = s.word + 2 + s.valueSize;
    return s;
}

bool isCompleteRecord(const Step& s, size_t end) { return s.hasWord && s.next <= end; }

// Runs the walk to step `index`; false when it ends before that step.
bool findStep(const unsigned char* data, size_t length, size_t index, Step& out) {
    if (data == nullptr || length < 3) {
        return false;
    }
    size_t p = 0;
    for (size_t i = 0; p < length; ++i) {
        out = stepAt(data, length, p);
        if (i == index) {
            return true;
        }
        p = out.next;
    }
    return false;
}

} // namespace

unsigned short getKeyName(unsigned short code, unsigned char* buffer, unsigned short bufferSize) {
    if (code == 0) {
        return 0;
    }
    if (code <= 8) {
        const char* name = types[code - 1];
        const size_t n = std::min<size_t>(std::strlen(name), bufferSize);
        if (n != 0) {
            std::memcpy(buffer, name, n);
        }
        return static_cast<unsigned short>(n);
    }
    if (bufferSize == 0) {
        return 0;
    }
    buffer[0] = static_cast<unsigned char>(code & 0xFF);
    return 1;
}

Signature::Content::Content(const unsigned char* source, unsigned short size) : data(nullptr), length(0) {
    data = copyBytes(source, size, length);
}

Signature::Content::~Content() {
    std::free(data);
    data = nullptr;
    length = 0;
}

unsigned short Signature::Content::keyCount() const {
    if (data == nullptr || length < 3) {
        return 0;
    }
    unsigned short count = 0;
    for (size_t p = 0; p < length;) {
        const Step s = stepAt(data, length, p);
        if (!isCompleteRecord(s, length)) {
            break;
        }
        ++count;
        p = s.next;
    }
    return count;
}

unsigned short Signature::Content::getKey(unsigned short index, unsigned char* buffer,
                                          unsigned short bufferSize) const {
    Step s;
    if (!findStep(data, length, index, s)) {
        return 0;
    }
    const unsigned keyByte = data[s.start];
    if (keyByte >= kKeyCodeFlag) {
        return getKeyName(static_cast<unsigned short>(keyByte & 0x7F), buffer, bufferSize);
    }
    const size_t n = std::min<size_t>({keyByte, bufferSize, length - s.start - 1});
    if (n != 0) {
        std::memcpy(buffer, data + s.start + 1, n);
    }
    return static_cast<unsigned short>(n);
}

unsigned short Signature::Content::getValue(unsigned short index, unsigned char* buffer,
                                            unsigned short bufferSize) const {
    Step s;
    if (!findStep(data, length, index, s) || !s.hasWord) {
        return 0;
    }
    const size_t valueStart = s.word + 2;
    const size_t n = std::min<size_t>({s.valueSize, bufferSize, length - valueStart});
    if (n != 0) {
        std::memcpy(buffer, data + valueStart, n);
    }
    return static_cast<unsigned short>(n);
}

unsigned short Signature::Content::getValueType(unsigned short index) const {
    Step s;
    if (!findStep(data, length, index, s) || !s.hasWord) {
        return 0;
    }
    return static_cast<unsigned short>(s.type);
}

} // namespace TarvikSDK
