/*
 * Tests MTPService against a scripted engine host: each test lists the envelopes the host returns
 * in order, drives a service call through settle or outcomeOf, and checks both the decoded result
 * and the requests the host recorded. The Service fixture's replaying writes that script before it
 * builds the service, and sent reads the recorded requests back. entry and listing build walk
 * envelopes so that a single entry can be swapped for a malformed one. The tests cover connect,
 * results of the wrong shape, listing checks, how list, mutate and transfer encode their
 * arguments, event forwarding, identity checks and disconnect.
 */
#include "bridge/MTPService.h"

#include "bridge/concurrency/CancellableTask.h"
#include "bridge/concurrency/Completion.h"
#include "harness/EngineFixture.h"
#include "harness/EventLoop.h"
#include "harness/Outcome.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

using namespace testing;

// A device-info envelope whose three fields, joined with vertical bars, form the identity string
// that connect and verifyIdentity are checked against.
constexpr const char* pixel =
    R"({"data":{"mtpDeviceInfo":{"Manufacturer":"Google","Model":"Pixel 8","SerialNumber":"3A1"}}})";

// Only name and path vary, so parentPath stays "/DCIM" and objectId stays 7 whatever the path,
// which lets a test spoil one field at a time.
std::string entry(const std::string& name, const std::string& path) {
    return R"({"size":12,"isFolder":false,"dateAdded":"2024-05-01T10:20:30Z","name":")" + name +
           R"(","path":")" + path + R"(","parentPath":"/DCIM","objectId":7})";
}

// Commas go only between entries: {a, b} gives {"data":[a,b]}, and an empty vector gives
// {"data":[]}.
std::string listing(const std::vector<std::string>& entries) {
    std::string out = R"({"data":[)";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += (i == 0 ? "" : ",") + entries[i];
    return out + "]}";
}

// Tail of the detail for a refused name; tests put an opening quote and the offending name in
// front of it, and in the row with an empty path segment nothing stands between the quote and this
// tail.
const std::string unsafeName =
    "” isn’t a safe filename. Use a name without slashes, colons, or control characters.";

// A service whose engine host answers the n-th request with the n-th envelope.
class Service : public EngineFixture {
protected:
    // Requests past the end of the script are answered with null data by the replay behaviour.
    MTPService replaying(const std::vector<std::string>& envelopes) {
        script(envelopes);
        return MTPService(scripted("replay"));
    }

    // The snapshot is kept in `read` so that the returned reference outlives the call; `at` throws
    // when fewer than index + 1 requests were recorded.
    const JSONValue::Object& sent(std::size_t index = 0) {
        read = requests();
        return read.at(index).arguments;
    }

    // Replaced on every call to sent, which invalidates references returned by earlier calls.
    std::vector<BridgeRequest> read;
};

// Both requests must go out without arguments, Initialize first and FetchStorages second, and the
// result is a pair of device and storages.
TEST_F(Service, ConnectInitialisesThenReadsTheStorages) {
    auto service = replaying(
        {pixel,
         R"({"data":[{"Sid":65537,"Info":{"StorageDescription":"","MaxCapability":1000,"FreeSpaceInBytes":250}}]})"});
    const auto connected = settle(service.connect());
    ASSERT_TRUE(connected.value) << connected.outcome;
    const auto& [device, storages] = *connected.value;
    EXPECT_EQ(device.identity(), "Google|Pixel 8|3A1");
    ASSERT_EQ(storages.size(), 1u);
    // Fields come from the second envelope in order: Sid, empty description, MaxCapability and
    // FreeSpaceInBytes.
    EXPECT_EQ(storages[0], DeviceStorage(65537, "", 1000, 250));
    const auto sentRequests = requests();
    ASSERT_EQ(sentRequests.size(), 2u);
    EXPECT_EQ(sentRequests[0].operation, "Initialize");
    EXPECT_EQ(sentRequests[1].operation, "FetchStorages");
    EXPECT_TRUE(sentRequests[0].arguments.empty() && sentRequests[1].arguments.empty());
}

// Four envelopes answer four calls in turn. connect takes only the first, because it fails on null
// before asking for storages. storages then reads null as an empty list and true as a JSONError,
// and verifyIdentity reads null as a JSONError.
TEST_F(Service, ReadsResultsOfTheWrongShapeAsErrors) {
    auto service =
        replaying({R"({"data":null})", R"({"data":null})", R"({"data":true})", R"({"data":null})"});
    EXPECT_EQ(outcomeOf(service.connect()).kind, "JSONError"); // no DeviceInfo in null
    const auto none = settle(service.storages());
    ASSERT_TRUE(none.value);
    EXPECT_TRUE(none.value->empty());
    EXPECT_EQ(outcomeOf(service.storages()).kind, "JSONError");
    EXPECT_EQ(outcomeOf(service.verifyIdentity("Google|Pixel 8|3A1")).kind, "JSONError");
}

// The rows answer successive list calls on one service; a single bad entry fails the whole listing
// with no value, so every error row expects zero entries.
TEST_F(Service, ListingsAreCheckedEntryByEntryAndFailAsAWhole) {
    const struct {
        std::string envelope;
        Outcome expected;
        std::size_t entries;
    } rows[] = {
        {R"({"data":null})", Outcome::ofKind("value"), 0},
        {listing({}), Outcome::ofKind("value"), 0},
        {listing({entry("b.jpg", "/DCIM/b.jpg"), entry("a.jpg", "/DCIM/a.jpg")}), Outcome::ofKind("value"),
         2},
        {R"({"data":true})", Outcome::ofKind("JSONError"), 0},
        {listing({entry("a.jpg", "/DCIM/a.jpg"), entry("a:b.jpg", "/DCIM/ab.jpg")}),
         Outcome::error("ErrorGeneral", "“a:b.jpg" + unsafeName), 0},
        {listing({entry("a.jpg", "/DCIM//a.jpg"), entry("b.jpg", "/DCIM/b.jpg")}),
         Outcome::error("ErrorGeneral", "“" + unsafeName), 0},
        {listing({entry("a.jpg", "DCIM/a.jpg")}),
         Outcome::error("ErrorGeneral", "The device returned a relative path."), 0},
        // Only the path and the name are checked, not whether they agree.
        {listing({entry("x.jpg", "/Music/a.mp3")}), Outcome::ofKind("value"), 1},
        {listing(
             {R"({"size":1,"isFolder":false,"dateAdded":"","name":"a","path":"/a","parentPath":"/","objectId":-1})"}),
         Outcome::ofKind("JSONError"), 0},
    };
    // Queued in row order, so the n-th list call receives the n-th row's envelope.
    std::vector<std::string> envelopes;
    for (const auto& row : rows)
        envelopes.push_back(row.envelope);
    auto service = replaying(envelopes);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.envelope);
        const auto listed = settle(service.list(65537, "/DCIM", false, false));
        EXPECT_TRUE(row.expected.matches(listed.outcome)) << listed.outcome;
        EXPECT_EQ(listed.value ? listed.value->size() : 0, row.entries);
        if (row.entries == 2) {
            // The only two-entry row sends b before a, so finding b first shows the listing is not
            // sorted.
            EXPECT_EQ((*listed.value)[0].name, "b.jpg"); // in the order received
        }
    }
}

// Six envelopes answer six list calls in order: 8000 good entries, the same with an unsafe last
// name, the same with a negative last objectId, an oversized object that is not a list, 700
// entries, and the full listing again.
TEST_F(Service, LongListingsAreCheckedTheSameWay) {
    // Over a megabyte each, read into the listing away from the main thread.
    std::vector<std::string> many;
    for (int i = 0; i < 8000; ++i)
        many.push_back(entry("f" + std::to_string(i) + ".jpg", "/DCIM/f" + std::to_string(i) + ".jpg"));
    auto unsafe = many;
    // Only the last of 8000 entries is spoiled, so the check has to read to the end; the error
    // path "[7999].objectId" further down confirms that it does.
    unsafe.back() = entry("a:b.jpg", "/DCIM/ab.jpg");
    auto unreadable = many;
    unreadable.back() =
        R"({"size":1,"isFolder":false,"dateAdded":"","name":"a","path":"/a","parentPath":"/","objectId":-1})";
    // Padding of 1,200,000 bytes puts this over a megabyte, yet data is an object, so it must fail
    // as a JSONError.
    const std::string notAList = R"({"data":{"padding":")" + std::string(1'200'000, 'p') + R"("}})";
    // A few hundred entries: far from a megabyte, and still read away from the main thread.
    const std::vector<std::string> some(many.begin(), many.begin() + 700);
    script({listing(many), listing(unsafe), listing(unreadable), notAList, listing(some), listing(many)});
    MTPService service(scripted("replay", roomy));
    const auto listed = settle(service.list(65537, "/DCIM", true, false));
    ASSERT_TRUE(listed.value) << listed.outcome;
    ASSERT_EQ(listed.value->size(), many.size());
    EXPECT_EQ(listed.value->front().name, "f0.jpg");
    EXPECT_EQ(listed.value->back().path, "/DCIM/f7999.jpg");
    EXPECT_EQ(listed.value->back().parentPath, "/DCIM");
    EXPECT_TRUE(Outcome::error("ErrorGeneral", "“a:b.jpg" + unsafeName)
                    .matches(outcomeOf(service.list(65537, "/DCIM", true, false))));
    const auto unread = outcomeOf(service.list(65537, "/DCIM", true, false));
    EXPECT_EQ(unread.kind, "JSONError");
    EXPECT_EQ(unread.detail, "Expected an unsigned 32-bit integer at “[7999].objectId”.");
    EXPECT_EQ(outcomeOf(service.list(65537, "/DCIM", true, false)).kind, "JSONError");
    // A listing that does not read is the request's failure, not the engine host's.
    const auto fewer = settle(service.list(65537, "/DCIM", true, false));
    ASSERT_TRUE(fewer.value) << fewer.outcome;
    EXPECT_EQ(fewer.value->size(), 700u);
    EXPECT_EQ(fewer.value->back().name, "f699.jpg");
    ASSERT_TRUE(settle(service.list(65537, "/DCIM", true, false)).value);
    EXPECT_EQ(launches().size(), 1u);
}

// 4,294,967,295 is the largest unsigned 32-bit value and must arrive as that exact integer. With
// both boolean arguments true, recursive and skipDisallowedFiles are true while skipHiddenFiles is
// sent as false.
TEST_F(Service, ListSendsAWalkWithTheStorageIdAsAnInteger) {
    auto service = replaying({listing({})});
    ASSERT_TRUE(settle(service.list(4'294'967'295u, "/DCIM/Camera", true, true)).value);
    EXPECT_EQ(requests().at(0).operation, "Walk");
    EXPECT_EQ(sent(), (JSONValue::Object{{"storageId", JSONValue::integer(4'294'967'295)},
                                         {"fullPath", JSONValue::string("/DCIM/Camera")},
                                         {"recursive", JSONValue::boolean(true)},
                                         {"skipHiddenFiles", JSONValue::boolean(false)},
                                         {"skipDisallowedFiles", JSONValue::boolean(true)}}));
}

// Relative, trailing-slash, empty-segment and empty paths are refused with ErrorGeneral; the empty
// script and the absence of launches show the check happens before any engine host starts.
TEST_F(Service, ListRefusesAnUnsafePathBeforeSendingAnything) {
    auto service = replaying({});
    for (const auto* path : {"DCIM", "/DCIM/", "/a//b", ""})
        EXPECT_TRUE(
            Outcome::error("ErrorGeneral", "").matches(outcomeOf(service.list(1, path, false, false))))
            << path;
    EXPECT_TRUE(launches().empty());
}

// The storageId of 7 inside the fields is overwritten by the 65537 argument, and the other fields
// pass through unchanged.
TEST_F(Service, MutateSendsItsStorageIdOverTheOneInTheFields) {
    auto service = replaying({R"({"data":true})"});
    const auto outcome = outcomeOf(service.mutate("RenameFile", 65537,
                                                  {{"storageId", JSONValue::integer(7)},
                                                   {"fullPath", JSONValue::string("/a")},
                                                   {"newFileName", JSONValue::string("b")}}));
    EXPECT_FALSE(outcome.isError()) << outcome;
    EXPECT_EQ(requests().at(0).operation, "RenameFile");
    EXPECT_EQ(sent(), (JSONValue::Object{{"storageId", JSONValue::integer(65537)},
                                         {"fullPath", JSONValue::string("/a")},
                                         {"newFileName", JSONValue::string("b")}}));
}

// true sends UploadFiles with the sources in the given order (b before a) and preprocessFiles
// true; false sends DownloadFiles, and an empty source list still goes out as an empty array.
TEST_F(Service, TransferSendsItsSourcesInOrderAndAlwaysPreprocessFiles) {
    auto service = replaying({R"({"data":true})", R"({"data":true})"});
    ASSERT_FALSE(outcomeOf(service.transfer(true, 2, {"/tmp/b", "/tmp/a"}, "/DCIM", {})).isError());
    ASSERT_FALSE(outcomeOf(service.transfer(false, 2, {}, "/tmp/x", {})).isError());
    const auto sentRequests = requests();
    ASSERT_EQ(sentRequests.size(), 2u);
    EXPECT_EQ(sentRequests[0].operation, "UploadFiles");
    EXPECT_EQ(sentRequests[0].arguments,
              (JSONValue::Object{{"storageId", JSONValue::integer(2)},
                                 {"sources", JSONValue::strings({"/tmp/b", "/tmp/a"})},
                                 {"destination", JSONValue::string("/DCIM")},
                                 {"preprocessFiles", JSONValue::boolean(true)}}));
    EXPECT_EQ(sentRequests[1].operation, "DownloadFiles");
    EXPECT_EQ(sentRequests[1].arguments.at("sources"), JSONValue::strings({}));
}

// The split behaviour writes one progress event in two halves, then a preprocess event and the
// answer in one write; seeing both phases in order shows lines are reassembled across writes and
// separated within one.
TEST_F(Service, TransferHandsTheEventsToItsCaller) {
    MTPService service(scripted("split"));
    std::vector<std::string> phases;
    ASSERT_FALSE(outcomeOf(service.transfer(false, 1, {"/a"}, "/tmp", [&](const BridgeEvent& event) {
                     phases.push_back(event.phase);
                 })).isError());
    EXPECT_EQ(phases, (std::vector<std::string>{"progress", "preprocess"}));
}

// A differing last field and a shorter identity both fail, so the comparison is neither a prefix
// match nor partial; each call fetches device info again.
TEST_F(Service, VerifyIdentityComparesTheWholeIdentity) {
    auto service = replaying({pixel, pixel, pixel});
    EXPECT_FALSE(outcomeOf(service.verifyIdentity("Google|Pixel 8|3A1")).isError());
    for (const auto* other : {"Google|Pixel 8|3A2", "Google|Pixel 8"})
        EXPECT_TRUE(Outcome::error("ErrorDeviceChanged", "Device identity changed.")
                        .matches(outcomeOf(service.verifyIdentity(other))));
    EXPECT_EQ(requests().at(0).operation, "FetchDeviceInfo");
}

// Whether the host answers Dispose, refuses it, or exits with status 74, disconnect reports no
// error, sends Dispose and the launched process ends.
TEST_F(Service, DisconnectNeverFailsAndAlwaysEndsTheEngineHost) {
    const struct {
        const char* behaviour;
        const char* why;
    } rows[] = {
        {"replay", "answered"},
        {"done-error", "Dispose refused"},
        {"exit-74", "engine host gone"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto before = launches().size();
        MTPService service(scripted(row.behaviour));
        EXPECT_FALSE(outcomeOf(service.disconnect()).isError());
        ASSERT_EQ(launches().size(), before + 1);
        EXPECT_TRUE(runUntil([&] { return !isOurChild(launches().back()); }));
        EXPECT_EQ(requests().back().operation, "Dispose");
    }

    // A client whose executable does not exist also disconnects without error.
    MTPService unlaunchable(client(folder / "missing-engine", {}));
    EXPECT_FALSE(outcomeOf(unlaunchable.disconnect()).isError());

    // Inside a task that is already cancelled.
    auto service = replaying({listing({})});
    ASSERT_TRUE(settle(service.storages()).value);
    const auto engine = launches().back();
    std::optional<Outcome> outcome;
    auto gate = Completion<void>::make();
    // The task is cancelled while it waits on the gate, so disconnect runs inside an
    // already-cancelled task and must still succeed and end the host launched above.
    auto task = CancellableTask::start([&]() -> QCoro::Task<void> {
        co_await *gate;
        outcome = co_await awaitOutcome(service.disconnect());
    });
    task.cancel();
    gate->succeed();
    ASSERT_TRUE(runUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(outcome->isError()) << *outcome;
    EXPECT_TRUE(runUntil([&] { return !isOurChild(engine); }));
}

} // namespace
} // namespace pylune
