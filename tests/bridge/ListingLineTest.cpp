/*
 * Tests decodeListingLine, which reads one engine event line and decodes the result's data into a
 * listing of file records when that data is an array. Helpers build event lines as JSON text
 * around a fixed id. A table gives, for each line, the names expected in the listing, the data
 * expected to stay in the event, or the expected listing error message. Other tests compare the
 * listing with a full parse decoded as RemoteListing, check that the result's error survives, and
 * check that lines which are no event fail with the exact JSONError message of
 * decodeLine<BridgeEvent>.
 */
#include "bridge/ListingLine.h"

#include "error/MTPError.h"
#include "wire/LineFraming.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// One file record with every key in a fixed order; the name appears both as name and inside path.
std::string record(const std::string& name) {
    return R"({"size":12,"isFolder":false,"dateAdded":"2024-05-01T10:20:30Z","name":")" + name +
           R"(","path":"/DCIM/)" + name + R"(","parentPath":"/DCIM","objectId":7})";
}

// Wraps a result in an event line carrying the shared id; the phase defaults to done.
std::string line(const std::string& result, const std::string& phase = "done") {
    return R"({"id":")" + id + R"(","phase":")" + phase + R"(","result":)" + result + "}";
}

// Rethrows to read the message of a std::exception; an error of any other type propagates out of
// the test.
std::string message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

// What a line reads as: the entries taken into the listing, or the data left in the event.
struct Row {
    const char* what;
    std::string line;
    std::optional<std::vector<std::string>> listed; // the names, when a listing was taken
    std::optional<std::string> data;                // the data left in the event, as JSON text
    // The message expected from the listing's error; empty when no error is expected.
    std::string listingError;
};

TEST(ListingLine, TakesTheEntriesOfTheResultsDataAndLeavesEverythingElse) {
    // Only an array under the result's data key becomes a listing, and the data then leaves the
    // event. Null or absent data gives neither. With a repeated key the last one decides, so a
    // trailing second result without data leaves nothing. A bad entry drops the whole listing, and
    // the error names its position, e.g. “[1]” for the 2 between two records.
    const Row rows[] = {
        {"a listing", line(R"({"data":[)" + record("a.jpg") + "," + record("b.jpg") + "]}"),
         std::vector<std::string>{"a.jpg", "b.jpg"}, std::nullopt, ""},
        {"an empty one", line(R"({"data":[]})"), std::vector<std::string>{}, std::nullopt, ""},
        {"keys in any order, unknown ones too",
         R"({"result":{"data":[{"objectId":7,"extra":[1,{"x":[]}],"parentPath":"/DCIM","path":"/DCIM/c","name":"c","dateAdded":"","isFolder":true,"size":0}]},"phase":"done","id":")" +
             id + R"("})",
         std::vector<std::string>{"c"}, std::nullopt, ""},
        {"null data, which is none", line(R"({"data":null})"), std::nullopt, std::nullopt, ""},
        {"no data", line(R"({})"), std::nullopt, std::nullopt, ""},
        {"data of another kind", line(R"({"data":{"fullPath":"/DCIM/a"}})", "preprocess"), std::nullopt,
         R"({"fullPath":"/DCIM/a"})", ""},
        {"an array elsewhere", line(R"({"data":true,"other":[)" + record("a") + "]}"), std::nullopt, "true",
         ""},
        {"a repeated data key: the last one stands", line(R"({"data":[)" + record("a") + R"(],"data":true})"),
         std::nullopt, "true", ""},
        {"a repeated data key, the listing last", line(R"({"data":true,"data":[)" + record("a") + "]}"),
         std::vector<std::string>{"a"}, std::nullopt, ""},
        {"a repeated result key",
         R"({"id":")" + id + R"(","phase":"done","result":{"data":[)" + record("a") +
             R"(]},"result":{"error":"x"}})",
         std::nullopt, std::nullopt, ""},
        {"an entry of another kind", line(R"({"data":[)" + record("a") + R"(,2,)" + record("b") + "]}"),
         std::nullopt, std::nullopt, "Expected an object at “[1]”."},
        {"an entry without a key", line(R"({"data":[{"size":1,"isFolder":false,"name":"a"}]})"), std::nullopt,
         std::nullopt, "Missing key “[0].dateAdded”."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ListingLine read = decodeListingLine(row.line);
        EXPECT_EQ(read.event.id.text(), id);
        // No row expects both at once: when a listing is taken, the event keeps no data.
        ASSERT_EQ(read.listing.has_value(), row.listed.has_value());
        if (row.listed) {
            std::vector<std::string> names;
            for (const auto& file : *read.listing)
                names.push_back(file.name);
            EXPECT_EQ(names, *row.listed);
        }
        ASSERT_EQ(read.event.result.data.has_value(), row.data.has_value());
        if (row.data) {
            EXPECT_EQ(read.event.result.data->text(), *row.data);
        }
        EXPECT_EQ(read.listingError ? message(read.listingError) : "", row.listingError);
    }
}

TEST(ListingLine, ReadsTheSameListingAsTheTreeReader) {
    std::string data = "[";
    // 300 records with non-ASCII names make a listing that is neither tiny nor plain ASCII.
    for (int i = 0; i < 300; ++i)
        data += (i ? "," : "") + record("IMG_" + std::to_string(i) + "_ü.jpg");
    data += "]";
    const ListingLine read = decodeListingLine(line(R"({"error":null,"data":)" + data + "}"));
    ASSERT_TRUE(read.listing.has_value());
    // The reference is the tree reader's route: the whole text parsed as JSON, then decoded as
    // RemoteListing.
    EXPECT_EQ(*read.listing, JSONValue::parse(data).decode<RemoteListing>());
}

TEST(ListingLine, KeepsTheErrorOfTheResult) {
    // The result carries both an error and a listing; the listing is still taken, and the error
    // stays on the event so throwIfFailed raises an MTPError.
    const ListingLine read =
        decodeListingLine(line(R"({"errorType":"Protocol","error":"Broken.","data":[)" + record("a") + "]}"));
    EXPECT_THROW(read.event.result.throwIfFailed(), MTPError);
    EXPECT_TRUE(read.listing.has_value());
}

TEST(ListingLine, FailsAsTheEventReaderDoesOnALineThatIsNoEvent) {
    // A line with no id, a truncated array, empty text, and a valid event followed by a stray
    // character.
    for (const std::string& text :
         {std::string(R"({"phase":"done","result":{"data":[]}})"), std::string("[1,2"), std::string(""),
          line(R"({"data":[)" + record("a") + "]}") + "x"}) {
        SCOPED_TRACE(text);
        std::string expected;
        // The event reader's message is the expectation; decodeListingLine must throw a JSONError
        // with exactly the same text.
        try {
            decodeLine<BridgeEvent>(text);
        } catch (const JSONError& error) {
            expected = error.what();
        }
        ASSERT_FALSE(expected.empty());
        try {
            decodeListingLine(text);
            ADD_FAILURE() << "no failure";
        } catch (const JSONError& error) {
            EXPECT_EQ(error.what(), expected);
        }
    }
}

} // namespace
} // namespace pylune
