// Counts the MTP transactions the engine spends on large folders, at two sizes each, to show
// how the cost grows with the items: each case runs with the phone offering GetObjectPropList
// (a folder costs 2 transactions, whatever it holds) and without it (one GetObjectInfo more
// per item). Runs the engine in-process against the virtual phone; prints one line per case.

#include "PhoneTransport.h"
#include "VirtualPhone.h"
#include "device/PyluneEngine.h"
#include "support/TemporaryDirectory.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

using namespace pylune;

namespace {

// One virtual phone with a DCIM/Camera folder of numbered photos, and an engine whose transports
// all wrap that same device, so every transaction the engine spends shows on the device's counter.
struct Phone {
    phone::VirtualPhone device;
    std::uint32_t storage = 0;
    std::uint32_t camera = 0;
    // Declared after `device`, so the engine is built after the phone and destroyed before it, and
    // the phone outlives any transport the engine still holds.
    PyluneEngine engine{[this] { return std::make_unique<phone::PhoneTransport>(device); }};

    Phone(std::size_t photos, bool propertyLists) {
        // Only the case without property lists gets a fault plan; with property lists the phone
        // keeps its default settings.
        if (!propertyLists) device.settings().faults = phone::FaultPlan::parse("missing-ops=0x9805");
        // 64ull << 30 is 68,719,476,736 bytes (64 GiB) and 32ull << 30 is 32 GiB.
        storage = device.tree().addStorage("Internal shared storage", 64ull << 30, 32ull << 30);
        const auto dcim = device.tree().addFolder(storage, phone::PhoneTree::root, "DCIM");
        camera = device.tree().addFolder(storage, dcim, "Camera");
        // Names count up from IMG_100000.jpg and stay six digits wide up to 900,000 photos; each
        // file is 64 bytes.
        for (std::size_t i = 0; i < photos; ++i)
            device.tree().addFile(storage, camera, "IMG_" + std::to_string(100000 + i) + ".jpg",
                                  std::uint64_t{64});
        // Initialize runs here, before any count() takes its baseline, so the session's setup
        // transactions are never charged to a case.
        run("Initialize", {});
    }

    // Every request gets a fresh random id and this phone's storage id, replacing any storageId
    // passed in; the engine's events are ignored.
    JSONValue run(const std::string& operation, JSONValue::Object arguments) {
        arguments["storageId"] = JSONValue::integer(storage);
        return engine.perform(BridgeRequest{UUID::random(), operation, std::move(arguments)},
                              [](std::string_view, const JSONValue&) {});
    }

    // Transactions spent by `work`.
    template <typename Work>
    std::size_t count(Work&& work) {
        const auto before = device.transactions();
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return device.transactions() - before;
    }
    // Set by each count() call and overwritten by the next, so it is read right after the count it
    // belongs to.
    double seconds = 0;
};

// The per-item figure is transactions / items; for example 20,002 transactions over 10,000 items
// prints 2.0002.
void report(std::string what, bool propertyLists, std::size_t items, std::size_t transactions,
            double seconds) {
    what += propertyLists ? ", property lists" : ", ObjectInfo each";
    std::printf("%-66s %7zu items  %8zu transactions  %.4f per item  %.2f s\n", what.c_str(), items,
                transactions, static_cast<double>(transactions) / static_cast<double>(items), seconds);
}

const bool ways[] = {true, false};

} // namespace

int main() {
    // Each case builds a fresh Phone, so neither the transaction counter nor the phone's tree
    // carries over from the case before.
    for (const bool lists : ways)
        for (const std::size_t entries : {10000u, 20000u}) {
            Phone phone(entries, lists);
            const auto spent = phone.count([&] {
                phone.run("Walk", {{"fullPath", JSONValue::string("/DCIM/Camera")}});
            });
            report("Walk of a folder", lists, entries, spent, phone.seconds);
        }
    for (const bool lists : ways)
        for (const std::size_t picked : {1000u, 2000u}) {
            // The folder holds five times the picks and every fifth photo is chosen: for 1,000
            // picks the folder has 5,000 photos and the sources run IMG_100000, IMG_100005 up to
            // IMG_104995, all present.
            Phone phone(picked * 5, lists);
            testing::TemporaryDirectory destination;
            std::vector<std::string> sources;
            for (std::size_t i = 0; i < picked; ++i)
                sources.push_back("/DCIM/Camera/IMG_" + std::to_string(100000 + i * 5) + ".jpg");
            const auto spent = phone.count([&] {
                phone.run("DownloadFiles", {{"sources", JSONValue::strings(sources)},
                                            {"destination", JSONValue::string(destination.path())}});
            });
            report("Saving files picked from a folder of " + std::to_string(picked * 5), lists, picked, spent,
                   phone.seconds);
        }
    for (const bool lists : ways)
        for (const std::size_t files : {5000u, 10000u}) {
            // No photos on the phone: only the upload's own transactions are counted, with each
            // local file holding the single byte "x".
            Phone phone(0, lists);
            testing::TemporaryDirectory source;
            std::filesystem::create_directory(source / "Holiday");
            for (std::size_t i = 0; i < files; ++i)
                std::ofstream(source / "Holiday" / ("photo" + std::to_string(i) + ".jpg")) << "x";
            const auto spent = phone.count([&] {
                // The folder itself is the one source, so the engine makes Holiday inside /DCIM
                // and sends every file into it.
                phone.run("UploadFiles", {{"sources", JSONValue::strings({(source / "Holiday").string()})},
                                          {"destination", JSONValue::string("/DCIM")}});
            });
            report("Sending files into a new folder", lists, files, spent, phone.seconds);
        }
}
