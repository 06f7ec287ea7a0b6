// A download answers only once each file it saved, and each folder it made or wrote into, is on
// stable storage, on a file system where nothing but a flush of each of them gets there: a FUSE
// one of our own that records every flush it is asked for, as sshfs or ntfs-3g would pass them
// on. A flush that fails fails the download with the local error, and the engine host goes on.

#include "ConnectedHost.h"
#include "device/RemoteFile.h"
#include "device/TransferProgress.h"
#include "support/FlushRecordingMount.h"
#include "support/RandomBytes.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::ConnectedHost;
using testing::FlushRecordingMount;
using testing::makeFile;
using testing::randomBytes;
using testing::readFile;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

const std::vector<std::string> savedFiles{"Trip/a.bin", "Trip/b.bin", "Trip/sub/c.bin", "Trip/sub/d.bin",
                                          "top.bin"};

TEST(SavedToDisk, EachSavedFileAndFolderIsFlushedBeforeTheDownloadAnswers) {
    if (const FlushRecordingMount probe; !probe.unavailable().empty()) GTEST_SKIP() << probe.unavailable();
    TemporaryDirectory phone;
    for (std::size_t i = 0; i < savedFiles.size(); ++i)
        makeFile(phone / savedFiles[i], randomBytes(20'000 * i + 1, static_cast<unsigned>(i)));
    fs::create_directories(phone / "Trip/empty");
    ConnectedHost connected({"--responder", "virtual", "--storage", phone.path().string()});
    auto& host = *connected.host;
    const auto listed = connected.walk("/Trip", true);
    ASSERT_TRUE(listed.succeeded()) << listed.detail();
    // The items in the order the download takes them, each of which must be announced as
    // finished once, in that order.
    std::vector<std::string> items{"/Trip"};
    for (const auto& item : listed.data().decode<std::vector<RemoteFile>>())
        items.push_back(item.path);
    items.push_back("/top.bin");

    const struct {
        const char* name;
        std::string failing; // the path on the mount whose flush answers EIO; empty: none
        std::string named;   // what the failure names; empty: the destination itself
    } rows[] = {
        {"every flush succeeds", "", ""},
        {"a file's flush fails", "/saved/Trip/sub/c.bin", "Trip/sub/c.bin"},
        {"a folder's flush fails", "/saved/Trip/sub", "Trip/sub"},
        {"an empty folder's flush fails", "/saved/Trip/empty", "Trip/empty"},
        {"the destination's flush fails", "/saved", ""},
    };
    for (const auto& row : rows) {
        const FlushRecordingMount mount(row.failing.empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{row.failing});
        ASSERT_EQ(mount.unavailable(), "") << row.name;
        const auto destination = mount / "saved";
        fs::create_directory(destination);
        const auto saved =
            host.request("DownloadFiles", {{"storageId", JSONValue::integer(connected.storage)},
                                           {"sources", JSONValue::strings({"/Trip", "/top.bin"})},
                                           {"destination", JSONValue::string(destination.string())}});
        if (!row.failing.empty()) {
            const auto named = row.named.empty() ? destination.string() : row.named;
            EXPECT_EQ(saved.code(), "ErrorGeneral") << row.name;
            EXPECT_EQ(saved.detail(), "Couldn’t access “" + named + "”: Input/output error") << row.name;
            // The engine host and the phone go on.
            EXPECT_TRUE(host.request("FetchStorages").succeeded()) << row.name;
            continue;
        }
        ASSERT_TRUE(saved.succeeded()) << saved.detail();
        for (const auto& file : savedFiles) {
            EXPECT_EQ(readFile(destination / file), readFile(phone / file)) << file;
            EXPECT_EQ(mount.count("fsync /saved/" + file), 1) << file;
        }
        for (const char* folder : {"/saved", "/saved/Trip", "/saved/Trip/sub", "/saved/Trip/empty"})
            EXPECT_GE(mount.count(std::string("fsyncdir ") + folder), 1) << folder;

        std::vector<std::string> finished;
        std::int64_t count = 0;
        for (const auto& event : saved.events) {
            if (event.phase != "progress") continue;
            const auto progress = event.result.data->decode<TransferProgress>();
            if (progress.filesSent == count) continue;
            EXPECT_EQ(progress.filesSent, count + 1);
            count = progress.filesSent;
            finished.push_back(progress.fullPath);
        }
        EXPECT_EQ(finished, items);
    }
    EXPECT_EQ(connected.wait(), 0);
}

} // namespace
} // namespace pylune
