// A transfer of many files in few folders makes and opens each local folder once for the whole
// job, not once per file, and a download starts each saved file on its way to the disk as it
// ends and flushes each file and folder once: seen in the engine host's own system calls
// (through strace), while it moves the files byte for byte to and from the virtual phone.
#include "support/ChildProcess.h"
#include "support/EngineHostSession.h"
#include "support/PhoneRig.h"
#include "support/RandomBytes.h"
#include "support/TemporaryDirectory.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace pylune {
namespace {

using testing::EngineHostSession;
using testing::makeFile;
using testing::PhoneRig;
using testing::randomBytes;
using testing::readFile;
using testing::TemporaryDirectory;

constexpr unsigned filesMoved = 20;

// The calls in a strace log that name `name` and match `call`; of any name when it is empty.
int calls(const std::filesystem::path& log, const std::string& call, const std::string& name = {}) {
    const std::regex pattern(name.empty() ? "\\b" + call + R"(\(\d+)"
                                          : call + R"(\(\d+, ")" + name + R"(".*)");
    std::ifstream in(log);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, pattern)) ++count;
    return count;
}

TEST(FolderWork, EachLocalFolderIsMadeAndOpenedOnceAndEachSavedItemFlushedOnce) {
    if (testing::ChildProcess({"strace", "-o", "/dev/null", "true"}).wait() != 0)
        GTEST_SKIP() << "strace cannot trace here";
    TemporaryDirectory local, saved, trace;
    for (unsigned i = 0; i < filesMoved; ++i) {
        makeFile(local / "up" / ("f" + std::to_string(i)), randomBytes(100 + i, i));
        makeFile(local / "up" / "sub" / ("g" + std::to_string(i)), randomBytes(50 + i, 100 + i));
    }
    PhoneRig rig({"--responder", "virtual"});
    ASSERT_TRUE(rig.ready());
    auto environment = rig.environment();
    // A leak checker cannot run in a traced program (a sanitizer build's engine host).
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0");
    EngineHostSession host({"strace", "-f", "-qq", "-e",
                            "trace=mkdirat,openat,fsync,fdatasync,sync_file_range,syncfs", "-o",
                            (trace / "calls").string(), testing::engineHostPath()},
                           environment);
    ASSERT_TRUE(host.request("Initialize").succeeded());
    const auto storage = host.request("FetchStorages").data().asArray().at(0).find("Sid")->asInteger();
    const auto sent = host.request("UploadFiles", {{"storageId", JSONValue::integer(storage)},
                                                   {"sources", JSONValue::strings({(local / "up").string()})},
                                                   {"destination", JSONValue::string("/")}});
    ASSERT_TRUE(sent.succeeded()) << sent.detail();
    const auto got = host.request("DownloadFiles", {{"storageId", JSONValue::integer(storage)},
                                                    {"sources", JSONValue::strings({"/up"})},
                                                    {"destination", JSONValue::string(saved.path())}});
    ASSERT_TRUE(got.succeeded()) << got.detail();
    EXPECT_EQ(host.process().wait(), 0);
    for (unsigned i = 0; i < filesMoved; ++i) {
        EXPECT_EQ(readFile(saved / "up" / ("f" + std::to_string(i))),
                  readFile(local / "up" / ("f" + std::to_string(i))));
        EXPECT_EQ(readFile(saved / "up" / "sub" / ("g" + std::to_string(i))),
                  readFile(local / "up" / "sub" / ("g" + std::to_string(i))));
    }

    const auto log = trace / "calls";
    // Each folder is opened once by the upload, which reads its files, and once by the
    // download, which makes it first.
    EXPECT_EQ(calls(log, "openat", "up"), 1 + 1);
    EXPECT_EQ(calls(log, "openat", "sub"), 1 + 1);
    EXPECT_EQ(calls(log, "mkdirat", "up"), 1);
    EXPECT_EQ(calls(log, "mkdirat", "sub"), 1);
    // Each file is opened once where it is read or written.
    EXPECT_EQ(calls(log, "openat", "f0"), 2);
    EXPECT_EQ(calls(log, "openat", "g0"), 2);
    // Each saved file starts on its way to the disk as it is done, and is flushed once; so is
    // each folder it went into: up, up/sub and the destination.
    EXPECT_EQ(calls(log, "sync_file_range"), static_cast<int>(2 * filesMoved));
    EXPECT_EQ(calls(log, "fsync"), static_cast<int>(2 * filesMoved + 3));
    EXPECT_EQ(calls(log, "syncfs") + calls(log, "fdatasync"), 0);
}

} // namespace
} // namespace pylune
