// pylune-rig-device: a device side for the virtual USB cable (started by tests/rig/with-phone).
#include "device/DeclarationFile.h"
#include "device/DeviceSide.h"
#include "device/LoopbackFunction.h"
#include "device/PhoneFunction.h"
#include "wire/RigProgram.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage =
    "usage: pylune-rig-device --cable SOCKET --port N [--function loopback|phone] [--declare FILE]\n"
    "                         [--packet-size N] [--storage DIR] [--fault SPEC]…\n";

int fail(const std::string& message) {
    return pylune::rig::badUsage("pylune-rig-device", usage, message);
}

} // namespace

int main(int argc, char** argv) {
    using namespace pylune::rig;
    prepareRigProgram();

    std::string cable, function = "loopback", declarationFile, storage;
    std::vector<std::string> faults;
    unsigned port = 1;
    std::size_t packetSize = 512;
    // Every option takes a value, so options are read in pairs, and a last option with no value
    // fails.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) return fail(std::string(option) + " needs a value");
        const std::string value = argv[++i];
        if (option == "--cable")
            cable = value;
        else if (option == "--port")
            port = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (option == "--function")
            function = value;
        else if (option == "--declare")
            declarationFile = value;
        else if (option == "--storage")
            storage = value;
        else if (option == "--fault")
            faults.push_back(value);
        else if (option == "--packet-size")
            packetSize = std::strtoul(value.c_str(), nullptr, 10);
        else
            return fail("unknown option " + std::string(option));
    }
    // strtoul turns a non-numeric port into 0, so it is rejected here too.
    if (cable.empty() || port == 0) return fail("--cable and a positive --port are required");
    try {
        // The phone declaration is the default even for loopback. A --declare file replaces it
        // entirely, and --packet-size then has no effect.
        std::string json = phoneDeclarationJSON(packetSize, port);
        if (!declarationFile.empty()) {
            std::ifstream in(declarationFile);
            if (!in) return fail("cannot read " + declarationFile);
            std::ostringstream text;
            text << in.rdbuf();
            json = text.str();
        }
        const DeviceDeclaration declaration = declarationFromJSON(json);
        // Both functions use the first bulk endpoints of whatever declaration is in use, and the
        // phone takes its packet sizes from there.
        const auto bulk = bulkEndpoints(declaration);
        // Declared before behaviour, so it is destroyed after it: PhoneFunction holds a reference
        // to the phone for as long as it lives.
        std::unique_ptr<pylune::phone::VirtualPhone> virtualPhone;
        std::unique_ptr<DeviceFunction> behaviour;
        if (function == "loopback") {
            behaviour = std::make_unique<LoopbackFunction>(bulk.out, bulk.in);
        } else if (function == "phone") {
            pylune::phone::PhoneSettings settings;
            settings.inputPacketSize = bulk.inSize;
            settings.outputPacketSize = bulk.outSize;
            // This serial is the phone's own setting, separate from the USB serial in the
            // declaration.
            settings.serialNumber = "VP-000" + std::to_string(port);
            for (const std::string& fault : faults)
                settings.faults.add(fault);
            virtualPhone = std::make_unique<pylune::phone::VirtualPhone>(std::move(settings));
            // An empty --storage leaves the phone with an empty storage.
            furnish(*virtualPhone, storage);
            behaviour = std::make_unique<PhoneFunction>(*virtualPhone, bulk.out, bulk.in);
        } else {
            return fail("unknown function " + function);
        }
        // The constructor attaches to the cable, and run blocks until the cable hangs up or a stop
        // signal arrives.
        DeviceSide side(cable, port, declaration, *behaviour);
        side.run();
    } catch (const std::exception& error) {
        std::cerr << "pylune-rig-device: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
