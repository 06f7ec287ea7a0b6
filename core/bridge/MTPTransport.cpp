/*
 * Reads a listing through the generic request(): the awaited JSON result is decoded into a
 * RemoteListing, and a null result gives an empty listing.
 */
#include "bridge/MTPTransport.h"

namespace pylune {

QCoro::Task<RemoteListing> MTPTransport::requestListing(std::string operation, JSONValue::Object arguments) {
    const JSONValue result = co_await request(std::move(operation), std::move(arguments));
    if (result.isNull()) co_return RemoteListing{};
    co_return result.decode<RemoteListing>();
}

} // namespace pylune
