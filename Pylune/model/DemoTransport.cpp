/*
 * The sample phone is a fixed device with one storage and a fixed tree of folders and files,
 * served through the same request call the real transport answers. Each request waits briefly
 * first, so loading and busy states show as they would with a phone. Answers are JSON-encoded
 * records in the shape the engine host sends. Any operation other than the handled reads and
 * Dispose fails with a General error, which keeps the sample read-only.
 */
#include "model/DemoTransport.h"

#include "bridge/concurrency/Sleep.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStorage.h"
#include "error/MTPError.h"

#include <chrono>

namespace pylune {
namespace {

using namespace std::chrono_literals;

DeviceInfo sampleDevice() {
    return DeviceInfo(DeviceInfo::Details("Google", "Pixel 9 Pro", "DEMO"));
}

DeviceStorage sampleStorage() {
    return DeviceStorage(65537, "Internal storage", 128'000'000'000, 76'800'000'000);
}

// Folders carry size zero and an empty date.
RemoteFile folder(const char* name, const char* path) {
    return RemoteFile(name, path, 0, true, 0, "");
}

RemoteFile file(const char* name, const char* path, std::int64_t size, const char* date) {
    return RemoteFile(name, path, size, false, 0, date);
}

// As written to JSON text and read back, so the answer has exactly the shape the engine host
// sends.
template <typename T>
JSONValue asSent(const T& record) {
    return JSONValue::encode(record);
}

} // namespace

// Walk lists an entry when its parentPath equals the folder asked for, so nesting comes from each
// entry's parentPath, not from its place in this list.
DemoTransport::DemoTransport()
    : files_{
          folder("DCIM", "/DCIM"),
          folder("Documents", "/Documents"),
          folder("Download", "/Download"),
          folder("Movies", "/Movies"),
          folder("Music", "/Music"),
          folder("Pictures", "/Pictures"),
          folder("Camera", "/DCIM/Camera"),
          file("Autumn in Vilnius.jpg", "/Pictures/Autumn in Vilnius.jpg", 6'284'992, "2026-10-05 16:42:00"),
          file("Weekend notes.pdf", "/Documents/Weekend notes.pdf", 284'512, "2026-10-04 10:12:00"),
          file("Field recording.wav", "/Music/Field recording.wav", 128'000'000, "2026-10-03 18:30:00"),
          file("IMG_20261005_164201.jpg", "/DCIM/Camera/IMG_20261005_164201.jpg", 7'248'922,
               "2026-10-05 16:42:01"),
          file("VID_20261005_172010.mp4", "/DCIM/Camera/VID_20261005_172010.mp4", 482'504'128,
               "2026-10-05 17:20:10"),
          file("Read me.txt", "/Read me.txt", 164, "2026-10-06 12:00:00"),
      } {}

QCoro::Task<JSONValue> DemoTransport::request(std::string operation, JSONValue::Object arguments,
                                              EventHandler) {
    // Every request is delayed, the refused ones included.
    co_await sleepFor(100ms);
    if (operation == "Initialize" || operation == "FetchDeviceInfo") co_return asSent(sampleDevice());
    if (operation == "FetchStorages") co_return asSent(std::vector<DeviceStorage>{sampleStorage()});
    // A Walk without fullPath lists the root; e.g. fullPath "/DCIM" returns only entries whose
    // parentPath is "/DCIM", not those further down.
    if (operation == "Walk") {
        std::string folderPath = "/";
        if (const auto argument = arguments.find("fullPath"); argument != arguments.end())
            folderPath = argument->second.decode<std::string>("fullPath");
        std::vector<RemoteFile> listing;
        for (const auto& entry : files_)
            if (entry.parentPath == folderPath) listing.push_back(entry);
        co_return asSent(listing);
    }
    // Dispose succeeds, so disconnecting from the sample ends normally.
    if (operation == "Dispose") co_return JSONValue::boolean(true);
    throw MTPError(code::General, "Demo mode is read-only. Connect a phone to transfer or change files.");
}

} // namespace pylune
