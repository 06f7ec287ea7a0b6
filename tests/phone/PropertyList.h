#pragma once

#include "FaultPlan.h"
#include "PhoneTree.h"
#include "codec/Bytes.h"

#include <cstdint>
#include <vector>

namespace pylune::phone {

// The ObjectPropList dataset of GetObjectPropList: for each object, in the given order, its
// properties as an Android phone lists them (storage, format, protection, size, file name,
// modification date, parent, persistent id, name, display name, date added), or only
// `property` when it is not 0xFFFFFFFF. The list faults of `faults` shape it.
struct PropertyList {
    const PhoneTree& tree;
    // The ParentObject an object in a storage root reports.
    std::uint32_t rootParent = 0;

    // Whether the phone lists this property at all.
    static bool supports(std::uint32_t property);
    Bytes write(const std::vector<std::uint32_t>& objects, std::uint32_t property,
                const FaultPlan::Active& faults) const;
};

} // namespace pylune::phone
