// "Initialize", and the request after it, against a phone that answers wrong or not at all,
// through the real engine host: the error that reaches the wire, the events, how often the
// phone was opened and reset, and how much the cable moved. A connect must answer within the
// application's 30 s whatever the phone does; a reply that came whole but cannot be read is
// not asked for again.

#include "support/EngineHostSession.h"
#include "support/PhoneRig.h"
#include "support/TemporaryDirectory.h"

#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylune {
namespace {

using testing::EngineHostSession;
using testing::PhoneRig;
using testing::readFile;
using testing::TemporaryDirectory;

// How long the application lets "Initialize" go without an answer. A phone that never answers
// makes the engine host wait out its own time-outs, for real: the one case here where time is
// what is tested. The connect waits 18 s at most on such a phone; the rest of the limit is for
// its own work, however slow the machine.
constexpr auto clientLimit = std::chrono::seconds(30);

struct ConnectRow {
    const char* responder;
    std::vector<std::string> faults;
    std::string request; // after "Initialize", or nothing
    std::string code;    // of the request's answer, or of "Initialize"'s when there is none
    std::string detail;
    std::uint64_t opens;
    std::uint64_t resets;
};

void PrintTo(const ConnectRow& row, std::ostream* out) {
    *out << row.responder;
    for (const auto& fault : row.faults)
        *out << " " << fault;
}

class ConnectFaults : public ::testing::TestWithParam<ConnectRow> {};

TEST_P(ConnectFaults, AnswerWithinTheClientsLimit) {
    const ConnectRow& row = GetParam();
    TemporaryDirectory phone, folder;
    testing::makeFile(phone / "notes.txt", "hello");
    std::vector<std::string> options{"--responder", row.responder, "--storage",
                                     phone.path(),  "--stats",     (folder / "stats.json").string()};
    for (const auto& fault : row.faults)
        options.insert(options.end(), {"--fault", fault});
    PhoneRig rig(options);
    ASSERT_TRUE(rig.ready());
    EngineHostSession host({testing::engineHostPath()}, rig.environment());
    const auto start = std::chrono::steady_clock::now();
    const auto connected = host.request("Initialize");
    EXPECT_LT(std::chrono::steady_clock::now() - start, clientLimit);
    EXPECT_TRUE(connected.events.empty());
    const auto answer = row.request.empty() ? connected : host.request(row.request);
    if (!row.request.empty())
        EXPECT_TRUE(connected.succeeded()) << connected.code() << " " << connected.detail();
    EXPECT_TRUE(answer.events.empty());
    EXPECT_EQ(answer.code(), row.code);
    EXPECT_EQ(answer.detail(), row.detail);
    EXPECT_EQ(host.process().wait(), 0);
    EXPECT_EQ(rig.stop(), 0);

    const auto stats = nlohmann::json::parse(readFile(folder / "stats.json")).at("phones").at(0);
    EXPECT_EQ(stats.at("opens"), row.opens);
    EXPECT_EQ(stats.at("resets"), row.resets);
    EXPECT_EQ(stats.at("pulled"), false);
    // However the phone answers, the engine host gives up after a few dozen transfers a try.
    EXPECT_LT(stats.at("transfers").get<std::uint64_t>(), 50 * row.opens);
}

const std::string needsReopening = "The device connection needs to be reopened";

const ConnectRow connectRows[] = {
    // A reply that came whole and cannot be read: asked once, never reset.
    {"virtual", {"trailing:0x1001=1"}, "", "Protocol", "Unexpected trailing MTP data.", 1, 0},
    {"virtual", {"bad-string:0x1001=surrogate"}, "", "Protocol", "Invalid UTF-16 in device filename.", 1, 0},
    // One time-out or stall: back in step at once, and connected on the second try.
    {"virtual", {"timeout@transfer=2"}, "", "", "", 2, 0},
    {"virtual", {"stall@transfer=2"}, "", "", "", 2, 0},
    // (umtp-responder answers its information only inside a session: a second open a try.)
    {"umtp", {"timeout@transfer=2"}, "", "", "", 3, 0},
    // A phone that never answers: asked again, then reset and asked a last time, within the
    // limit; the engine's own time-out.
    {"virtual", {"silent"}, "", "Timeout", "LIBUSB_ERROR_TIMEOUT", 3, 1},
    {"umtp", {"silent"}, "", "Timeout", "LIBUSB_ERROR_TIMEOUT", 3, 1},
    // Empty packets on and on where a container is due: the session's own failure, after a
    // few of them.
    {"virtual",
     {"empty-packets:0x1001=700000"},
     "",
     "Protocol",
     "The device returned repeated empty USB packets.",
     3,
     1},
    {"virtual", {"empty-packets:0x1004=700000"}, "FetchStorages", "Protocol", needsReopening, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Connect, ConnectFaults, ::testing::ValuesIn(connectRows),
                         [](const ::testing::TestParamInfo<ConnectRow>& param) {
                             std::string name = std::string(param.param.responder) + "_";
                             for (const char c : param.param.faults.front())
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
} // namespace pylune
