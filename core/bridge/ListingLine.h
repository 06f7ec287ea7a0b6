#pragma once

#include "device/RemoteListing.h"
#include "wire/BridgeEvent.h"

#include <exception>
#include <optional>
#include <string_view>

namespace pylune {

// An event line read with the entries of its result's data, when that is an array, taken one at
// a time straight into a RemoteListing: the JSON tree of a folder of a hundred thousand entries
// would take ten times the memory of the listing, and as long again to take apart.
struct ListingLine {
    // The event, its result's data left out when it became the listing.
    BridgeEvent event;
    std::optional<RemoteListing> listing;
    // The first entry that did not read as a RemoteFile: the listing fails, the line does not.
    std::exception_ptr listingError;
};

// Fails as decodeLine<BridgeEvent> does on a line that is no event.
ListingLine decodeListingLine(std::string_view line);

} // namespace pylune
