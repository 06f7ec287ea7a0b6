// Two implementations nobody here wrote, libmtp's own programs and umtp-responder, agreeing
// through the rig: what they say to each other is what makes the rig trustworthy.
#include "checks/RigDevice.h"
#include "checks/RigProcess.h"
#include "checks/RigSession.h"
#include "support/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace pylune::testing {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Lists "ID NAME" per file, then runs the rest of the script.
constexpr const char* listIDs =
    R"sh(ids() { mtp-files 2>/dev/null | awk '/^File ID:/{id=$3} /Filename:/{print id, $2}'; }
)sh";

TEST(UmtpResponder, MtpDetectSeesTheResponderThroughTheRig) {
    TemporaryDirectory storage;
    const auto result =
        withPhone({"--responder", "umtp", "--storage", storage.path().string()}, {"mtp-detect"});
    EXPECT_EQ(result.status, 0) << result.output;
    for (const char* expected :
         {"Manufacturer: Pylune", "Model: Rig Phone", "Serial number: RIG0001",
          "StorageDescription: Internal storage", "Interface description contains the string \"MTP\""})
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
}

// Transfer sizes around the packet (512), the responder's buffer (8 KiB) and several MiB: a
// responder read that dropped the rest of a message would lose bytes here and still say OK.
const std::size_t sizes[] = {1, 511, 512, 513, 8192, 8193, 65536, 1024 * 1024 + 17, 5 * 1024 * 1024 + 3};

TEST(UmtpResponder, FilesCrossByteForByteBothWays) {
    TemporaryDirectory storage, local;
    for (std::size_t size : sizes) {
        writeFile(local / ("up-" + std::to_string(size)), text(pattern(size, static_cast<unsigned>(size))));
        writeFile(storage / ("down-" + std::to_string(size)),
                  text(pattern(size, static_cast<unsigned>(size) + 1)));
    }
    const std::string script = std::string(listIDs) + R"sh(set -e
cd "$1"
for f in up-*; do mtp-sendfile "$f" "$f" >/dev/null 2>&1 || { echo "send $f failed"; exit 1; }; done
ids | while read -r id name; do
  case "$name" in down-*) mtp-getfile "$id" "back-$name" >/dev/null 2>&1 || { echo "get $name failed"; exit 1; } ;; esac
done
)sh";
    const auto result = withPhone({"--responder", "umtp", "--storage", storage.path().string()},
                                  {"bash", "-c", script, "script", local.path().string()});
    ASSERT_EQ(result.status, 0) << result.output;
    for (std::size_t size : sizes) {
        const std::string name = std::to_string(size);
        EXPECT_EQ(readFile(storage / ("up-" + name)), readFile(local / ("up-" + name)))
            << "upload of " << size;
        EXPECT_EQ(readFile(local / ("back-down-" + name)), readFile(storage / ("down-" + name)))
            << "download of " << size;
    }
}

TEST(UmtpResponder, FoldersAreMadeListedAndFilesDeleted) {
    TemporaryDirectory storage;
    makeFile(storage / "keep.txt", "keep");
    makeFile(storage / "gone.txt", "gone");
    std::filesystem::create_directory(storage / "Music");
    const std::string script = std::string(listIDs) + R"sh(set -e
mtp-newfolder Camera 0 0 >/dev/null 2>&1
mtp-folders 2>/dev/null | grep -o 'Music\|Camera' | sort | tr '\n' ' '
mtp-delfile -n "$(ids | awk '$2 == "gone.txt" {print $1}')" >/dev/null 2>&1
)sh";
    const auto result =
        withPhone({"--responder", "umtp", "--storage", storage.path().string()}, {"bash", "-c", script});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Camera Music"), std::string::npos) << result.output;
    EXPECT_TRUE(std::filesystem::is_directory(storage / "Camera"));
    EXPECT_FALSE(std::filesystem::exists(storage / "gone.txt"));
    EXPECT_EQ(readFile(storage / "keep.txt"), "keep");
}

TEST(UmtpResponder, EveryPhoneIsSeenWhenThereAreSeveral) {
    const auto result = withPhone({"--responder", "umtp", "--phones", "2"}, {"mtp-detect"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Found 2 device(s)"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Serial number: RIG0002"), std::string::npos) << result.output;
}

// Class requests reach the responder as FunctionFS SETUP events; its answers (IN data, an
// OUT data stage taken, a stall) come back through ep0.
TEST(UmtpResponder, ClassRequestsGoThroughItsControlEndpoint) {
    RigSession session({"--responder", "umtp"});
    ASSERT_TRUE(session.ready());
    RigDevice device;
    ASSERT_TRUE(device.opened());
    std::uint8_t status[64] = {};
    // Get Device Status: its length (4) and "OK" (0x2001).
    ASSERT_EQ(libusb_control_transfer(device.handle(), 0xA1, 0x67, 0, 0, status, sizeof status, 2000), 4);
    EXPECT_EQ(std::vector<std::uint8_t>(status, status + 4), (std::vector<std::uint8_t>{4, 0, 0x01, 0x20}));
    EXPECT_EQ(libusb_control_transfer(device.handle(), 0xC0, 0x99, 0, 0, status, sizeof status, 2000),
              LIBUSB_ERROR_PIPE);
    // A cancel request's data stage (the responder then drops the connection, as it would
    // on a gadget, so this comes last).
    std::uint8_t cancel[6] = {0x01, 0x40, 0, 0, 0, 0};
    EXPECT_EQ(libusb_control_transfer(device.handle(), 0x21, 0x64, 0, 0, cancel, sizeof cancel, 2000), 6);
}

} // namespace
} // namespace pylune::testing
