// A stand-in engine host for the benchmarks: answers every request with the same large Walk
// result, built once, so that only the application's side is measured.
//   pylune-walk-engine [ENTRIES [preprocess]]
// With "preprocess" the result comes after a "preprocess" event for every entry, all at once, as
// from an engine host that reads a whole folder in one transaction.

#include "WalkListing.h"
#include "wire/BridgeEvent.h"
#include "wire/BridgeRequest.h"
#include "wire/LineFraming.h"

#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const std::size_t entries = argc > 1 ? std::stoul(argv[1]) : 100'000;
    std::string line = pylune::bench::walkResultLine(pylune::UUID{}, entries);
    const auto idAt = line.find(pylune::UUID{}.text());
    const bool preprocess = argc > 2 && std::string_view(argv[2]) == "preprocess";
    for (std::string request; std::getline(std::cin, request);) {
        const pylune::UUID id = pylune::decodeLine<pylune::BridgeRequest>(request).id;
        line.replace(idAt, 36, id.text());
        std::string events;
        for (std::size_t i = 0; preprocess && i < entries; ++i) {
            const auto path = "/DCIM/Camera/" + pylune::bench::walkEntryName(i);
            events += pylune::encodeLine(pylune::BridgeEvent{
                id,
                pylune::phase::Preprocess,
                {{}, {}, pylune::JSONValue::object({{"fullPath", pylune::JSONValue::string(path)}})}});
        }
        events += line;
        for (std::string_view rest = events; !rest.empty();) {
            const auto written = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (written < 0) return 74;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    return 0;
}
