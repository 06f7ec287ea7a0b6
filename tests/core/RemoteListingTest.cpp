/*
 * Checks that RemoteListing holds RemoteFile records without altering them, and that it can be
 * read back by index, by per-field accessors and by iteration. It also checks that `find` gives
 * the first entry with a path and that `samePath` compares entries of two listings by their stored
 * paths. Listings must compare equal exactly when their records do, and must round-trip through a
 * JSON array. Every test shares the one `records` vector, so the expected indexes (0, 5, 6, 8)
 * depend on its order.
 */
#include "device/RemoteListing.h"

#include "wire/JSONValue.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

// Fixes size, object id and date so that records differ only in name, path, parent and folder
// flag. Folders get size 0 and files 1234, which lets a changed field in the equality test be the
// only difference.
RemoteFile entry(std::string name, std::string path, std::string parent, bool folder = false) {
    RemoteFile file;
    file.name = std::move(name);
    file.path = std::move(path);
    file.parentPath = std::move(parent);
    file.isFolder = folder;
    file.size = folder ? 0 : 1'234;
    file.objectId = 42;
    file.dateAdded = "2024-05-01T10:20:30Z";
    return file;
}

// Records as a phone's listing gives them, and the odd ones a listing may still hold: a path
// that is not its parent's joined with its name, a parent ending in "/", the root itself, an
// empty name, an entry twice.
const std::vector<RemoteFile> records{
    entry("IMG_1.jpg", "/DCIM/Camera/IMG_1.jpg", "/DCIM/Camera"),
    entry("Camera", "/DCIM/Camera", "/DCIM", true),
    entry("notes.txt", "/notes.txt", "/"),
    entry("", "/", "/", true),
    entry("moved.jpg", "/Elsewhere/other.jpg", "/DCIM"),
    entry("b", "/a//b", "/a/"),
    entry("b", "/a/b", "/a/"),
    entry("Ünïcødé ✓.txt", "/DCIM/Ünïcødé ✓.txt", "/DCIM"),
    entry("IMG_1.jpg", "/DCIM/Camera/IMG_1.jpg", "/DCIM/Camera"),
};

// hasPath must accept the stored path and nothing longer. So "moved.jpg" matches
// "/Elsewhere/other.jpg", not its parent joined with its name.
TEST(RemoteListing, GivesBackEveryRecordAsItWas) {
    const RemoteListing listing(records);
    ASSERT_EQ(listing.size(), records.size());
    EXPECT_EQ(listing.files(), records);
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].path);
        EXPECT_EQ(listing[i], records[i]);
        EXPECT_EQ(listing.name(i), records[i].name);
        EXPECT_EQ(listing.path(i), records[i].path);
        EXPECT_EQ(listing.parentPath(i), records[i].parentPath);
        EXPECT_EQ(listing.dateAdded(i), records[i].dateAdded);
        EXPECT_EQ(listing.fileSize(i), records[i].size);
        EXPECT_EQ(listing.isFolder(i), records[i].isFolder);
        EXPECT_EQ(listing.objectId(i), records[i].objectId);
        EXPECT_TRUE(listing.hasPath(i, records[i].path));
        EXPECT_FALSE(listing.hasPath(i, records[i].path + "x"));
    }
    // Iteration must give the records in their given order, with the duplicate kept in place.
    std::vector<RemoteFile> iterated(listing.begin(), listing.end());
    EXPECT_EQ(iterated, records);
    EXPECT_EQ(listing.front(), records.front());
    EXPECT_EQ(listing.back(), records.back());
}

// `find` returns the lowest index holding a path. The last record repeats the path at index 0, so
// its lookup gives 0, not 8.
TEST(RemoteListing, FindsTheFirstEntryOfAPath) {
    const RemoteListing listing(records);
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].path);
        const auto found = listing.find(records[i].path);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(listing.path(*found), records[i].path);
        // Less-or-equal rather than equal, because a duplicate path resolves to its earlier copy.
        EXPECT_LE(*found, i);
    }
    EXPECT_EQ(listing.find("/DCIM/Camera/IMG_1.jpg"), 0u);
    // A path made of a parent and a name that no entry joins that way is no entry's.
    EXPECT_EQ(listing.find("/DCIM/moved.jpg"), std::nullopt);
    // A trailing slash is not stripped, so this is not the "/DCIM/Camera" folder.
    EXPECT_EQ(listing.find("/DCIM/Camera/"), std::nullopt);
    // An empty path finds nothing, even though the root entry has an empty name.
    EXPECT_EQ(listing.find(""), std::nullopt);
    EXPECT_EQ(RemoteListing().find("/"), std::nullopt);

    // Many entries under one parent, looked up through the index.
    std::vector<RemoteFile> many;
    // Builds 5000 records with distinct paths under one parent, so a lookup must go through the
    // index and still give the right position.
    for (int i = 0; i < 5'000; ++i)
        many.emplace_back("f" + std::to_string(i), "/Big/f" + std::to_string(i), 0, false, 1, "");
    const RemoteListing big(many);
    EXPECT_EQ(big.find("/Big/f4321"), 4321u);
    // "f5000" is one past the last name, f4999, so it must be absent.
    EXPECT_EQ(big.find("/Big/f5000"), std::nullopt);
}

// Listing a holds "/a//b" at index 5 and "/a/b" under "/a/" at index 6. In listing b, entry 1 is
// named "x" under "/q" but still has the path "/a/b". So only the stored paths decide.
TEST(RemoteListing, TellsPathsApartWithoutBuildingThem) {
    const RemoteListing a(records);
    const RemoteListing b(std::vector<RemoteFile>{entry("b", "/a/b", "/a"), entry("x", "/a/b", "/q")});
    // "/a//b" and "/a/b" differ; "/a/b" under "/a/" and under "/a" do not, nor does an own path.
    EXPECT_FALSE(RemoteListing::samePath(a, 5, b, 0));
    EXPECT_TRUE(RemoteListing::samePath(a, 6, b, 0));
    EXPECT_TRUE(RemoteListing::samePath(a, 6, b, 1));
    EXPECT_TRUE(RemoteListing::samePath(b, 1, b, 0));
    // Index 0 of a is "/DCIM/Camera/IMG_1.jpg", which is unrelated to "/a/b".
    EXPECT_FALSE(RemoteListing::samePath(a, 0, b, 0));
}

TEST(RemoteListing, EqualsListingsOfEqualRecords) {
    EXPECT_EQ(RemoteListing(records), RemoteListing(records));
    EXPECT_EQ(RemoteListing(), RemoteListing(std::vector<RemoteFile>{}));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // Each lambda changes one field of one record. All seven fields, at every position
        // including the duplicates, must make the listings unequal.
        const auto changes = {
            +[](RemoteFile& f) { f.size += 1; },        +[](RemoteFile& f) { f.isFolder = !f.isFolder; },
            +[](RemoteFile& f) { f.dateAdded += "Z"; }, +[](RemoteFile& f) { f.name += "x"; },
            +[](RemoteFile& f) { f.path += "x"; },      +[](RemoteFile& f) { f.parentPath += "x"; },
            +[](RemoteFile& f) { f.objectId += 1; },
        };
        for (const auto change : changes) {
            auto changed = records;
            change(changed[i]);
            EXPECT_NE(RemoteListing(changed), RemoteListing(records));
        }
    }
    // The first three records alone differ from all nine, so length takes part in equality.
    EXPECT_NE(RemoteListing(records), RemoteListing(std::span(records).first(3)));
}

// Encoding the decoded listing must give back the very same array, so a listing is written as
// nothing more than the array of its records.
TEST(RemoteListing, ReadsAndWritesTheJSONArrayOfRecords) {
    const JSONValue array = JSONValue::encode(records);
    const auto listing = array.decode<RemoteListing>();
    EXPECT_EQ(listing.files(), records);
    EXPECT_EQ(JSONValue::encode(listing), array);
    EXPECT_EQ(JSONValue::array().decode<RemoteListing>().size(), 0u);
    // The same failures as a list of records, naming the entry.
    const auto failure = [](const char* text) {
        try {
            JSONValue::parse(text).decode<RemoteListing>();
        } catch (const JSONError& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(failure("true"), "Expected an array as the JSON value.");
    EXPECT_EQ(failure(R"([1])"), "Expected an object at “[0]”.");
    // Only objectId is missing, and the key path "[0].objectId" locates it by its array index.
    EXPECT_EQ(
        failure(R"([{"size":1,"isFolder":false,"dateAdded":"","name":"a","path":"/a","parentPath":"/"}])"),
        "Missing key “[0].objectId”.");
}

} // namespace
} // namespace pylune
