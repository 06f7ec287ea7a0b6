// Object data moves with several transfers in flight: around every boundary where a queued
// read could run past its data phase, or a send could lose its zero-length packet, the
// files must still cross byte for byte, both ways, with both phones.
#include "ContentPattern.h"
#include "support/EngineHostSession.h"
#include "support/PhoneRig.h"
#include "support/RandomBytes.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylune {
namespace {

using testing::EngineHostSession;
using testing::makeFile;
using testing::PhoneRig;
using testing::randomBytes;
using testing::readFile;
using testing::TemporaryDirectory;

// The first packet of a data phase holds 500 bytes after the header; what follows moves in
// pieces of 16 KiB. 66,036 bytes end on a piece and a packet boundary (a zero-length packet
// follows); 64 MiB keeps the queue full for thousands of pieces.
const std::size_t sizes[] = {
    0, 1, 500, 501, 500 + 4 * 16384, 500 + 4 * 16384 + 1, 7 * 16384 + 123, 64 * 1024 * 1024 + 7};

// A file to send: the large one in the virtual phone's content pattern, which it keeps in
// full however large; the others random.
std::string uploaded(std::size_t size) {
    if (size < 1024 * 1024) return randomBytes(size, static_cast<unsigned>(size));
    const auto bytes = phone::ContentPattern::bytes(0, 0, size);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string named(const char* direction, std::size_t size) {
    return std::string(direction) + "-" + std::to_string(size);
}

// One phone a test: each moves hundreds of megabytes, which a sanitizer build takes a while for.
class QueuedPipe : public ::testing::TestWithParam<const char*> {};

TEST_P(QueuedPipe, FilesCrossByteForByteAroundEveryPieceBoundary) {
    const char* responder = GetParam();
    TemporaryDirectory phone, local, back, stats;
    std::vector<std::string> uploads, downloads;
    for (const auto size : sizes) {
        makeFile(local / named("up", size), uploaded(size));
        makeFile(phone / named("down", size), randomBytes(size, static_cast<unsigned>(size) + 1));
        uploads.push_back((local / named("up", size)).string());
        downloads.push_back("/" + named("down", size));
        downloads.push_back("/" + named("up", size));
    }
    PhoneRig rig({"--responder", responder, "--storage", phone.path().string(), "--stats",
                  (stats / "stats.json").string()});
    ASSERT_TRUE(rig.ready()) << responder;
    EngineHostSession host({testing::engineHostPath()}, rig.environment());
    ASSERT_TRUE(host.request("Initialize").succeeded()) << responder;
    const auto storages = host.request("FetchStorages");
    ASSERT_TRUE(storages.succeeded()) << responder;
    const auto storage = JSONValue::integer(storages.data().asArray().at(0).find("Sid")->asInteger());

    const auto sent = host.request("UploadFiles", {{"storageId", storage},
                                                   {"sources", JSONValue::strings(uploads)},
                                                   {"destination", JSONValue::string("/")}});
    ASSERT_TRUE(sent.succeeded()) << responder << ": " << sent.detail();
    // What was sent comes back from the phone, whichever keeps it.
    const auto saved =
        host.request("DownloadFiles", {{"storageId", storage},
                                       {"sources", JSONValue::strings(downloads)},
                                       {"destination", JSONValue::string(back.path().string())}});
    ASSERT_TRUE(saved.succeeded()) << responder << ": " << saved.detail();
    for (const auto size : sizes) {
        EXPECT_TRUE(readFile(back / named("up", size)) == readFile(local / named("up", size)))
            << responder << " upload of " << size;
        EXPECT_TRUE(readFile(back / named("down", size)) == readFile(phone / named("down", size)))
            << responder << " download of " << size;
    }
    host.process().closeInput();
    EXPECT_EQ(host.process().wait(), 0) << responder;
    ASSERT_EQ(rig.stop(), 0) << responder;
    const auto counts = nlohmann::json::parse(readFile(stats / "stats.json")).at("phones").at(0);
    EXPECT_GT(counts.at("queuedTransfers").get<long>(), 1000) << responder;
}

INSTANTIATE_TEST_SUITE_P(Phones, QueuedPipe, ::testing::Values("umtp", "virtual"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

} // namespace
} // namespace pylune
