/*
 * Builds an object property list dataset for a set of handles. Each object's properties from the
 * fixed table are written as handle, code, type and value elements, optionally limited to one
 * property code, and the element count goes in front. The fault plan active for the request can
 * change the result: it can drop the first handle or one property of the first object, alter that
 * object's storage or parent, duplicate a name, add extra elements or a stranger object, or cut
 * off the final bytes.
 */
#include "PropertyList.h"

#include "DatasetWriter.h"
#include "codec/ObjectPropList.h"

#include <algorithm>
#include <array>

namespace pylune::phone {
namespace {

using Kind = FaultPlan::Kind;

// A requested property of this value means every property in the table.
constexpr std::uint32_t allProperties = 0xFFFFFFFF;
constexpr std::uint32_t strangerHandle = 0x7FFFFFF0; // an object in no folder of the phone
constexpr std::uint32_t strangerParent = 0x7FFFFFF1;
constexpr std::uint16_t noDatatype = 0x000B; // no MTP datatype has this code

struct Property {
    std::uint16_t code;
    std::uint16_t type;
};

// What an Android phone lists for a file or a folder, in its order.
constexpr std::array properties{
    Property{0xDC01, datatype::uint32},  // StorageID
    Property{0xDC02, datatype::uint16},  // ObjectFormat
    Property{0xDC03, datatype::uint16},  // ProtectionStatus
    Property{0xDC04, datatype::uint64},  // ObjectSize
    Property{0xDC07, datatype::string},  // ObjectFileName
    Property{0xDC09, datatype::string},  // DateModified
    Property{0xDC0B, datatype::uint32},  // ParentObject
    Property{0xDC41, datatype::uint128}, // PersistentUniqueObjectIdentifier
    Property{0xDC44, datatype::string},  // Name
    Property{0xDCE0, datatype::string},  // DisplayName
    Property{0xDC4E, datatype::string},  // DateAdded
};

// The elements of the dataset, counted as they are written.
class Elements {
public:
    // The value is narrowed to the type's width. Any other width, such as the 128-bit types used
    // here, writes the value followed by eight zero bytes.
    void integer(std::uint32_t handle, std::uint16_t code, std::uint16_t type, std::uint64_t value) {
        header(handle, code, type);
        switch (datatype::width(type)) {
        case 1:
            body_.integer(static_cast<std::uint8_t>(value));
            break;
        case 2:
            body_.integer(static_cast<std::uint16_t>(value));
            break;
        case 4:
            body_.integer(static_cast<std::uint32_t>(value));
            break;
        case 8:
            body_.integer(value);
            break;
        default:
            body_.integer(value);
            body_.integer(std::uint64_t{0});
            break;
        }
    }
    void text(std::uint32_t handle, std::uint16_t code, std::string_view value) {
        header(handle, code, datatype::string);
        body_.string(value);
    }
    void array(std::uint32_t handle, std::uint16_t code, const std::vector<std::uint16_t>& values) {
        header(handle, code, datatype::array | datatype::uint16);
        body_.array(values);
    }
    void raw(std::uint32_t handle, std::uint16_t code, std::uint16_t type, std::uint32_t value) {
        header(handle, code, type);
        body_.integer(value);
    }

    // The count is known only after every element, so it goes into its own writer and the body is
    // appended after it.
    Bytes dataset() const {
        DatasetWriter out;
        out.integer(count_);
        Bytes bytes = out.data();
        bytes.insert(bytes.end(), body_.data().begin(), body_.data().end());
        return bytes;
    }

private:
    // Every element starts here, so count_ always equals the number of elements written.
    void header(std::uint32_t handle, std::uint16_t code, std::uint16_t type) {
        body_.integer(handle);
        body_.integer(code);
        body_.integer(type);
        ++count_;
    }

    DatasetWriter body_;
    std::uint32_t count_ = 0;
};

std::string listFault(const FaultPlan::Active& faults) {
    const auto* fault = faults.find(Kind::PropList);
    return fault ? fault->value : std::string();
}

} // namespace

bool PropertyList::supports(std::uint32_t property) {
    return property == allProperties || std::any_of(properties.begin(), properties.end(),
                                                    [&](const Property& p) { return p.code == property; });
}

Bytes PropertyList::write(const std::vector<std::uint32_t>& objects, std::uint32_t property,
                          const FaultPlan::Active& faults) const {
    const auto fault = listFault(faults);
    const auto* missing = faults.find(Kind::PropMissing);
    const auto* renamed = faults.find(Kind::PropName);
    auto listed = objects;
    // The first object is a child: a folder's own properties come last.
    if (fault == "missing-handle" && !listed.empty()) listed.erase(listed.begin());
    Elements elements;
    // first marks the first listed object. Only that object gets the per-object changes, except
    // arrays, which every object gets.
    const auto describe = [&](const PhoneObject& object, std::uint32_t handle, bool first) {
        // Objects in a storage root report rootParent instead of PhoneTree::root.
        const std::uint32_t parent = object.parent == PhoneTree::root ? rootParent : object.parent;
        for (const auto& p : properties) {
            // With one property requested, each object yields at most one table element; for
            // example, 0xDC04 for two files gives two elements.
            if (property != allProperties && p.code != property) continue;
            if (first && missing && missing->number == p.code) continue;
            switch (p.code) {
            case 0xDC01:
                elements.integer(handle, p.code, p.type,
                                 first && fault == "wrong-storage" ? object.storage ^ 0x00020000
                                                                   : object.storage);
                break;
            case 0xDC02:
                elements.integer(handle, p.code, p.type, object.folder ? folderFormat : fileFormat);
                break;
            case 0xDC04:
                // Folders always report a size of 0.
                elements.integer(handle, p.code, p.type, object.folder ? 0 : object.size);
                break;
            case 0xDC07:
            case 0xDC44:
                elements.text(handle, p.code, renamed ? renamed->value : object.name);
                if (first && p.code == 0xDC07 && fault == "duplicate")
                    elements.text(handle, p.code, "other.bin");
                break;
            case 0xDC09:
            case 0xDC4E:
                elements.text(handle, p.code, object.modified);
                break;
            case 0xDC0B:
                elements.integer(handle, p.code, p.type,
                                 first && fault == "wrong-parent" ? strangerParent : parent);
                break;
            case 0xDC41:
                // The identifier comes from the handle alone, through the 128-bit branch of
                // Elements::integer.
                elements.integer(handle, p.code, p.type, handle);
                break;
            case 0xDCE0:
                elements.text(handle, p.code, "");
                break;
            default:
                // Any table entry without its own case, such as 0xDC03, reports 0.
                elements.integer(handle, p.code, p.type, 0);
                break;
            }
        }
        if (fault == "arrays") {
            // Adds three extra elements per object: a filled uint16 array, an empty uint16 array
            // and an int128.
            elements.array(handle, 0xD901, {1, 2, 3});
            elements.array(handle, 0xD902, {});
            elements.integer(handle, 0xD903, datatype::int128, 7);
        }
        if (first && fault == "unknown-type") elements.raw(handle, 0xD904, noDatatype, 0);
    };
    // Each listed handle is looked up in the tree, and only index 0 counts as first.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const auto* object = tree.object(listed[i]);
        describe(*object, object->handle, i == 0);
    }
    if (fault == "extra-handle" && !listed.empty()) {
        // A copy of the first listed object is described under strangerHandle, with first false so
        // it gets no other change.
        auto stranger = *tree.object(listed.front());
        stranger.name = "stranger.bin";
        describe(stranger, strangerHandle, false);
    }
    auto dataset = elements.dataset();
    // The list ends inside its last element, its stated length matching.
    if (fault == "truncated") dataset.resize(dataset.size() - std::min<std::size_t>(dataset.size(), 3));
    return dataset;
}

} // namespace pylune::phone
