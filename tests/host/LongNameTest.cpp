// Long file names through the real engine host, from umtp-responder and from the virtual phone
// cutting its ObjectInfo as umtp-responder does: a name that fits is listed without its date, a
// name that was cut itself is refused.

#include "device/RemoteFile.h"
#include "support/EngineHostSession.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <memory>

namespace pylune {
namespace {

using testing::EngineHostSession;
using testing::makeFile;
using testing::TemporaryDirectory;

std::string named(std::size_t length) {
    const std::string end = ".txt";
    return "n" + std::to_string(length) + std::string(length - end.size() - 4, 'x') + end;
}

struct Responder {
    std::string label;
    std::vector<std::string> options;
};

const std::vector<Responder> cuttingResponders = {
    {"umtp-responder", {"--responder", "umtp"}},
    {"virtual phone cutting ObjectInfo at 512 bytes",
     {"--responder", "virtual", "--fault", "object-info-room=512"}},
};

class LongNames : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::size_t length : {200u, 220u})
            makeFile(phone / "long" / named(length), "x");
        makeFile(phone / "longest" / named(254), "y");
    }

    std::unique_ptr<EngineHostSession> start(const Responder& responder) {
        std::vector<std::string> command{testing::withPhonePath(), "--storage", phone.path(), "--timeout",
                                         "120"};
        command.insert(command.end(), responder.options.begin(), responder.options.end());
        command.push_back("--");
        command.push_back(testing::engineHostPath());
        auto host = std::make_unique<EngineHostSession>(command);
        EXPECT_TRUE(host->request("Initialize").succeeded());
        const auto storages = host->request("FetchStorages");
        EXPECT_TRUE(storages.succeeded()) << storages.detail();
        storage = storages.data().asArray().at(0).find("Sid")->asInteger();
        return host;
    }

    EngineHostSession::Reply walk(EngineHostSession& host, const std::string& path) {
        return host.request(
            "Walk", {{"storageId", JSONValue::integer(storage)}, {"fullPath", JSONValue::string(path)}});
    }

    TemporaryDirectory phone;
    std::int64_t storage = 0;
};

TEST_F(LongNames, ANameThatFitsIsListedWithoutItsCutDate) {
    for (const auto& responder : cuttingResponders) {
        SCOPED_TRACE(responder.label);
        const auto host = start(responder);
        const auto listed = walk(*host, "/long");
        ASSERT_TRUE(listed.succeeded()) << listed.detail();
        const auto files = listed.data().decode<std::vector<RemoteFile>>();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].name, named(200));
        EXPECT_EQ(files[1].name, named(220));
        for (const auto& file : files) {
            EXPECT_EQ(file.path, "/long/" + file.name);
            EXPECT_EQ(file.size, 1);
            EXPECT_EQ(file.dateAdded, "") << file.name;
        }

        // A name cut itself would be another name: the folder is refused, and nothing else.
        const auto refused = walk(*host, "/longest");
        EXPECT_EQ(refused.code(), "Protocol");
        EXPECT_EQ(refused.detail(), "Invalid MTP string terminator.");
        EXPECT_TRUE(walk(*host, "/long").succeeded());
        EXPECT_EQ(host->process().wait(), 0);
    }
}

} // namespace
} // namespace pylune
