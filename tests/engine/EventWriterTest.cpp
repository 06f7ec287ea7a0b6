/*
 * Checks that an EventWriter on a real file descriptor writes, for a finished result, exactly the
 * line encodeLine makes from a Done BridgeEvent carrying the result's JSON value. Path events
 * given to hold are kept back until flush, emit or done, each of which first writes what is held.
 * A result or path that cannot be encoded is refused with false and adds nothing to the file. Each
 * test opens a new file in its own temporary folder and reads it back after the writes.
 */
#include "host/EventWriter.h"

#include "support/TemporaryDirectory.h"
#include "wire/LineFraming.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace pylune {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;

// What the writer puts into a file for one result.
std::string written(const EngineResult& result, const UUID& id) {
    // A fresh folder per call, and O_EXCL fails the open if "events" already exists, so the file
    // always starts empty.
    TemporaryDirectory folder;
    const auto path = folder / "events";
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(descriptor, 0);
    EventWriter writer(descriptor);
    // done must have written everything by the time it returns, since the descriptor is closed and
    // the file read right away.
    EXPECT_TRUE(writer.done(id, result));
    ::close(descriptor);
    return readFile(path);
}

// The expected line: a Done event whose envelope has its first two fields empty and the given
// data.
std::string encoded(const JSONValue& data, const UUID& id) {
    return encodeLine(BridgeEvent{id, phase::Done, EngineEnvelope{{}, {}, data}});
}

TEST(EventWriter, AWalkIsWrittenAsItsJSONRecordsWouldBe) {
    // Names JSON must escape or carry as they are, and more records than one piece of output
    // holds, in folders whose paths are built from them.
    WalkResult walk;
    const auto root = walk.folder("/");
    const auto quoted = walk.folder("/say \"hi\"");
    const auto deep = walk.folder("/say \"hi\"/caf\u00e9 \\ 東京");
    walk.add(ListedItem("say \"hi\"", 0, true, 1, std::nullopt), root);
    walk.add(ListedItem("caf\u00e9 \\ 東京", 0, true, 2, Date{1709647629, 0}), quoted);
    // Sizes start at 4'294'967'296 (2^32), so every one of these 3000 sizes needs more than 32
    // bits.
    for (std::uint32_t i = 0; i < 3000; ++i)
        walk.add(ListedItem("IMG_" + std::to_string(i) + "\u00a0\U0001F600.jpg", 4'294'967'296 + i, false,
                            10 + i, Date{1709647629 + i, 500}),
                 deep);
    walk.add(ListedItem("last", 0, false, 0xFFFFFFFF - 1, Date{-62135596800, 0}), root);
    // A name whose kept units equal its full length of 229.
    ListedItem cut(std::string(229, 'q'), 7, false, 99, std::nullopt);
    cut.keptUnits = 229;
    walk.add(cut, quoted);
    const EngineResult result(std::move(walk));
    const auto id = UUID::random();
    const auto text = written(result, id);
    // 2u << 16 is 131072 bytes, so the walk spans more than one piece of output.
    EXPECT_GT(text.size(), 2u << 16);
    EXPECT_EQ(text, encoded(result.value(), id));

    // A walk with no items is written as an empty JSON array.
    const EngineResult empty{WalkResult()};
    EXPECT_EQ(written(empty, id), encoded(JSONValue::array(), id));
}

TEST(EventWriter, AnyOtherResultIsWrittenAsItsValue) {
    const auto id = UUID::random();
    // A boolean, a null and an object with escaped quotes, each compared with its own reference
    // line.
    for (const auto& value : {JSONValue::boolean(true), JSONValue::null(),
                              JSONValue::parse(R"({"fullpath":"/a \"b\"","exists":false})")})
        EXPECT_EQ(written(EngineResult(value), id), encoded(value, id)) << value.text();
}

TEST(EventWriter, AResultThatCannotBeWrittenIsRefusedBeforeAnyByte) {
    TemporaryDirectory folder;
    const auto path = folder / "events";
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EventWriter writer(descriptor);
    const auto id = UUID::random();
    // Held, so nothing reaches the file yet.
    EXPECT_TRUE(writer.hold(id, "preprocess", "/DCIM"));
    // "\xFF" is not UTF-8, so the result cannot be encoded and done returns false.
    EXPECT_FALSE(writer.done(id, EngineResult(JSONValue::string("\xFF"))));
    // The refused done did not write the held line either.
    EXPECT_EQ(readFile(path), "");
    // What was held before it still goes out whole, and nothing of the refused line with it.
    EXPECT_TRUE(writer.flush());
    ::close(descriptor);
    EXPECT_EQ(readFile(path),
              encodeLine(BridgeEvent{
                  id, "preprocess",
                  EngineEnvelope{{}, {}, JSONValue::object({{"fullPath", JSONValue::string("/DCIM")}})}}));
}

TEST(EventWriter, HeldPathEventsAreTheLinesEmitWritesAndWaitForAFlush) {
    TemporaryDirectory folder;
    const auto path = folder / "events";
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    EventWriter writer(descriptor);
    const auto id = UUID::random();
    // Builds the line a held path event should become for a phase and full path.
    const auto line = [&](std::string_view phase, const std::string& fullPath) {
        return encodeLine(BridgeEvent{
            id, std::string(phase),
            EngineEnvelope{{}, {}, JSONValue::object({{"fullPath", JSONValue::string(fullPath)}})}});
    };
    std::string expected;
    for (const auto& fullPath :
         std::vector<std::string>{"/DCIM/IMG_0001.jpg", "/say \"hi\" \\ there",
                                  "/caf\u00e9/\u6771\u4eac \U0001F600", "/control \x01\x1F\t\n end"}) {
        EXPECT_TRUE(writer.hold(id, "preprocess", fullPath));
        expected += line("preprocess", fullPath);
    }
    // Text that is not UTF-8 is refused as the JSON writer refuses it, and leaves nothing held.
    EXPECT_FALSE(writer.hold(id, "preprocess", "/bad \xFF"));
    EXPECT_EQ(readFile(path), "") << "held until a flush";
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(readFile(path), expected);

    // Any other event goes at once, after what is held; many held lines go out in pieces.
    EXPECT_TRUE(writer.hold(id, "preprocess", "/a"));
    const EngineEnvelope progress{{}, {}, JSONValue::object({{"sent", JSONValue::integer(1)}})};
    // emit writes the held "/a" line first, then its own line, with no flush.
    EXPECT_TRUE(writer.emit(id, "progress", progress));
    expected += line("preprocess", "/a") + encodeLine(BridgeEvent{id, "progress", progress});
    EXPECT_EQ(readFile(path), expected);
    // 5000 held lines come to more than 65536 bytes, so part of them is written before any flush.
    for (int i = 0; i < 5000; ++i) {
        EXPECT_TRUE(writer.hold(id, "preprocess", "/big/IMG_" + std::to_string(i) + ".jpg"));
        expected += line("preprocess", "/big/IMG_" + std::to_string(i) + ".jpg");
    }
    EXPECT_GT(readFile(path).size(), std::size_t{1} << 16) << "a full piece is written";
    // done writes the rest of what is held and then the Done line.
    EXPECT_TRUE(writer.done(id, EngineResult(JSONValue::boolean(true))));
    expected += encoded(JSONValue::boolean(true), id);
    EXPECT_EQ(readFile(path), expected);
    ::close(descriptor);
}

} // namespace
} // namespace pylune
