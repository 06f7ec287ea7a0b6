// The virtual phone as a device side of the cable: libmtp's programs and the engine's own
// transport reach it as they reach any phone, and its fault plan passes through with-phone.
#include "checks/RigDevice.h"
#include "checks/RigProcess.h"
#include "checks/RigSession.h"
#include "error/MTPError.h"
#include "session/MTPSession.h"
#include "support/TemporaryDirectory.h"
#include "usb/USBTransport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylune::testing {
namespace {

TEST(VirtualPhoneOnTheCable, MtpToolsSeeACopyOfTheStorageFolder) {
    TemporaryDirectory storage, local;
    const auto big = pattern(3 * 1024 * 1024 + 5, 3);
    makeFile(storage / "DCIM" / "a.txt", "hello");
    writeFile(storage / "big.bin", std::string(big.begin(), big.end()));
    const std::string script = R"sh(set -e
mtp-files 2>/dev/null | grep Filename | sort | tr -s ' ' | tr '\n' ';'
id=$(mtp-files 2>/dev/null | awk '/^File ID:/{id=$3} /Filename: big.bin/{print id}')
mtp-getfile "$id" "$1/back.bin" >/dev/null 2>&1
mtp-sendfile "$1/back.bin" sent.bin >/dev/null 2>&1
mtp-files 2>/dev/null | grep -c Filename
)sh";
    const auto result = withPhone({"--responder", "virtual", "--storage", storage.path().string()},
                                  {"bash", "-c", script, "script", local.path().string()});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find(" Filename: a.txt; Filename: big.bin;"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("big.bin;3"), std::string::npos)
        << result.output; // the sent file is on the phone
    EXPECT_EQ(readFile(local / "back.bin"), std::string(big.begin(), big.end()));
    EXPECT_TRUE(std::filesystem::exists(storage / "DCIM" / "a.txt"));
    EXPECT_FALSE(std::filesystem::exists(storage / "back.bin")); // the phone's changes stay on the phone
}

TEST(VirtualPhoneOnTheCable, ItsFaultPlanComesFromWithPhone) {
    const auto result = withPhone({"--responder", "virtual", "--fault", "serial=OTHER"}, {"mtp-detect"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Serial number: OTHER"), std::string::npos) << result.output;
    EXPECT_EQ(withPhone({"--responder", "umtp", "--fault", "serial=OTHER"}, {"true"}).status, 125);
}

TEST(VirtualPhoneOnTheCable, ItsTransferFaultsAreTheCables) {
    for (const char* fault : {"disconnect-at=3", "timeout-at=3", "serial=X,timeout-at=3"}) {
        TemporaryDirectory folder;
        {
            RigSession session(
                {"--responder", "virtual", "--fault", fault, "--stats", (folder / "stats.json").string()});
            ASSERT_TRUE(session.ready()) << fault;
            MTPSession mtp(USBTransport::discover());
            mtp.open(); // transfers 1 and 2: the command and its response
            EXPECT_THROW(mtp.get(Operation::GetStorageIDs), MTPError) << fault;
        }
        const auto stats = nlohmann::json::parse(readFile(folder / "stats.json")).at("phones").at(0);
        const bool unplugged = std::string(fault).starts_with("disconnect");
        EXPECT_EQ(stats.at("pulled"), unplugged) << fault;
        // The third transfer, GetStorageIDs' command, fails, and the two reads queued behind it
        // (its first packet of data and its response) are cancelled (after a pulled cable they
        // never reach the cable). A phone still there never had the command: it is in step as
        // it was, and nothing more is read from it.
        EXPECT_EQ(stats.at("transfers"), unplugged ? 3 : 3 + 2) << fault;
    }
}

} // namespace
} // namespace pylune::testing
