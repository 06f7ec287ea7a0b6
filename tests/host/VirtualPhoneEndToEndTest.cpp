// The real engine host against the virtual phone through the virtual USB cable: each fault
// the phone or the cable commits, and the code and text that reach the wire for it.

#include "ExpectedTexts.h"
#include "device/RemoteFile.h"
#include "support/EngineHostSession.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

namespace pylune {
namespace {

using testing::EngineHostSession;
using testing::makeFile;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::unsafeNameText;
namespace fs = std::filesystem;

constexpr std::int64_t storage = 65537; // the virtual phone's one storage

// One request and the reply expected for it. run always compares the reply's code, but compares
// its detail only when code is non-empty, so a succeeding step's detail is never checked.
struct Step {
    std::string operation;
    JSONValue::Object arguments;
    std::string code;   // empty: the step succeeds
    std::string detail; // checked when the step fails
};

// Arguments for operations that take one path under "fullPath"; run adds storageId afterwards.
JSONValue::Object path(const std::string& value) {
    return {{"fullPath", JSONValue::string(value)}};
}

// Detail texts shared by many rows. reopen is what the transaction that failed reports. gone is
// what the next request on the broken connection reports (see the broken step), and what an upload
// reports when the cable is pulled.
const std::string reopen = "The device connection needs to be reopened";
const std::string gone = "Your phone disconnected";

// The phone neither offers nor answers GetObjectPropList: every folder is read with one
// GetObjectInfo per item, which the faults of GetObjectInfo act on.
std::vector<std::string> objectInfoEach(std::vector<std::string> faults) {
    // Appended rather than replacing, so the row's own faults still reach the phone. The vector is
    // taken by value, so the caller's list is left as it was.
    faults.push_back("missing-ops=0x9805");
    return faults;
}

// Each test gets three fresh folders. phone is the storage the virtual phone serves, local holds
// what is uploaded, and saved receives downloads.
class VirtualPhoneFaults : public ::testing::Test {
protected:
    // The phone's root holds exactly three items: DCIM, Music and notes.txt. Later comments that
    // count ObjectInfo reads start from these three.
    void SetUp() override {
        // The fixed seed makes the 1 MiB photo's bytes identical on every run. A fault at byte
        // 600000 (below 1048576) therefore falls in the middle of the same transfer each time.
        std::mt19937 random(7);
        std::string photo(1024 * 1024, '\0');
        for (auto& c : photo)
            c = static_cast<char>(random());
        makeFile(phone / "DCIM/Camera/a.jpg", photo);
        makeFile(phone / "DCIM/Camera/b.jpg", "bb");
        makeFile(phone / "notes.txt", "hello");
        fs::create_directory(phone / "Music");
        // The upload carries the same 1 MiB content, so a fault at byte 600000 also lands
        // mid-upload.
        makeFile(local / "upload/big.bin", photo);
        // saved/into is the download destination; the table test deletes and recreates it before
        // each row.
        fs::create_directory(saved / "into");
    }

    // The command line is made of the phone wrapper, the responder, the folder served as storage
    // and a timeout of 600. Then come one --fault pair per fault, in the given order, and after
    // "--" the engine host as the program to run. Tests end by waiting on the returned session's
    // process.
    EngineHostSession start(const std::vector<std::string>& faults,
                            const std::string& responder = "virtual") {
        std::vector<std::string> command{testing::withPhonePath(),
                                         "--responder",
                                         responder,
                                         "--storage",
                                         phone.path(),
                                         "--timeout",
                                         "600"};
        for (const auto& fault : faults) {
            command.push_back("--fault");
            command.push_back(fault);
        }
        command.push_back("--");
        command.push_back(testing::engineHostPath());
        return EngineHostSession(command);
    }

    // All steps share one session and run in order, so each step meets whatever earlier steps
    // left: an open connection, or a broken one. The label goes into every failure message to tell
    // which row failed.
    void run(EngineHostSession& host, const std::vector<Step>& steps, const std::string& label) {
        for (const auto& step : steps) {
            auto arguments = step.arguments;
            // try_emplace inserts only when the key is absent, so a step that gives its own
            // storageId keeps it.
            arguments.try_emplace("storageId", JSONValue::integer(storage));
            const auto reply = host.request(step.operation, arguments);
            // The detail is printed with a wrong code, so an unexpected failure shows its text.
            EXPECT_EQ(reply.code(), step.code) << label << ": " << step.operation << " " << reply.detail();
            if (!step.code.empty()) EXPECT_EQ(reply.detail(), step.detail) << label << ": " << step.operation;
        }
    }

    TemporaryDirectory phone;
    TemporaryDirectory local;
    TemporaryDirectory saved;
};

// Arguments for downloading a single phone path into a local folder, given as a string.
JSONValue::Object download(const std::string& source, const fs::path& into) {
    return {{"sources", JSONValue::strings({source})}, {"destination", JSONValue::string(into.string())}};
}

// Every row starts a new host with its own faults and runs its steps. Afterwards the host process
// must exit with 0, including rows whose session broke.
TEST_F(VirtualPhoneFaults, EachFaultReachesTheWireWithItsCodeAndText) {
    const auto into = saved / "into";
    // The whole local upload folder, holding big.bin, goes into the phone's /Music.
    const JSONValue::Object upload{{"sources", JSONValue::strings({(local / "upload").string()})},
                                   {"destination", JSONValue::string("/Music")}};
    // connect and storages are the plain successful steps. stillUsable is a root walk that must
    // succeed after a failure.
    const Step connect{"Initialize", {}, "", ""};
    const Step storages{"FetchStorages", {}, "", ""};
    const Step walkRoot{"Walk", path("/"), "", ""};
    const Step stillUsable = walkRoot;
    // After a transaction has failed, asking for storages reports Protocol with the gone text, not
    // a new fault.
    const Step broken{"FetchStorages", {}, "Protocol", gone};
    // After the connection is dropped, the host answers as it does before any Initialize.
    const Step noConnection{"FetchStorages", {}, "Disconnected", "Connect your phone first."};

    // Rows fall into a few patterns. After a failure response, stillUsable still succeeds. After a
    // broken transaction, the failing step reports reopen and the next request is broken. Faults
    // found while checking the device end with noConnection. Rows that do not start with connect
    // expect Initialize itself to fail.
    const struct {
        std::vector<std::string> faults;
        std::vector<Step> steps;
    } rows[] = {
        // Connecting.
        {{"missing-ops=0x1004"},
         {{"Initialize", {}, "ErrorGeneral", "This USB device does not expose MTP file storage."},
          noConnection}},
        // A session left open by someone else is closed and opened again, once.
        {{"response:0x1002=0x201E*1", "response:0x1003=0x2001*1"}, {connect, storages}},
        {{"response:0x1002=0x201E", "response:0x1003=0x2001"},
         {{"Initialize", {}, "ErrorGeneral", "MTP response 0x201E"}}},
        {{"response:0x1002=0x2019"},
         {{"Initialize",
           {},
           "ErrorGeneral",
           "Your phone is busy. Try again when its current operation finishes."}}},
        {{"no-storage"},
         {connect, {"FetchStorages", {}, "ErrorNoStorage", "Unlock your phone and allow file access."}}},
        {{"response:0x1005=0x2008"},
         {connect, {"FetchStorages", {}, "ErrorNoStorage", "Storage is unavailable."}}},
        {{"serial=OTHER@2"},
         {connect,
          {"FetchStorages", {}, "ErrorDeviceChanged", "The connected device changed."},
          noConnection,
          connect,
          storages}},
        // Failure responses leave the session usable.
        {{"response:0x1008=0x2009*1"},
         {connect,
          {"Walk", path("/"), "ErrorGeneral",
           "This file no longer exists on your phone. Refresh the folder."},
          stillUsable}},
        {{"response:0x1008=0x200F*1"},
         {connect,
          {"Walk", path("/"), "ErrorDeviceLocked", "The phone denied access to this object."},
          stillUsable}},
        {{"response:0x100B=0x2019"},
         {connect,
          {"DeleteFile",
           {{"files", JSONValue::strings({"/notes.txt"})}},
           "ErrorGeneral",
           "Your phone is busy. Try again when its current operation finishes."},
          stillUsable}},
        {{"response:0x100C=0x200C"},
         {connect, {"UploadFiles", upload, "ErrorStorageFull", "The phone's storage is full."}, stillUsable}},
        {{"response:0x1009=0x2004"}, // invalid transaction id: the session is gone
         {connect,
          {"DownloadFiles", download("/notes.txt", into), "ErrorGeneral", "MTP response 0x2004"},
          broken}},
        // Storage checks.
        {{"storage-access=1"},
         {connect,
          {"MakeDirectory", path("/New"), "ErrorGeneral", "This storage is read-only."},
          {"RenameFile",
           {{"fullPath", JSONValue::string("/notes.txt")}, {"newFileName", JSONValue::string("x.txt")}},
           "ErrorGeneral",
           "This storage is read-only."},
          {"DeleteFile",
           {{"files", JSONValue::strings({"/notes.txt"})}},
           "ErrorGeneral",
           "This storage is read-only."}}},
        {{"storage-free=0"},
         {connect,
          {"UploadFiles", upload, "ErrorStorageFull", "There isn’t enough space for this transfer."},
          {"MakeDirectory", path("/New"), "", ""}}},
        {{"missing-ops=0x9804"},
         {connect,
          {"RenameFile",
           {{"fullPath", JSONValue::string("/notes.txt")}, {"newFileName", JSONValue::string("x.txt")}},
           "ErrorGeneral",
           "This phone does not support renaming files through MTP."}}},
        {{"response-params:0x100C=0/0/0"},
         {connect,
          {"MakeDirectory", path("/New"), "Protocol", "The device returned an invalid new object handle."},
          noConnection}},
        // A new object given the handle of one already there (DCIM, listed to resolve "/"):
        // what follows would land in that folder instead.
        {{"response-params:0x100C=65537/0/1"},
         {connect,
          {"UploadFiles",
           {{"sources", JSONValue::strings({(local / "upload").string()})},
            {"destination", JSONValue::string("/")}},
           "Protocol",
           "The device returned an invalid new object handle."},
          noConnection}},
        // Malformed structures the engine checks itself: the session stays usable.
        {{"handle-list=self@1*1"},
         {connect, {"Walk", path("/"), "Protocol", "Invalid or cyclic object handle list."}, stillUsable}},
        {{"handle-list=duplicate"},
         {connect, {"Walk", path("/"), "Protocol", "Invalid or cyclic object handle list."}}},
        {{"handle-list=zero"},
         {connect, {"Walk", path("/"), "Protocol", "Invalid or cyclic object handle list."}}},
        {{"handle-list=all-ones"},
         {connect, {"Walk", path("/"), "Protocol", "Invalid or cyclic object handle list."}}},
        {{"object-parent=77"},
         {connect,
          {"Walk", path("/"), "Protocol", "The device returned an object outside the requested folder."}}},
        {{"object-storage=9"},
         {connect,
          {"Walk", path("/"), "Protocol", "The device returned an object outside the requested folder."}}},
        {{"compressed-size=0xFFFFFFFF", "size-property=0x8000000000000000"},
         {connect, {"Walk", path("/"), "Protocol", "The file size is outside the supported range."}}},
        {{"bad-string=surrogate"},
         {connect, {"Walk", path("/"), "Protocol", "Invalid UTF-16 in device filename."}}},
        {{"bad-string=unterminated"},
         {connect, {"Walk", path("/"), "Protocol", "Invalid MTP string terminator."}}},
        {{"bad-string=truncated"}, {connect, {"Walk", path("/"), "Protocol", "Truncated MTP string."}}},
        {{"trailing:0x1008=1"}, {connect, {"Walk", path("/"), "Protocol", "Unexpected trailing MTP data."}}},
        // Failures of a transaction itself end the session: everything after is "Protocol".
        {{"wrong-id:0x1008"}, {connect, {"Walk", path("/"), "Protocol", reopen}, broken, connect, storages}},
        {{"wrong-id:0x1008=response"}, {connect, {"Walk", path("/"), "Protocol", reopen}, broken}},
        {{"wrong-type:0x1008=4"}, {connect, {"Walk", path("/"), "Protocol", reopen}, broken}},
        {{"wrong-code:0x1008=0x1001"}, {connect, {"Walk", path("/"), "Protocol", reopen}, broken}},
        {{"empty-packets:0x1008=3"}, {connect, {"Walk", path("/"), "Protocol", reopen}, broken}},
        {{"unbounded:0x1008"}, {connect, {"Walk", path("/"), "Protocol", reopen}, broken}},
        {{"data-size:0x1007=33554436"}, {connect, {"Walk", path("/"), "Protocol", reopen}, broken}},
        {{"excess-data:0x1008=4"}, {connect, {"Walk", path("/"), "Protocol", reopen}, broken}},
        {{"data-size:0x1009=3"},
         {connect, {"DownloadFiles", download("/notes.txt", into), "Protocol", reopen}, broken}},
        {{"short-data:0x1009=100"},
         {connect, {"DownloadFiles", download("/DCIM/Camera/a.jpg", into), "Protocol", reopen}, broken}},
        // The cable: a time-out or a pulled cable in the middle of a transfer.
        {{"timeout@byte=600000"},
         {connect,
          {"DownloadFiles", download("/DCIM/Camera/a.jpg", into), "Protocol",
           "Your phone stopped responding"},
          broken}},
        {{"pull@byte=600000"},
         {connect,
          {"UploadFiles", upload, "Protocol", gone},
          broken,
          {"Initialize", {}, "ErrorMtpDetectFailed", "No MTP USB interface found."}}},
        {{"busy"},
         {{"Initialize", {}, "ErrorDeviceSetup", "The USB interface is in use by another application."}}},
        // Names the phone reports that no safe computer accepts.
        {{"object-name=a%2Fb@1*1"},
         {connect, {"Walk", path("/"), "ErrorGeneral", unsafeNameText("a/b")}, stillUsable}},
        {{"object-name=.."}, {connect, {"Walk", path("/"), "ErrorGeneral", unsafeNameText("..")}}},
        {{"object-name=bad%01name"},
         {connect, {"Walk", path("/"), "ErrorGeneral", unsafeNameText("bad\x01name")}}},
        {{"object-name=%E2%80%8Emark"},
         {connect, {"Walk", path("/"), "ErrorGeneral", unsafeNameText("\u200Emark")}}},
        {{"object-name=%00"}, {connect, {"Walk", path("/"), "Protocol", "Invalid MTP string terminator."}}},
    };
    // Each row's faults go through objectInfoEach. Folders are then read one ObjectInfo per item,
    // so object-level faults hit those reads.
    for (const auto& row : rows) {
        // The label is the row's faults joined with spaces, enough to identify the row in a
        // failure.
        std::string label;
        for (const auto& fault : row.faults)
            label += fault + " ";
        // Emptying the destination keeps one row's download from meeting a copy left by an earlier
        // row.
        fs::remove_all(into);
        fs::create_directory(into);
        auto host = start(objectInfoEach(row.faults));
        run(host, row.steps, label);
        EXPECT_EQ(host.process().wait(), 0) << label;
    }
}

// A single host with no faults runs all rows in order. Before Initialize, and again after Dispose,
// every operation, even an unknown one, reports Disconnected. While connected, unknown names fail,
// and names are case-sensitive. The first missing argument is the one reported, and the order
// differs by operation: Walk checks storageId first, FileExists checks fullPath first.
TEST_F(VirtualPhoneFaults, ArgumentsAreCheckedAfterTheIdentityInTheirOrder) {
    // The expected text comes from the same uint32 decode of the same value, not a copied message.
    // -1 and 4294967296 (2^32) both lie outside the uint32 range. If decoding ever succeeded,
    // "decoded" would make the row fail.
    const auto readerError = [](const JSONValue& value) {
        try {
            (void)value.decode<std::uint32_t>("storageId");
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("decoded");
    };
    const auto missing = [](const std::string& key) { return "Missing engine argument: " + key; };
    // A valid storage id for rows that test a later argument.
    const auto id = JSONValue::integer(storage);
    const struct {
        std::string operation;
        JSONValue::Object arguments;
        std::string code;
        std::string detail;
    } rows[] = {
        {"Bogus", {}, "Disconnected", "Connect your phone first."},
        {"Initialize", {}, "", ""},
        {"Bogus", {}, "ErrorGeneral", "Unknown engine operation: Bogus"},
        {"initialize", {}, "ErrorGeneral", "Unknown engine operation: initialize"},
        {"Walk", {}, "ErrorGeneral", missing("storageId")},
        {"Walk", {{"storageId", id}}, "ErrorGeneral", missing("fullPath")},
        {"Walk",
         {{"storageId", JSONValue::integer(-1)}, {"fullPath", JSONValue::string("/")}},
         "ErrorGeneral",
         readerError(JSONValue::integer(-1))},
        {"Walk",
         {{"storageId", JSONValue::integer(4294967296)}, {"fullPath", JSONValue::string("/")}},
         "ErrorGeneral",
         readerError(JSONValue::integer(4294967296))},
        {"FileExists", {}, "ErrorGeneral", missing("fullPath")},
        {"FileExists", {{"fullPath", JSONValue::string("/")}}, "ErrorGeneral", missing("storageId")},
        {"MakeDirectory", {}, "ErrorGeneral", missing("storageId")},
        {"MakeDirectory", {{"storageId", id}}, "ErrorGeneral", missing("fullPath")},
        {"RenameFile",
         {{"storageId", id}, {"fullPath", JSONValue::string("/notes.txt")}},
         "ErrorGeneral",
         missing("newFileName")},
        {"DeleteFile", {{"storageId", id}}, "ErrorGeneral", missing("files")},
        {"UploadFiles", {{"storageId", id}}, "ErrorGeneral", missing("sources")},
        {"UploadFiles", {{"sources", JSONValue::strings({})}}, "ErrorGeneral", missing("storageId")},
        {"UploadFiles",
         {{"sources", JSONValue::strings({})}, {"storageId", id}},
         "ErrorGeneral",
         missing("destination")},
        {"DownloadFiles", {{"sources", JSONValue::strings({})}}, "ErrorGeneral", missing("storageId")},
        {"DownloadFiles", {{"storageId", id}}, "ErrorGeneral", missing("sources")},
        {"DownloadFiles",
         {{"storageId", id}, {"sources", JSONValue::strings({})}},
         "ErrorGeneral",
         missing("destination")},
        {"Dispose", {}, "", ""},
        {"Dispose", {}, "", ""},
        {"Bogus", {}, "Disconnected", "Connect your phone first."},
    };
    // One host for all rows, because the rows depend on the connection state the rows before them
    // leave.
    auto host = start({});
    for (const auto& row : rows) {
        const auto reply = host.request(row.operation, row.arguments);
        EXPECT_EQ(reply.code(), row.code) << row.operation << " " << reply.detail();
        EXPECT_EQ(reply.detail(), row.detail) << row.operation;
    }
    EXPECT_EQ(host.process().wait(), 0);
}

// Only a JSON boolean true turns recursion on. Recursive /DCIM gives Camera, a.jpg and b.jpg,
// which is 3. A string "true" or an integer 1 leaves recursion off and gives Camera alone, which
// is 1.
TEST_F(VirtualPhoneFaults, WalkFlagsOfAnotherTypeAreOff) {
    auto host = start({});
    ASSERT_TRUE(host.request("Initialize").succeeded());
    // skipDisallowedFiles is sent as a string as well. /DCIM has no metadata files here, so it
    // cannot change the counts either way.
    const auto count = [&](const JSONValue& recursive) {
        const auto reply = host.request("Walk", {{"storageId", JSONValue::integer(storage)},
                                                 {"fullPath", JSONValue::string("/DCIM")},
                                                 {"recursive", recursive},
                                                 {"skipDisallowedFiles", JSONValue::string("yes")}});
        EXPECT_TRUE(reply.succeeded()) << reply.detail();
        // The count is the number of entries in the reply's data array.
        return reply.data().asArray().size();
    };
    EXPECT_EQ(count(JSONValue::boolean(true)), 3u);
    EXPECT_EQ(count(JSONValue::string("true")), 1u);
    EXPECT_EQ(count(JSONValue::integer(1)), 1u);
    EXPECT_EQ(host.process().wait(), 0);
}

// What is at a path: a folder, a link, or a file's size and a digest of its bytes.
std::string described(const fs::directory_entry& entry) {
    // The symlink test comes first because is_directory follows links. A link to a folder would
    // otherwise be described as that folder.
    if (entry.is_symlink()) return "link to " + fs::read_symlink(entry.path()).string();
    if (entry.is_directory()) return "folder";
    const auto bytes = readFile(entry.path());
    // Size plus std::hash of the contents: if bytes change, the description differs, except for a
    // rare hash collision.
    return std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>()(bytes));
}

// Every entry below the folders, by its path.
std::map<fs::path, std::string> entriesBelow(const std::vector<fs::path>& folders) {
    // The map is keyed by path, so two snapshots compare equal only with the same paths and the
    // same descriptions, whatever order the iteration yields.
    std::map<fs::path, std::string> entries;
    for (const auto& folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            entries[entry.path()] = described(entry);
    return entries;
}

TEST_F(VirtualPhoneFaults, AMaliciousPhoneWritesNothingOutsideTheDestination) {
    // What the download of /DCIM may write: the copies of the phone's own items, each in the
    // folder its original is in. Anything else that appears or changes, in any folder of the
    // test, landed outside the folder it belongs to.
    std::set<fs::path> copies{saved / "into/DCIM"};
    for (const auto& entry : fs::recursive_directory_iterator(phone / "DCIM"))
        copies.insert(saved / "into" / entry.path().lexically_relative(phone.path()));
    // The snapshot covers all three folders minus the permitted copies. Copies that a partial
    // download made do not count, but any other new or changed entry does.
    const auto elsewhere = [&] {
        auto entries = entriesBelow({phone.path(), local.path(), saved.path()});
        std::erase_if(entries, [&](const auto& entry) { return copies.contains(entry.first); });
        return entries;
    };
    // Taken once. Both variants compare against it; copies left by the first variant are excluded
    // anyway.
    const auto before = elsewhere();
    // Every object of the camera folder claims to be called "../../evil": in the fifth
    // ObjectInfo read (the three root items, Camera, then a.jpg), or in the third property list
    // (the root, DCIM, then Camera).
    for (const auto& faults :
         {objectInfoEach({"object-name=..%2F..%2Fevil@5"}), {"prop-name=..%2F..%2Fevil@3"}}) {
        // Each variant gets a new host, so its read counts start from the beginning.
        auto host = start(faults);
        run(host,
            {{"Initialize", {}, "", ""},
             {"DownloadFiles", download("/DCIM", saved / "into"), "ErrorGeneral",
              unsafeNameText("../../evil")}},
            faults.front());
        EXPECT_EQ(host.process().wait(), 0);
        EXPECT_EQ(elsewhere(), before) << faults.front();
    }
    // This path is outside every folder the snapshots cover, so it is checked directly.
    EXPECT_FALSE(fs::exists(saved.path().parent_path() / "evil"));
}

// "café" is written once with the precomposed é and once with e plus a combining accent: the bytes
// differ, but the names read the same. Walking or downloading that folder must fail without
// writing anything, and a walk of another folder must still work afterwards.
TEST_F(VirtualPhoneFaults, NamesThatDifferOnlyInCompositionAreAmbiguous) {
    makeFile(phone / "Music/caf\u00e9.mp3", "1");
    makeFile(phone / "Music/cafe\u0301.mp3", "2");
    auto host = start({});
    run(host,
        {{"Initialize", {}, "", ""},
         {"Walk", path("/Music"), "Protocol", "Ambiguous filenames in the device folder."},
         {"DownloadFiles", download("/Music", saved / "into"), "Protocol",
          "Ambiguous filenames in the device folder."},
         {"Walk", path("/DCIM"), "", ""}},
        "composition");
    // The refused download left no folder or file in the destination.
    EXPECT_TRUE(fs::is_empty(saved / "into"));
    EXPECT_EQ(host.process().wait(), 0);
}

TEST_F(VirtualPhoneFaults, WalksStopAtTheDepthLimit) {
    // 258 folders nested in /deep: walking /deep reaches depth 257, one below it reaches 256.
    fs::path folder = phone / "deep";
    // depth runs from 0 to 257 inclusive, so 258 "d" folders are nested under /deep.
    for (int depth = 0; depth <= 257; ++depth)
        folder /= "d";
    // create_directories builds the whole chain in one call.
    fs::create_directories(folder);
    auto host = start({});
    run(host,
        {{"Initialize", {}, "", ""},
         {"Walk",
          {{"fullPath", JSONValue::string("/deep")}, {"recursive", JSONValue::boolean(true)}},
          "Protocol",
          "The folder tree exceeds the depth limit."},
         {"Walk",
          {{"fullPath", JSONValue::string("/deep/d/d")}, {"recursive", JSONValue::boolean(true)}},
          "",
          ""}},
        "depth");
    EXPECT_EQ(host.process().wait(), 0);
}

TEST_F(VirtualPhoneFaults, AFolderThatListsItsOwnAncestorIsACycle) {
    // Handles follow the sorted tree: DCIM 1, Camera 2, a.jpg 3, b.jpg 4, Music 5, B 6,
    // notes.txt 7. Listing /Music/B (the third handle list of the request) also names Music,
    // whose information (the fifth read: three root items, then B, then it) claims B as its
    // parent, so the object seems to sit inside itself.
    fs::create_directory(phone / "Music/B");
    // Each fault is marked *1, and each row ends with a walk of the same /Music that is expected
    // to succeed.
    const auto loop = objectInfoEach({"handle-list=parent@3*1", "object-parent=6@5*1"});
    // Arguments for a recursive walk of one folder.
    const auto recursive = [](const std::string& folder) {
        return JSONValue::Object{{"fullPath", JSONValue::string(folder)},
                                 {"recursive", JSONValue::boolean(true)}};
    };
    const Step rows[] = {
        {"Walk", recursive("/Music"), "Protocol", "Cyclic or excessively large folder tree."},
        {"DownloadFiles", download("/Music", saved / "into"), "Protocol",
         "Cyclic or excessively large folder tree."},
    };
    // The faults end with the request: the same walk afterwards succeeds.
    for (const auto& row : rows) {
        // A new host per row: the fault positions @3 and @5 count reads from the start of that
        // host, so both rows meet the loop in the same place.
        auto host = start(loop);
        run(host, {{"Initialize", {}, "", ""}, row, {"Walk", recursive("/Music"), "", ""}}, row.operation);
        EXPECT_EQ(host.process().wait(), 0);
    }
    // Neither the refused walk nor the refused download wrote anything into the destination.
    EXPECT_TRUE(fs::is_empty(saved / "into"));
}

// .DS_Store files are left out when they sit inside a downloaded folder, and refused when chosen
// on their own. Empty source lists behave differently by direction: an empty upload to a missing
// phone folder succeeds, while an empty download to a missing local folder fails because that
// folder cannot be opened.
TEST_F(VirtualPhoneFaults, SystemMetadataIsSkippedInsideFoldersAndRefusedWhenChosen) {
    makeFile(phone / "DCIM/.DS_Store", "metadata");
    makeFile(phone / "DCIM/Camera/.DS_Store", "metadata");
    const auto into = saved / "into";
    auto host = start({});
    run(host,
        {{"Initialize", {}, "", ""},
         {"DownloadFiles", download("/DCIM/.DS_Store", into), "ErrorGeneral",
          "Choose files or folders inside the storage root."},
         {"DownloadFiles", download("/DCIM", into), "", ""},
         // Nothing to move: the phone is not asked, but the destination must still open.
         {"UploadFiles",
          {{"sources", JSONValue::strings({})}, {"destination", JSONValue::string("/nowhere")}},
          "",
          ""},
         {"DownloadFiles",
          {{"sources", JSONValue::strings({})},
           {"destination", JSONValue::string((saved / "missing").string())}},
          "ErrorGeneral",
          "Couldn’t access “" + (saved / "missing").string() + "”: No such file or directory"}},
        "metadata");
    // The folder download copied the real file's bytes, and it kept the folder's structure.
    EXPECT_EQ(readFile(into / "DCIM/Camera/b.jpg"), "bb");
    EXPECT_FALSE(fs::exists(into / "DCIM/.DS_Store"));
    EXPECT_FALSE(fs::exists(into / "DCIM/Camera/.DS_Store"));

    // With skipDisallowedFiles true, the walk leaves out both metadata files. Without the key, it
    // lists them.
    const auto filtered = host.request("Walk", {{"storageId", JSONValue::integer(storage)},
                                                {"fullPath", JSONValue::string("/DCIM")},
                                                {"recursive", JSONValue::boolean(true)},
                                                {"skipDisallowedFiles", JSONValue::boolean(true)}});
    const auto all = host.request("Walk", {{"storageId", JSONValue::integer(storage)},
                                           {"fullPath", JSONValue::string("/DCIM")},
                                           {"recursive", JSONValue::boolean(true)}});
    // Decodes the reply's entries and keeps their paths in reply order; the expected lists are
    // sorted by path.
    const auto paths = [](const EngineHostSession::Reply& reply) {
        std::vector<std::string> out;
        for (const auto& file : reply.data().decode<std::vector<RemoteFile>>())
            out.push_back(file.path);
        return out;
    };
    EXPECT_EQ(paths(filtered),
              (std::vector<std::string>{"/DCIM/Camera", "/DCIM/Camera/a.jpg", "/DCIM/Camera/b.jpg"}));
    EXPECT_EQ(paths(all),
              (std::vector<std::string>{"/DCIM/.DS_Store", "/DCIM/Camera", "/DCIM/Camera/.DS_Store",
                                        "/DCIM/Camera/a.jpg", "/DCIM/Camera/b.jpg"}));
    EXPECT_EQ(host.process().wait(), 0);
}

// The ObjectInfo compressed size is forced to 0xFFFFFFFF, yet the walk must report true sizes:
// a.jpg 1048576 bytes, notes.txt 5 bytes, and folders 0.
TEST_F(VirtualPhoneFaults, LargeFilesReportTheirSizeThroughTheSizeProperty) {
    auto host = start(objectInfoEach({"compressed-size=0xFFFFFFFF"}));
    ASSERT_TRUE(host.request("Initialize").succeeded());
    const auto reply = host.request("Walk", {{"storageId", JSONValue::integer(storage)},
                                             {"fullPath", JSONValue::string("/")},
                                             {"recursive", JSONValue::boolean(true)}});
    ASSERT_TRUE(reply.succeeded()) << reply.detail();
    for (const auto& file : reply.data().decode<std::vector<RemoteFile>>()) {
        if (file.name == "a.jpg") EXPECT_EQ(file.size, 1024 * 1024);
        if (file.name == "notes.txt") EXPECT_EQ(file.size, 5);
        if (file.isFolder) EXPECT_EQ(file.size, 0);
    }
    EXPECT_EQ(host.process().wait(), 0);
}

TEST_F(VirtualPhoneFaults, ANameTooLongForAnMTPStringIsRefusedBeforeAnyTransaction) {
    auto host = start({});
    // 255 ASCII characters are 255 UTF-16 code units, one over the 254 limit; the 254-character
    // folder below is accepted.
    const std::string name(255, 'n');
    // A 256-character name is over the length limit too, yet it gets the unsafeNameText text, as
    // does the name with a NUL byte. Those names are therefore reported by that rule, not by the
    // length check.
    run(host,
        {{"Initialize", {}, "", ""},
         {"MakeDirectory", path("/" + name), "ErrorGeneral",
          "“" + name + "” is too long for your phone. Names there must fit in 254 UTF-16 code units."},
         {"RenameFile",
          {{"fullPath", JSONValue::string("/notes.txt")}, {"newFileName", JSONValue::string(name)}},
          "ErrorGeneral",
          "“" + name + "” is too long for your phone. Names there must fit in 254 UTF-16 code units."},
         {"MakeDirectory", path("/" + std::string(254, 'n')), "", ""},
         // Names the safe-name rule refuses keep that rule's text, however short or long.
         {"RenameFile",
          {{"fullPath", JSONValue::string("/notes.txt")},
           {"newFileName", JSONValue::string(std::string("a\0b", 3))}},
          "ErrorGeneral",
          unsafeNameText(std::string("a\0b", 3))},
         {"RenameFile",
          {{"fullPath", JSONValue::string("/notes.txt")},
           {"newFileName", JSONValue::string(std::string(256, 'n'))}},
          "ErrorGeneral",
          unsafeNameText(std::string(256, 'n'))}},
        "long name");
    EXPECT_EQ(host.process().wait(), 0);
}

} // namespace
} // namespace pylune
