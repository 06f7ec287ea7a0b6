// Whether a folder's property list is trusted, element by element as the reader hands them on:
// exactly the folder's children, and for a storage's root also the root items of other
// storages, however many a phone lists.

#include "device/FolderProperties.h"

#include "session/Operation.h"

#include <functional>
#include <gtest/gtest.h>

namespace pylune {
namespace {

// Storage IDs for the phone's own storage and for a second one.
constexpr std::uint32_t ownStorage = 0x00010001;
constexpr std::uint32_t cardStorage = 0x00020001;
// The handle these tests use for the folder that is a storage's root.
constexpr std::uint32_t storageRoot = 0xFFFFFFFF;

// A property holding a number, with an empty string part.
ObjectProperty integer(std::uint32_t handle, std::uint32_t code, std::uint16_t type, std::uint64_t value) {
    return {handle, static_cast<std::uint16_t>(code), type, value, {}};
}

// What a phone lists of one object, in its order.
std::vector<ObjectProperty> described(std::uint32_t handle, std::uint32_t inStorage, std::uint32_t parent) {
    // Five properties per object; the size is the handle and the file name is "f" followed by the
    // handle.
    return {integer(handle, property::storageID, datatype::uint32, inStorage),
            integer(handle, property::objectFormat, datatype::uint16, 0x3000),
            integer(handle, property::objectSize, datatype::uint64, handle),
            {handle, static_cast<std::uint16_t>(property::objectFileName), datatype::string, 0,
             "f" + std::to_string(handle)},
            integer(handle, property::parentObject, datatype::uint32, parent)};
}

// A root-folder listing of children 1, 2 and 3 in the own storage, each with parent 0, which rows
// then change.
struct Listed {
    std::vector<std::uint32_t> children{1, 2, 3};
    std::uint32_t folder = storageRoot;
    std::vector<ObjectProperty> elements;

    Listed() {
        for (const auto child : children)
            add(described(child, ownStorage, 0));
    }
    void add(const std::vector<ObjectProperty>& more) {
        elements.insert(elements.end(), more.begin(), more.end());
    }
    // Other storages' root items, handles from 1000 on.
    void strangers(std::uint32_t count, std::uint32_t inStorage = cardStorage) {
        for (std::uint32_t i = 0; i < count; ++i)
            add(described(1000 + i, inStorage, 0));
    }
    // Feeds every element to take in list order, then consumes the reader; an empty optional means
    // the list is not trusted, and a trusted one must hold exactly the expected children.
    bool trusted() const {
        FolderProperties properties(children, ownStorage, folder);
        for (auto element : elements)
            properties.take(element);
        const auto items = std::move(properties).children();
        if (items) EXPECT_EQ(items->size(), children.size());
        return items.has_value();
    }
};

TEST(FolderProperties, ARootListMayCarryOtherStoragesRootItemsAndNothingElse) {
    const struct {
        const char* what;
        std::function<void(Listed&)> change;
        bool trusted;
    } rows[] = {
        {"the children alone", [](Listed&) {}, true},
        {"and the folder itself", [](Listed& l) { l.add(described(storageRoot, ownStorage, 0)); }, true},
        {"and another storage's root items", [](Listed& l) { l.strangers(3); }, true},
        {"and an item of this storage in no folder listed", [](Listed& l) { l.strangers(1, ownStorage); },
         false},
        {"and one of the other storage's items of this storage",
         [](Listed& l) {
             l.strangers(3);
             // A second storage ID for handle 1001 that names this storage, against the card
             // storage it already has.
             l.add({integer(1001, property::storageID, datatype::uint32, ownStorage)});
         },
         false},
        {"and an item that names no storage",
         [](Listed& l) {
             // Handle 1000 with only a file name, so it never names a storage.
             l.add({{1000, static_cast<std::uint16_t>(property::objectFileName), datatype::string, 0, "x"}});
         },
         false},
        {"and an item whose storage is of another type",
         [](Listed& l) { l.add({integer(1000, property::storageID, datatype::uint16, cardStorage)}); },
         false},
        {"of a folder, with another folder's item",
         [](Listed& l) {
             // Makes the listed folder handle 7, points the children's parents at 7, and adds an
             // item whose parent is 8.
             l.folder = 7;
             for (auto& element : l.elements)
                 if (element.code == property::parentObject) element.integer = 7;
             l.add(described(1000, ownStorage, 8));
         },
         false},
        // Tens of thousands, each looked up as its properties come, together or mixed.
        {"and 50,000 root items of another storage", [](Listed& l) { l.strangers(50000); }, true},
        {"and 50,000 of them with their properties mixed",
         [](Listed& l) {
             std::vector<ObjectProperty> mixed;
             for (std::uint32_t i = 0; i < 50000; ++i) {
                 const auto one = described(1000 + i, cardStorage, 0);
                 mixed.insert(mixed.end(), one.begin(), one.end());
             }
             // Every object's first property, then every object's second, and so on.
             std::vector<ObjectProperty> byProperty;
             // Interleaves the 50,000 objects' five properties so no object's properties come
             // together.
             for (std::size_t p = 0; p < 5; ++p)
                 for (std::size_t i = p; i < mixed.size(); i += 5)
                     byProperty.push_back(mixed[i]);
             l.add(byProperty);
         },
         true},
        {"and 50,000 of them, the last of this storage",
         [](Listed& l) {
             l.strangers(49999);
             // Only the very last item belongs to this storage, so it is rejected even after
             // 49,999 accepted ones.
             l.strangers(1, ownStorage);
         },
         false},
        {"and as many as any phone shows", [](Listed& l) { l.strangers(100000); }, true},
        {"and more", [](Listed& l) { l.strangers(100001); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh listing per row, so no row's changes carry into the next.
        Listed listed;
        row.change(listed);
        EXPECT_EQ(listed.trusted(), row.trusted);
    }
}

} // namespace
} // namespace pylune
