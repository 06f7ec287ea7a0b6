// The real engine host through the client and the device service. Without a phone every
// device operation is refused; the phone rig's end-to-end cases run through the same fixture.

#include "bridge/MTPService.h"
#include "harness/EngineFixture.h"
#include "harness/Outcome.h"
#include "support/EngineHostSession.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

using namespace testing;

class EngineHost : public EngineFixture {};

TEST_F(EngineHost, AnswersEveryRequestOfOneClientWithoutAPhone) {
    const Outcome connectFirst = Outcome::error("Disconnected", "Connect your phone first.");
    const struct {
        const char* operation;
        JSONValue::Object arguments;
        Outcome expected;
    } rows[] = {
        {"Dispose", {}, Outcome::value(JSONValue::null())},
        {"FetchStorages", {}, connectFirst},
        {"Walk",
         {{"storageId", JSONValue::integer(65537)}, {"fullPath", JSONValue::string("/")}},
         connectFirst},
        {"MakeDirectory",
         {{"storageId", JSONValue::integer(1)}, {"fullPath", JSONValue::string("/a")}},
         connectFirst},
        {"Bogus", {}, connectFirst},
        {"Dispose", {}, Outcome::value(JSONValue::null())},
    };
    // A refused request leaves the engine host running for the next one.
    auto client = EngineFixture::client(engineHostPath(), {});
    for (const auto& row : rows) {
        const auto outcome = outcomeOf(client->request(row.operation, row.arguments));
        EXPECT_TRUE(row.expected.matches(outcome)) << row.operation << ": " << outcome;
    }
}

TEST_F(EngineHost, DisconnectEndsItWithoutAnError) {
    MTPService service(EngineFixture::client(engineHostPath(), {}));
    EXPECT_TRUE(
        Outcome::error("Disconnected", "Connect your phone first.").matches(outcomeOf(service.storages())));
    EXPECT_FALSE(outcomeOf(service.disconnect()).isError());
}

} // namespace
} // namespace pylune
