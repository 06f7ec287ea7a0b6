// The application's side of the pipe against the real engine host and Debian's umtp-responder
// serving a real folder, through the virtual USB cable: what the service reports and does must
// match the folder on disk.

#include "bridge/MTPService.h"
#include "bridge/concurrency/CancellableTask.h"
#include "device/TransferProgress.h"
#include "harness/EngineFixture.h"
#include "harness/EventLoop.h"
#include "harness/Outcome.h"
#include "support/EngineHostSession.h"
#include "support/RandomBytes.h"
#include "support/TemporaryDirectory.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// No deadline of the client's runs out before the test's own patience does. with-phone ends
// what it started at SIGTERM, which takes a busy machine many seconds: a forced kill, which
// would leave the rig's folder behind, comes only a minute later.
constexpr BridgeTiming throughTheRig{
    .longIdle = patience, .shortIdle = patience, .tick = 100ms, .killGrace = 60s};

// Sorted so that comparisons do not depend on the order in which the device lists entries.
std::vector<std::string> namesOf(const RemoteListing& files) {
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Lets a CancellableTask run a step whose outcome the test reads after the task finishes; the
// pointed-to optional must outlive the coroutine.
QCoro::Task<void> settleInto(QCoro::Task<void> step, std::optional<Outcome>* outcome) {
    *outcome = co_await awaitOutcome(std::move(step));
}

class Phone : public EngineFixture {
protected:
    // The served folder gets a 70,000-byte photo two levels deep, a 24 MiB file, a six-byte text
    // file and an empty Music folder, which are the names the listing and transfer tests expect.
    void SetUp() override {
        makeFile(phone / "DCIM/Camera/img1.jpg", randomBytes(70'000, 1));
        makeFile(phone / "big.bin", randomBytes(bigSize, 2));
        makeFile(phone / "notes.txt", "hello\n");
        fs::create_directory(phone / "Music");
    }

    // A service whose engine host reaches the phone through with-phone, connected.
    std::unique_ptr<MTPService> connected(const std::vector<std::string>& rigOptions = {}) {
        // Extra rig options go before "--" so that the rig reads them, and everything after "--"
        // is the engine host command it runs.
        std::vector<std::string> arguments{"--responder",         "umtp",      "--storage",
                                           phone.path().string(), "--timeout", "600"};
        arguments.insert(arguments.end(), rigOptions.begin(), rigOptions.end());
        arguments.insert(arguments.end(), {"--", engineHostPath()});
        auto service = std::make_unique<MTPService>(client(withPhonePath(), arguments, throughTheRig));
        const auto connection = settle(service->connect());
        // A failed connect is recorded but the service is still returned; storage then stays 0,
        // which each test's ASSERT_NE catches.
        if (!connection.value) {
            ADD_FAILURE() << "connect: " << connection.outcome;
            return service;
        }
        // Identity and the first storage's Sid are kept for the requests and comparisons in each
        // test.
        identity = connection.value->first.identity();
        storage = connection.value->second.at(0).Sid;
        return service;
    }

    // 24 × 1024 × 1024 = 25,165,824 bytes.
    static constexpr std::size_t bigSize = 24 * 1024 * 1024;
    TemporaryDirectory phone;
    TemporaryDirectory local;
    std::string identity;
    std::uint32_t storage = 0;
};

// Each mutation is checked against the folder on disk: Music/New is created, renamed to Old, then
// deleted together with notes.txt in one DeleteFile; renaming a path that does not exist fails
// with code NotFound.
TEST_F(Phone, ListsCreatesRenamesAndDeletesInTheServedFolder) {
    auto service = connected();
    ASSERT_NE(storage, 0u);
    EXPECT_FALSE(outcomeOf(service->verifyIdentity(identity)).isError());

    const auto root = settle(service->list(storage, "/", false, false));
    ASSERT_TRUE(root.value) << root.outcome;
    // A non-recursive root listing shows only the top level, while the recursive "/DCIM" listing
    // also includes Camera's photo.
    EXPECT_EQ(namesOf(*root.value), (std::vector<std::string>{"DCIM", "Music", "big.bin", "notes.txt"}));
    const auto camera = settle(service->list(storage, "/DCIM", true, false));
    ASSERT_TRUE(camera.value) << camera.outcome;
    EXPECT_EQ(namesOf(*camera.value), (std::vector<std::string>{"Camera", "img1.jpg"}));

    const auto text = [](const char* value) { return JSONValue::string(value); };
    EXPECT_FALSE(
        outcomeOf(service->mutate("MakeDirectory", storage, {{"fullPath", text("/Music/New")}})).isError());
    EXPECT_TRUE(fs::is_directory(phone / "Music/New"));
    EXPECT_FALSE(outcomeOf(service->mutate("RenameFile", storage,
                                           {{"fullPath", text("/Music/New")}, {"newFileName", text("Old")}}))
                     .isError());
    EXPECT_TRUE(fs::is_directory(phone / "Music/Old"));
    EXPECT_FALSE(outcomeOf(service->mutate("DeleteFile", storage,
                                           {{"files", JSONValue::strings({"/Music/Old", "/notes.txt"})}}))
                     .isError());
    EXPECT_FALSE(fs::exists(phone / "Music/Old"));
    EXPECT_FALSE(fs::exists(phone / "notes.txt"));
    const auto missing = outcomeOf(service->mutate(
        "RenameFile", storage, {{"fullPath", text("/gone.txt")}, {"newFileName", text("x")}}));
    EXPECT_EQ(missing.code, "NotFound") << missing;
    EXPECT_FALSE(outcomeOf(service->disconnect()).isError());
}

TEST_F(Phone, UploadsAndDownloadsByteForByteWithProgress) {
    auto service = connected();
    ASSERT_NE(storage, 0u);
    const std::string photo = randomBytes(1'500'000, 3);
    makeFile(local / "up/photo.jpg", photo);

    std::vector<TransferProgress> progress;
    // Only progress-phase events are decoded into TransferProgress; other phases are ignored.
    const auto record = [&](const BridgeEvent& event) {
        if (event.phase == phase::Progress) progress.push_back(event.result.data->decode<TransferProgress>());
    };
    const auto uploaded =
        outcomeOf(service->transfer(true, storage, {(local / "up/photo.jpg").string()}, "/Music", record));
    ASSERT_FALSE(uploaded.isError()) << uploaded;
    EXPECT_EQ(readFile(phone / "Music/photo.jpg"), photo);
    ASSERT_FALSE(progress.empty());
    // On the last progress event sent equals total, so the upload reported its own completion.
    EXPECT_EQ(progress.back().bulkFileSize.sent, progress.back().bulkFileSize.total);

    progress.clear();
    fs::create_directory(local / "down");
    const auto downloaded = outcomeOf(
        service->transfer(false, storage, {"/big.bin", "/DCIM"}, (local / "down").string(), record));
    ASSERT_FALSE(downloaded.isError()) << downloaded;
    EXPECT_EQ(readFile(local / "down/big.bin"), readFile(phone / "big.bin"));
    EXPECT_EQ(readFile(local / "down/DCIM/Camera/img1.jpg"), readFile(phone / "DCIM/Camera/img1.jpg"));
    ASSERT_FALSE(progress.empty());
    // 25,165,824 + 70,000 = 25,235,824 bytes, the sum of both sources.
    EXPECT_EQ(progress.back().bulkFileSize.total, static_cast<std::int64_t>(bigSize + 70'000));
    EXPECT_FALSE(outcomeOf(service->disconnect()).isError());
}

TEST_F(Phone, APulledCableFailsTheTransferAndEveryRequestAfterIt) {
    auto service = connected({"--fault", "pull@byte=4000000"});
    ASSERT_NE(storage, 0u);
    fs::create_directory(local / "down");
    const auto pulled =
        outcomeOf(service->transfer(false, storage, {"/big.bin"}, (local / "down").string(), {}));
    EXPECT_TRUE(Outcome::error("Protocol", "").matches(pulled)) << pulled;
    const auto after = outcomeOf(service->list(storage, "/", false, false));
    // The pull also fails the next request, so the service does not quietly reconnect after the
    // cable is gone.
    EXPECT_TRUE(Outcome::error("Protocol", "Your phone disconnected").matches(after)) << after;
    EXPECT_FALSE(outcomeOf(service->disconnect()).isError());
}

TEST_F(Phone, CancellingATransferEndsTheEngineHostAndTheNextRequestStartsAfresh) {
    auto service = connected({"--link", "usb2"});
    ASSERT_NE(storage, 0u);
    fs::create_directory(local / "down");
    std::optional<Outcome> outcome;
    std::optional<CancellableTask> task;
    // The task is reached through the optional, so it must already hold the started task when the
    // first progress event arrives.
    const EventHandler cancelAtFirstProgress = [&](const BridgeEvent& event) {
        if (event.phase == phase::Progress) task->cancel();
    };
    task = CancellableTask::start([&] {
        return settleInto(
            service->transfer(false, storage, {"/big.bin"}, (local / "down").string(), cancelAtFirstProgress),
            &outcome);
    });
    ASSERT_TRUE(runUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(Outcome::error("Cancelled", "Stopped by user.").matches(*outcome)) << *outcome;
    // A partial file smaller than bigSize shows the download stopped before it finished.
    EXPECT_LT(fs::file_size(local / "down/big.bin"), bigSize);

    // The engine host is gone: the next request launches another, which must connect again.
    const auto unconnected = outcomeOf(service->list(storage, "/", false, false));
    EXPECT_TRUE(Outcome::error("Disconnected", "Connect your phone first.").matches(unconnected))
        << unconnected;
    // Reconnecting after the cancellation reaches the same device, with the identity recorded at
    // the first connect.
    const auto again = settle(service->connect());
    ASSERT_TRUE(again.value) << again.outcome;
    EXPECT_EQ(again.value->first.identity(), identity);
    EXPECT_FALSE(outcomeOf(service->disconnect()).isError());
}

} // namespace
} // namespace pylune
