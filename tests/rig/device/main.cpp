// pylune-rig-device: a device side for the virtual USB cable (started by tests/rig/with-phone).
#include "device/DeclarationFile.h"
#include "device/DeviceSide.h"
#include "device/LoopbackFunction.h"
#include "wire/RigProgram.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>

namespace {

constexpr const char* usage =
    "usage: pylune-rig-device --cable SOCKET --port N [--function loopback] [--declare FILE]\n"
    "                         [--packet-size N]\n";

int fail(const std::string& message) {
    return pylune::rig::badUsage("pylune-rig-device", usage, message);
}

} // namespace

int main(int argc, char** argv) {
    using namespace pylune::rig;
    prepareRigProgram();

    std::string cable, function = "loopback", declarationFile;
    unsigned port = 1;
    std::size_t packetSize = 512;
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
        else if (option == "--packet-size")
            packetSize = std::strtoul(value.c_str(), nullptr, 10);
        else
            return fail("unknown option " + std::string(option));
    }
    if (cable.empty() || port == 0) return fail("--cable and a positive --port are required");
    try {
        std::string json = phoneDeclarationJSON(packetSize, port);
        if (!declarationFile.empty()) {
            std::ifstream in(declarationFile);
            if (!in) return fail("cannot read " + declarationFile);
            std::ostringstream text;
            text << in.rdbuf();
            json = text.str();
        }
        const DeviceDeclaration declaration = declarationFromJSON(json);
        std::unique_ptr<DeviceFunction> behaviour;
        if (function == "loopback") {
            const auto addresses = endpointAddresses(declaration);
            std::uint8_t out = 0x01, in = 0x81;
            for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) // the first of each kind wins
                (*it & 0x80 ? in : out) = *it;
            behaviour = std::make_unique<LoopbackFunction>(out, in);
        } else {
            return fail("unknown function " + function);
        }
        DeviceSide side(cable, port, declaration, *behaviour);
        side.run();
    } catch (const std::exception& error) {
        std::cerr << "pylune-rig-device: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
