#pragma once

#include "wire/JSONValue.h"

#include <string_view>

namespace pylune {

// Where the engine sends the intermediate events of a request while it runs.
class EngineEvents {
public:
    virtual ~EngineEvents() = default;

    virtual void event(std::string_view phase, const JSONValue& data) = 0;
    // The event whose data is {"fullPath": `fullPath`}. A listing sends one for every item it
    // reads, so a sink may write it without making that value; by default it is made and sent.
    virtual void pathEvent(std::string_view phase, std::string_view fullPath);
};

} // namespace pylune
