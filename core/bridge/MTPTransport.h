#pragma once

#include "device/RemoteListing.h"
#include "wire/BridgeEvent.h"
#include "wire/JSONValue.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <string>

namespace pylune {

// Receives the intermediate events of a request, on the main thread, in order.
using EventHandler = std::function<void(const BridgeEvent&)>;

// How the application reaches a device: the engine host through BridgeClient, or the demo
// transport. Both members are called on the main thread.
class MTPTransport {
public:
    virtual ~MTPTransport() = default;

    // Performs `operation` and returns the data of its outcome (null when there is none).
    // Failures of the device side arrive as MTPError with the code and detail it gave; any
    // other failure of the transport is thrown as it arises. A transport may refuse a second
    // request while one is in flight.
    virtual QCoro::Task<JSONValue> request(std::string operation, JSONValue::Object arguments,
                                           EventHandler onEvent = {}) = 0;
    // The same for an operation whose result is a list of entries (null: none), read into a
    // listing; it fails with the JSON reader's error when the result is not one. By default the
    // result of request(), read; the bridge client reads a long one from its line directly.
    virtual QCoro::Task<RemoteListing> requestListing(std::string operation, JSONValue::Object arguments);
    // Ends any request in flight (it fails) and drops the connection, so that the next request
    // starts afresh. Callable at any time; never fails.
    virtual void stop() = 0;
    // Completes once what the last stops ended has let go of the device, so that a new
    // connection does not find it still held; at once when nothing is ending. Never fails.
    virtual QCoro::Task<void> waitUntilStopped() { co_return; }
};

} // namespace pylune
