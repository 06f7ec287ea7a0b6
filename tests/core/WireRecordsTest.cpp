/*
 * Tests the records exchanged as line-framed JSON. EngineEnvelope must yield either its data or an
 * MTPError built from its error type and text, and must write only the keys it holds.
 * BridgeRequest and BridgeEvent must survive `encodeLine` and `decodeLine`, and malformed lines
 * must be refused with JSONError. UUID must have a fixed text form and value equality.
 * `encodeLine` ends each record with one newline; the tests strip it, or add "\r" or spaces,
 * before decoding.
 */
#include "error/MTPError.h"
#include "wire/BridgeEvent.h"
#include "wire/BridgeRequest.h"
#include "wire/LineFraming.h"

#include <gtest/gtest.h>
#include <optional>

namespace pylune {
namespace {

// A fixed id in text form, used to see that ids survive encoding and parsing unchanged.
constexpr const char* someId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Maps nullptr to an absent value so that table rows can tell a missing key from an empty string.
std::optional<std::string> text(const char* value) {
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The rows show the rules. A missing error type becomes "ErrorGeneral", while an empty one stays
// "" and still raises. A missing error text takes the type as the detail, while an empty one stays
// "". Only when both are missing or empty does `checked()` return the data, and missing data comes
// back as JSON null.
TEST(EngineEnvelope, CheckedGivesDataOrTheErrorItDescribes) {
    const struct {
        const char* errorType;
        const char* error;
        std::optional<JSONValue> data;
        const char* code; // nullptr: success
        const char* detail;
        JSONValue result;
    } rows[] = {
        {nullptr, "x", std::nullopt, "ErrorGeneral", "x", {}},
        {"Timeout", nullptr, std::nullopt, "Timeout", "Timeout", {}},
        {"Timeout", "", std::nullopt, "Timeout", "", {}},
        {"", "x", std::nullopt, "", "x", {}},
        {"", "", JSONValue::boolean(true), nullptr, nullptr, JSONValue::boolean(true)},
        {nullptr, nullptr, std::nullopt, nullptr, nullptr, JSONValue::null()},
        {nullptr, nullptr, JSONValue::null(), nullptr, nullptr, JSONValue::null()},
    };
    for (const auto& row : rows) {
        const EngineEnvelope envelope{text(row.errorType), text(row.error), row.data};
        if (row.code == nullptr) {
            EXPECT_EQ(envelope.checked(), row.result);
            continue;
        }
        try {
            envelope.checked();
            // ADD_FAILURE records the missing throw without leaving the loop, so the remaining
            // rows still run.
            ADD_FAILURE() << "no error for " << row.code;
        } catch (const MTPError& error) {
            EXPECT_EQ(error.code(), row.code);
            EXPECT_EQ(error.detail(), row.detail);
        }
    }
}

TEST(EngineEnvelope, WritesOnlyPresentKeysAndNullDataAsNull) {
    // A default envelope writes no keys at all.
    EXPECT_EQ(encodeLine(EngineEnvelope{}), "{}\n");
    EXPECT_EQ(encodeLine(EngineEnvelope{std::nullopt, std::nullopt, JSONValue::null()}), "{\"data\":null}\n");
    const auto readBack = decodeLine<EngineEnvelope>(R"({"data":null})");
    // Null data written as `"data":null` reads back as absent, so present-null and missing data
    // end up the same after a round trip.
    EXPECT_FALSE(readBack.data.has_value());
}

TEST(BridgeRequest, RoundTripsAsOneLine) {
    const BridgeRequest request{
        *UUID::parse(someId),
        "MakeDirectory",
        {{"fullPath", JSONValue::string("/a\nb")}, {"storageId", JSONValue::integer(65537)}}};
    // The argument text holds a newline and the storage id exceeds 16 bits; both must come back
    // unchanged.
    const auto line = encodeLine(request);
    // The only raw newline must be the final one, so the newline inside the argument has to be
    // escaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const auto read = decodeLine<BridgeRequest>(line.substr(0, line.size() - 1));
    EXPECT_EQ(read.id, request.id);
    EXPECT_EQ(read.operation, request.operation);
    EXPECT_EQ(read.arguments, request.arguments);
    EXPECT_NE(line.find(someId), std::string::npos);
    // Empty arguments are still written, as an empty object.
    EXPECT_NE(encodeLine(BridgeRequest{UUID::random(), "Dispose", {}}).find("\"arguments\":{}"),
              std::string::npos);
}

// Decoding accepts a leading space, a trailing "\r", an unknown key, keys in any order and the
// escaped "\/".
TEST(BridgeEvent, ReadsLeniently) {
    const auto event = decodeLine<BridgeEvent>(
        std::string(" {\"extra\":[1],\"phase\":\"done\",\"result\":{\"data\":\"\\/DCIM\"},\"id\":\"") +
        someId + "\"}\r");
    EXPECT_EQ(event.phase, "done");
    // The result carries data and no error, so `checked()` gives the decoded "/DCIM".
    EXPECT_EQ(event.result.checked(), JSONValue::string("/DCIM"));
    EXPECT_EQ(event.id.text(), someId);
}

TEST(BridgeEvent, UnreadableLinesFail) {
    const std::string id = someId;
    // These lines are refused: empty input, missing keys, a bad id, no result, a numeric phase, a
    // numeric error, text after the object, and a number beyond the double range.
    const char* lines[] = {
        "",
        "{}",
        "not json",
        R"({"id":"nope","phase":"done","result":{}})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","phase":"done"})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","phase":7,"result":{}})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","phase":"done","result":{"error":5}})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","phase":"done","result":{}} x)",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","phase":"done","result":{"data":1e400}})",
    };
    for (const auto* line : lines)
        EXPECT_THROW(decodeLine<BridgeEvent>(line), JSONError) << line;
    // Nesting deep enough to exhaust the stack fails as unreadable; a "[" inside a text is no
    // nesting at all.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    EXPECT_THROW(JSONValue::parse(deep), JSONError);
    // 512 nested levels must still parse, so the depth limit lies above that.
    EXPECT_EQ(JSONValue::parse(std::string(512, '[') + std::string(512, ']')).kind(), JSONValue::Kind::array);
    EXPECT_EQ(JSONValue::parse("\"" + std::string(1000, '[') + "\\\"\"").asString(),
              std::string(1000, '[') + "\"");
    // `arguments` must be an object; an array is refused.
    EXPECT_THROW(decodeLine<BridgeRequest>(R"({"id":")" + id + R"(","operation":"x","arguments":[]})"),
                 JSONError);
}

TEST(UUID, TextFormAndValueComparison) {
    const auto id = UUID::random();
    // The text form is 36 characters, that is 32 hex digits and 4 hyphens.
    EXPECT_EQ(id.text().size(), 36u);
    EXPECT_EQ(UUID::parse(id.text()), id);
    // Parsing ignores letter case.
    EXPECT_EQ(UUID::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff"), UUID::parse(someId));
    EXPECT_NE(UUID::random(), UUID::random());
    // Refused forms: empty text, text without hyphens, a non-hex letter, and an underscore in
    // place of a hyphen.
    for (const char* bad : {"", "6F9619FF8B86D011B42D00C04FC964FF", "6F9619FF-8B86-D011-B42D-00C04FC964FG",
                            "6F9619FF-8B86-D011-B42D_00C04FC964FF"})
        EXPECT_FALSE(UUID::parse(bad)) << bad;
}

} // namespace
} // namespace pylune
