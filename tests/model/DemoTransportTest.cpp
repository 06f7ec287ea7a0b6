// The built-in sample phone.

#include "model/DemoTransport.h"

#include "bridge/concurrency/CancellableTask.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStorage.h"
#include "harness/EventLoop.h"
#include "harness/Outcome.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

using namespace testing;

// Decodes a Walk answer as a list of RemoteFile and keeps the names in the order the answer gives
// them.
std::vector<std::string> namesOf(const JSONValue& listing) {
    std::vector<std::string> names;
    for (const auto& file : listing.decode<std::vector<RemoteFile>>())
        names.push_back(file.name);
    return names;
}

// Sends a recursive Walk of storage 65537, the sample storage's id, and includes fullPath only
// when a path is given. A failed walk records a failing expectation and yields JSON null.
JSONValue walk(DemoTransport& demo, std::optional<JSONValue> path) {
    JSONValue::Object arguments{{"storageId", JSONValue::integer(65537)},
                                {"recursive", JSONValue::boolean(true)}};
    if (path) arguments.emplace("fullPath", *path);
    const auto walked = settle(demo.request("Walk", arguments));
    EXPECT_TRUE(walked.value) << walked.outcome;
    return walked.value.value_or(JSONValue::null());
}

// Only one level comes back, even though the request asks for a recursive walk. No path lists the
// root, as "/" does. A trailing slash or an unknown folder succeeds with an empty list.
TEST(DemoTransport, WalksOneLevelOfTheSampleTable) {
    DemoTransport demo;
    struct Row {
        std::optional<std::string> path;
        std::vector<std::string> names;
    };
    const std::vector<Row> rows{
        {"/", {"DCIM", "Documents", "Download", "Movies", "Music", "Pictures", "Read me.txt"}},
        {std::nullopt, {"DCIM", "Documents", "Download", "Movies", "Music", "Pictures", "Read me.txt"}},
        {"/DCIM", {"Camera"}},
        {"/DCIM/Camera", {"IMG_20261005_164201.jpg", "VID_20261005_172010.mp4"}},
        {"/Pictures", {"Autumn in Vilnius.jpg"}},
        {"/DCIM/", {}},
        {"/Nowhere", {}},
    };
    for (const auto& row : rows) {
        const auto listing =
            walk(demo, row.path ? std::optional(JSONValue::string(*row.path)) : std::nullopt);
        EXPECT_EQ(namesOf(listing), row.names) << row.path.value_or("(none)");
    }
}

// FetchDeviceInfo and FetchStorages answer with the sample phone and its one storage, and Dispose
// answers true. The first camera file carries its size, its date added and a modified time.
TEST(DemoTransport, AnswersTheSampleDeviceAndStorageAsTheEngineHostWould) {
    DemoTransport demo;
    const auto device = settle(demo.request("FetchDeviceInfo", {}));
    ASSERT_TRUE(device.value);
    EXPECT_EQ(device.value->decode<DeviceInfo>().identity(), "Google|Pixel 9 Pro|DEMO");
    EXPECT_EQ(device.value->decode<DeviceInfo>().name(), "Pixel 9 Pro");
    const auto storages = settle(demo.request("FetchStorages", {}));
    ASSERT_TRUE(storages.value);
    const auto list = storages.value->decode<std::vector<DeviceStorage>>();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], DeviceStorage(65537, "Internal storage", 128'000'000'000, 76'800'000'000));
    EXPECT_EQ(settle(demo.request("Dispose", {})).value, JSONValue::boolean(true));
    const auto camera = walk(demo, JSONValue::string("/DCIM/Camera")).decode<std::vector<RemoteFile>>();
    ASSERT_EQ(camera.size(), 2u);
    EXPECT_EQ(camera[0].size, 7'248'922);
    EXPECT_EQ(camera[0].dateAdded, "2026-10-05 16:42:01");
    EXPECT_TRUE(camera[0].modified());
}

// Every operation that would change the phone is refused with the same read-only ErrorGeneral. So
// is "initialize" in lower case, so operation names match case exactly. A fullPath that is not a
// string fails decoding with a JSONError.
TEST(DemoTransport, RefusesEveryChangeAndBadArguments) {
    DemoTransport demo;
    for (const char* operation : {"MakeDirectory", "RenameFile", "DeleteFile", "UploadFiles", "DownloadFiles",
                                  "FileExists", "initialize"})
        EXPECT_TRUE(Outcome::error("ErrorGeneral",
                                   "Demo mode is read-only. Connect a phone to transfer or change files.")
                        .matches(outcomeOf(demo.request(operation, {}))))
            << operation;
    EXPECT_EQ(outcomeOf(demo.request("Walk", {{"fullPath", JSONValue::integer(3)}})).kind, "JSONError");
}

// The request runs inside a CancellableTask. Cancelling the task makes the pending Initialize end
// with a CancellationError rather than a reply.
TEST(DemoTransport, ACancelledRequestEndsDuringItsWait) {
    DemoTransport demo;
    std::optional<Outcome> outcome;
    const auto task = CancellableTask::start(
        [&]() -> QCoro::Task<void> { outcome = co_await awaitOutcome(demo.request("Initialize", {})); });
    task.cancel();
    demo.stop(); // does nothing: the cancellation ends it
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->kind, "CancellationError");
}

} // namespace
} // namespace pylune
