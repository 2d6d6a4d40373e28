// The content reader: which steps of the record walk count, what each getter
// gives at every step, also past the end, and builder records read back.
#include "codec/internal.h"
#include "issuer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tarvik_test;
using TarvikSDK::Internals;
using TarvikSDK::Signature;

namespace {

using ContentPtr = std::unique_ptr<Signature::Content>;

ContentPtr contentOf(const Bytes& data) {
    return ContentPtr(Internals::newContent(data.data(), static_cast<unsigned short>(data.size())));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What the getters give at one step, read with a 16-byte buffer.
struct StepRead {
    unsigned short index;
    Bytes key;
    Bytes value;
    unsigned short type;
};

void expectStep(const Signature::Content& c, const StepRead& s, unsigned short bufferSize = 16) {
    SCOPED_TRACE(testing::Message() << "step " << s.index << ", buffer of " << bufferSize);
    Bytes key(bufferSize + 4, 0xEE), value(bufferSize + 4, 0xEE);
    key.resize(c.getKey(s.index, key.data(), bufferSize));
    value.resize(c.getValue(s.index, value.data(), bufferSize));
    EXPECT_EQ(key, s.key);
    EXPECT_EQ(value, s.value);
    EXPECT_EQ(c.getValueType(s.index), s.type);
    // A size of 0 writes nothing, so the buffer may then be null.
    EXPECT_EQ(c.getKey(s.index, nullptr, 0), 0);
    EXPECT_EQ(c.getValue(s.index, nullptr, 0), 0);
}

} // namespace

// A record counts when its value length word lies wholly inside the data
// and its value ends by the end, so a last record with an empty value is
// counted: 81 00 00 is one record.
TEST(ContentReader, WalksRecordsByteByByte) {
    const Bytes none;
    struct Case {
        const char* name;
        Bytes data;
        unsigned short count;
        std::vector<StepRead> steps;
    } cases[] = {
        {"empty", {}, 0, {{0, none, none, 0}}},
        {"2 bytes are no record", {0x81, 0x00}, 0, {{0, none, none, 0}}},
        {"id, empty value", {0x81, 0x00, 0x00}, 1, {{0, text("id"), none, 0}, {1, none, none, 0}}},
        {"id empty, name A",
         {0x81, 0x00, 0x00, 0x82, 0x01, 0x00, 0x41},
         2,
         {{0, text("id"), none, 0}, {1, text("name"), {0x41}, 0}, {2, none, none, 0}}},
        {"name A, id empty",
         {0x82, 0x01, 0x00, 0x41, 0x81, 0x00, 0x00},
         2,
         {{0, text("name"), {0x41}, 0}, {1, text("id"), none, 0}, {2, none, none, 0}, {3, none, none, 0}}},
        {"name A, id with half a word",
         {0x82, 0x01, 0x00, 0x41, 0x81, 0x00},
         1,
         {{1, text("id"), none, 0}, {2, none, none, 0}, {3, none, none, 0}}},
        {"id empty, then one empty literal key without word",
         {0x81, 0x00, 0x00, 0x00},
         1,
         {{0, text("id"), none, 0}, {1, none, none, 0}}},
        {"key code 0", {0x80, 0x01, 0x00, 0x07}, 1, {{0, none, {0x07}, 0}}},
        {"key code 10", {0x8A, 0x01, 0x00, 0x55}, 1, {{0, {0x0A}, {0x55}, 0}}},
        {"key code 127", {0xFF, 0x00, 0x00}, 1, {{0, {0x7F}, none, 0}}},
        {"value type 3", {0x81, 0x05, 0x30, 0x41, 0x42, 0x43, 0x44, 0x45}, 1,
         {{0, text("id"), text("ABCDE"), 3}}},
        {"value type 15", {0x81, 0x02, 0xF0, 0x41, 0x42}, 1, {{0, text("id"), text("AB"), 15}}},
        {"value of 9 announced, 2 present", {0x81, 0x09, 0x00, 0x41, 0x42}, 0,
         {{0, text("id"), text("AB"), 0}, {1, none, none, 0}}},
        {"type read from an incomplete record", {0x81, 0x05, 0x30, 0x41}, 0, {{0, text("id"), text("A"), 3}}},
        {"literal key of 5 announced, 3 present", {0x05, 0x41, 0x42, 0x43}, 0, {{0, text("ABC"), none, 0}}},
        {"literal key, word, value", {0x02, 0x49, 0x64, 0x01, 0x00, 0x7A}, 1, {{0, text("Id"), text("z"), 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContentPtr content = contentOf(c.data);
        EXPECT_EQ(content->keyCount(), c.count);
        for (const StepRead& s : c.steps) {
            expectStep(*content, s);
        }
    }
}

TEST(ContentReader, CutsKeysAndValuesAtTheBufferSize) {
    const ContentPtr content =
        contentOf({0x84, 0x02, 0x00, 0x41, 0x42, 0x05, 'h', 'e', 'l', 'l', 'o', 0x03, 0x00, 'a', 'b', 'c', 0x8A,
                   0x00, 0x00});
    ASSERT_EQ(content->keyCount(), 3);
    expectStep(*content, {0, text("first"), text("AB"), 0}, 5);
    expectStep(*content, {0, text("f"), text("A"), 0}, 1);
    expectStep(*content, {1, text("hel"), text("abc"), 0}, 3);
    expectStep(*content, {2, {0x0A}, {}, 0}, 1);
    expectStep(*content, {2, {}, {}, 0}, 0);
}

// Builder records whatever the last value is read back as written: every
// predefined name, literal keys of 0 and 127 bytes, empty and longest values.
TEST(ContentReader, ReadsBackWhatTheBuilderWrote) {
    struct Record {
        Bytes key;
        Bytes value;
    };
    std::vector<Record> everyKey;
    for (unsigned i = 0; i < 8; ++i) {
        everyKey.push_back({text(TarvikSDK::types[i]), Bytes(i + 1, static_cast<uint8_t>(0x30 + i))});
    }
    everyKey.push_back({{}, text("empty key")});
    everyKey.push_back({Bytes(127, 'k'), text("long key")});
    const std::vector<Record> sets[] = {
        everyKey,
        {{text("id"), {}}, {text("name"), {}}},
        {{Bytes(127, 'k'), {}}},
        {{{}, {}}},
        {{text("hash"), Bytes(1021, 0x5A)}},
        {{{}, Bytes(300, 0x11)}, {text("amount"), {}}},
    };
    for (size_t set = 0; set < sizeof sets / sizeof sets[0]; ++set) {
        SCOPED_TRACE("record set " + std::to_string(set));
        Signature::ContentEdit builder(nullptr, 0);
        for (const Record& r : sets[set]) {
            ASSERT_TRUE(builder.put(r.key.data(), static_cast<unsigned short>(r.key.size()), r.value.data(),
                                    static_cast<unsigned short>(r.value.size())));
        }
        const ContentPtr content(
            Internals::newContent(Internals::records(builder), Internals::recordLength(builder)));
        ASSERT_EQ(content->keyCount(), sets[set].size());
        for (unsigned short i = 0; i < sets[set].size(); ++i) {
            Bytes key(200), value(1100);
            key.resize(content->getKey(i, key.data(), 200));
            value.resize(content->getValue(i, value.data(), 1100));
            EXPECT_EQ(key, sets[set][i].key) << "record " << i;
            EXPECT_EQ(value, sets[set][i].value) << "record " << i;
            EXPECT_EQ(content->getValueType(i), 0);
        }
    }
}
