#pragma once

#include "ByteStream.h"
#include "FaultPlan.h"
#include "OutgoingTransfer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pylune::phone {

// What the phone answers to one command: an optional data phase and the response.
struct Reply {
    std::optional<ByteStream> data;
    std::uint16_t code = 0x2001;
    std::vector<std::uint32_t> parameters;

    // The bulk IN transfers that carry the reply to `operation` of transaction `id`, shaped
    // by the faults of that transaction.
    std::vector<OutgoingTransfer> transfers(std::uint16_t operation, std::uint32_t id,
                                            const FaultPlan::Active& faults, bool separateHeader) const;
};

} // namespace pylune::phone
