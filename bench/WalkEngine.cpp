// A stand-in engine host for the benchmarks: answers every request with the same large Walk
// result, built once, so that only the application's side is measured.

#include "WalkListing.h"
#include "wire/BridgeRequest.h"
#include "wire/LineFraming.h"

#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const std::size_t entries = argc > 1 ? std::stoul(argv[1]) : 100'000;
    std::string line = pylune::bench::walkResultLine(pylune::UUID{}, entries);
    const auto idAt = line.find(pylune::UUID{}.text());
    for (std::string request; std::getline(std::cin, request);) {
        line.replace(idAt, 36, pylune::decodeLine<pylune::BridgeRequest>(request).id.text());
        for (std::string_view rest = line; !rest.empty();) {
            const auto written = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (written < 0) return 74;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    return 0;
}
