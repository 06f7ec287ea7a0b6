// The engine host program's request loop, driven over its real pipes with no phone at all.

#include "support/EngineHostSession.h"
#include "support/Patience.h"
#include "support/RandomBytes.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace pylune {
namespace {

using testing::engineHostPath;
using testing::EngineHostSession;
using testing::randomBytes;

EngineHostSession host() {
    return EngineHostSession({engineHostPath()});
}

TEST(EngineHostProgram, EmptyInputEndsWithStatusZeroAndNoOutput) {
    auto session = host();
    EXPECT_EQ(session.process().wait(), 0);
    EXPECT_FALSE(session.process().readLine(std::chrono::milliseconds(100)));
}

TEST(EngineHostProgram, AnswersEveryLineWithOneDone) {
    const std::string connectFirst = "Connect your phone first.";
    const struct {
        std::string line;
        std::string code;   // empty: success
        std::string detail; // checked when not empty
    } rows[] = {
        {"{}", "ErrorGeneral", ""},
        {"", "ErrorGeneral", ""},
        {"not json", "ErrorGeneral", ""},
        {std::string(1'000'000, '[') + std::string(1'000'000, ']'), "ErrorGeneral", ""},
        {R"({"id":"nope","operation":"Dispose","arguments":{}})", "ErrorGeneral", ""},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","operation":"Dispose","arguments":{}})", "", ""},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","operation":"FetchStorages","arguments":{}})",
         "Disconnected", connectFirst},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","operation":"Bogus","arguments":{}})",
         "Disconnected", connectFirst},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","operation":"Walk","arguments":{"storageId":1}})",
         "Disconnected", connectFirst},
    };
    auto session = host();
    for (const auto& row : rows) {
        const auto reply = session.send(row.line);
        EXPECT_TRUE(reply.events.empty()) << row.line;
        EXPECT_EQ(reply.code(), row.code) << row.line;
        if (!row.detail.empty()) {
            EXPECT_EQ(reply.detail(), row.detail) << row.line;
        }
        if (row.code.empty()) {
            EXPECT_EQ(reply.data(), JSONValue::null());
        } else {
            EXPECT_FALSE(reply.done.result.data.has_value()) << row.line;
            EXPECT_FALSE(reply.detail().empty()) << row.line;
        }
    }
    // An unreadable line is answered under a fresh id.
    const auto a = session.send("{}");
    const auto b = session.send("{}");
    EXPECT_NE(a.done.id, b.done.id);
    // A null result is written as "data":null, not left out.
    session.process().write(
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","operation":"Dispose","arguments":{}})"
        "\n");
    EXPECT_EQ(JSONValue::parse(*session.process().readLine()),
              JSONValue::parse(
                  R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","phase":"done","result":{"data":null}})"));
    EXPECT_EQ(session.process().wait(), 0);
}

TEST(EngineHostProgram, AnswersLinesOfStrayBytesAndGoesOn) {
    // The JSON reader's error quotes the bytes it read last, which may end inside a character.
    const std::string lines[] = {"{\"a\":\xC3\xA9}", "{\"a\":\xE2\x82}", "\xF0\x9F\x98",
                                 randomBytes(65536, 3)};
    auto session = host();
    for (const auto& line : lines) {
        std::string cut = line;
        std::erase(cut, '\n');
        const auto reply = session.send(cut);
        EXPECT_EQ(reply.code(), "ErrorGeneral");
        EXPECT_FALSE(reply.detail().empty());
    }
    EXPECT_TRUE(
        session.send(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","operation":"Dispose","arguments":{}})")
            .succeeded());
    EXPECT_EQ(session.process().wait(), 0);
}

TEST(EngineHostProgram, EndsAsSIGTERMAsksWhileWaitingForARequest) {
    // Signalled as soon as each has answered: the signal may come at any moment between the
    // answer and the wait for the next request, or during the wait.
    std::vector<std::unique_ptr<EngineHostSession>> sessions;
    for (int i = 0; i < 10; ++i)
        sessions.push_back(std::make_unique<EngineHostSession>(std::vector<std::string>{engineHostPath()}));
    for (auto& session : sessions) {
        EXPECT_TRUE(
            session
                ->send(
                    R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","operation":"Dispose","arguments":{}})")
                .succeeded());
        ::kill(session->process().pid(), SIGTERM);
    }
    // Their input stays open: the signal alone ends each, the way a signal does.
    for (auto& session : sessions)
        EXPECT_EQ(session->process().exitWithin(testing::patience), 128 + SIGTERM);
}

TEST(EngineHostProgram, RefusesRequestsAtTheSizeLimit) {
    auto session = host();
    const std::size_t limit = 8 * 1024 * 1024;
    // A request padded to exactly one byte under the limit is still read as JSON.
    const std::string head =
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","operation":"Dispose","arguments":{"pad":")";
    const std::string tail = "\"}}";
    const auto under = head + std::string(limit - 1 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(under.size(), limit - 1);
    EXPECT_TRUE(session.send(under).succeeded());
    // Bytes that are not UTF-8 are read as replacement characters, three bytes each, and
    // the limit counts those: 2 bytes under it here are 8 MiB as text, 3 bytes under are not
    // (and the request is read, to be refused for the bytes it lost).
    for (const std::size_t shortBy : {std::size_t{2}, std::size_t{3}}) {
        const auto line =
            head + std::string(limit - shortBy - 1 - head.size() - tail.size(), 'x') + "\xFF" + tail;
        ASSERT_EQ(line.size(), limit - shortBy);
        const auto reply = session.send(line);
        EXPECT_EQ(reply.detail(),
                  shortBy == 2 ? "The engine request is too large." : "The engine request is not UTF-8 text.")
            << shortBy;
        if (shortBy == 3) EXPECT_EQ(reply.done.id.text(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    }
    const auto at = session.send(std::string(limit, 'x'));
    EXPECT_EQ(at.code(), "ErrorGeneral");
    EXPECT_EQ(at.detail(), "The engine request is too large.");
    EXPECT_EQ(session.send(std::string(3 * limit, '{')).detail(), "The engine request is too large.");
    EXPECT_EQ(session.process().wait(), 0);
}

TEST(EngineHostProgram, ExitsWith74WhenItsOutputIsGone) {
    auto session = host();
    session.process().closeOutput();
    session.process().write("{}\n");
    EXPECT_EQ(session.process().wait(), 74);
}

} // namespace
} // namespace pylune
