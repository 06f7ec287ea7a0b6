// pylune-usb-cable: the virtual USB cable of the test rig (started by tests/rig/with-phone).
#include "cable/Cable.h"
#include "wire/RigProgram.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>

namespace {

// Printed through badUsage with every command-line error.
constexpr const char* usage =
    "usage: pylune-usb-cable --folder DIR [--link none|usb2|usb3] [--fault SPEC]… [--phones N]\n"
    "                        [--ready FILE] [--stats FILE] [--transfer-log FILE] [--later-faults FILE]\n";

// main returns this directly, so it becomes the exit status.
int fail(const std::string& message) {
    return pylune::rig::badUsage("pylune-usb-cable", usage, message);
}

} // namespace

int main(int argc, char** argv) {
    using namespace pylune::rig;
    prepareRigProgram();

    Cable::Options options;
    // Every option takes exactly one value, so argv is consumed in pairs. An option in the last
    // place with nothing after it fails before its name is checked.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) return fail(std::string(option) + " needs a value");
        const std::string value = argv[++i];
        if (option == "--folder") {
            options.folder = value;
        } else if (option == "--link") {
            const auto link = LinkModel::named(value);
            if (!link) return fail("unknown link " + value);
            // A later --link replaces an earlier one.
            options.link = *link;
        } else if (option == "--fault") {
            std::string error;
            const auto fault = Fault::parse(value, error);
            if (!fault) return fail(error);
            // --fault can be repeated, and the faults keep their command-line order.
            options.faults.push_back(*fault);
        } else if (option == "--phones") {
            // strtoul gives 0 for text that is not a number, with no error reported.
            options.expectedPhones = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (option == "--ready") {
            options.readyFile = value;
        } else if (option == "--stats") {
            options.statsFile = value;
        } else if (option == "--transfer-log") {
            options.transferLog = value;
        } else if (option == "--later-faults") {
            options.laterFaults = value;
        } else {
            return fail("unknown option " + std::string(option));
        }
    }
    // Checked only after every option has been read, so other errors are reported first.
    if (options.folder.empty()) return fail("--folder is required");
    try {
        // Any exception from building or running the cable becomes exit status 1 with its message.
        Cable cable(std::move(options));
        cable.run();
    } catch (const std::exception& error) {
        std::cerr << "pylune-usb-cable: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
