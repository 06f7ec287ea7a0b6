// The engine reading folders from the virtual phone in this process: with one GetObjectPropList
// per folder where the phone offers it and its list can be trusted, else with GetObjectInfo per
// item; either way the same records, events and failures.

#include "PhoneTransport.h"
#include "VirtualPhone.h"
#include "device/PyluneEngine.h"
#include "error/MTPError.h"
#include "session/ResponseFailure.h"
#include "support/ErrorOutcome.h"

#include <gtest/gtest.h>
#include <memory>

namespace pylune {
namespace {

using testing::mtpOutcome;
using testing::Outcome;

// A phone with a small tree of every kind of item, and an engine connected to it.
struct Connected {
    explicit Connected(const std::string& faults = {}, std::uint32_t rootParent = 0,
                       const std::function<void(phone::PhoneTree&, std::uint32_t storage)>& grow = {}) {
        phone.settings().faults = phone::FaultPlan::parse(faults);
        phone.settings().rootParent = rootParent;
        auto& tree = phone.tree();
        storage = tree.addStorage("Internal shared storage", 64'000'000'000, 32'000'000'000);
        const auto dcim = tree.addFolder(storage, phone::PhoneTree::root, "DCIM");
        const auto camera = tree.addFolder(storage, dcim, "Camera");
        tree.addFile(storage, camera, "img10.jpg", std::uint64_t{70000});
        tree.addFile(storage, camera, "IMG2.jpg", std::uint64_t{513});
        tree.addFile(storage, camera, "img1.jpg", Bytes{});
        tree.addFolder(storage, camera, "empty");
        tree.addFile(storage, dcim, "notes.txt", Bytes{'h', 'i'});
        tree.addFolder(storage, phone::PhoneTree::root, "Music");
        // Larger than a 32-bit size can say.
        tree.addFile(storage, phone::PhoneTree::root, "big.bin", std::uint64_t{5'000'000'000});
        if (grow) grow(tree, storage);
        engine.perform({UUID::random(), "Initialize", {}}, [](std::string_view, const JSONValue&) {});
    }

    // The JSON text of a walk's result, with the paths it announced.
    std::string walk(const std::string& path, bool recursive = true) {
        const auto result = engine.list(storage, path, recursive, false);
        std::string text;
        result.write([&](std::string_view piece) { text += piece; });
        return text;
    }
    // The paths a walk lists, in its order.
    std::vector<std::string> paths(const std::string& path, bool recursive = true) {
        std::vector<std::string> listed;
        for (const auto& item : JSONValue::parse(walk(path, recursive)).asArray())
            listed.push_back(item.find("path")->asString());
        return listed;
    }
    // The same through the dispatcher, with the paths announced on the way.
    std::pair<JSONValue, std::vector<std::string>> request(const std::string& path) {
        std::vector<std::string> announced;
        const auto result = engine.perform({UUID::random(),
                                            "Walk",
                                            {{"storageId", JSONValue::integer(storage)},
                                             {"fullPath", JSONValue::string(path)},
                                             {"recursive", JSONValue::boolean(true)}}},
                                           [&](std::string_view, const JSONValue& data) {
                                               announced.push_back(data.find("fullPath")->asString());
                                           });
        return {result, announced};
    }
    std::size_t count(Operation operation) const { return phone.transactions(operation); }

    phone::VirtualPhone phone;
    std::uint32_t storage = 0;
    PyluneEngine engine{[this] { return std::make_unique<phone::PhoneTransport>(phone); }};
};

const std::string objectInfoEach = "missing-ops=0x9805";

TEST(Listing, APropertyListGivesTheRecordsOfObjectInfoInTwoTransactionsPerFolder) {
    Connected reference(objectInfoEach);
    const auto expected = reference.walk("/");
    ASSERT_NE(expected, "[]");
    EXPECT_EQ(reference.count(Operation::GetObjectPropList), 0u);
    EXPECT_EQ(reference.count(Operation::GetObjectInfo), 9u);

    Connected fast;
    EXPECT_EQ(fast.walk("/"), expected);
    // The root, DCIM, Camera and the two empty folders: a list for each folder that has items.
    EXPECT_EQ(fast.count(Operation::GetObjectHandles), 5u);
    EXPECT_EQ(fast.count(Operation::GetObjectPropList), 3u);
    EXPECT_EQ(fast.count(Operation::GetObjectInfo), 0u);
    EXPECT_EQ(fast.count(Operation::GetObjectPropValue), 0u);

    // The same announcements, in the same order.
    EXPECT_EQ(fast.request("/DCIM"), reference.request("/DCIM"));
    EXPECT_EQ(fast.phone.hostErrors(), std::vector<std::string>{});
}

TEST(Listing, AListThatCannotBeTrustedIsReadTheOtherWayAndNotAskedForAgain) {
    Connected referencePhone(objectInfoEach);
    const auto expected = referencePhone.walk("/");
    const struct {
        std::string faults;
        bool trusted;
    } rows[] = {
        {"", true},
        {"prop-list=arrays", true}, // more properties, of types read past
        {"prop-missing=0xDC07", false},
        {"prop-missing=0xDC04", false},
        {"prop-missing=0xDC02", false},
        {"prop-missing=0xDC0B", false},
        {"prop-missing=0xDC01", false},
        {"prop-list=extra-handle", false},
        {"prop-list=missing-handle", false},
        {"prop-list=wrong-parent", false},
        {"prop-list=wrong-storage", false},
        {"prop-list=duplicate", false},
        {"prop-list=unknown-type", false},
        {"prop-list=truncated", false},
        {"response:0x9805=0xA808", false}, // Specification_By_Depth_Unsupported
        {"response:0x9805=0x2005", false}, // Operation_Not_Supported
        {"response:0x9805=0x2002", false}, // any other refusal
        {"response:0x9805=0x2019", false}, // even "busy"
        // A spoilt list of the second folder (DCIM): the root stays as read.
        {"prop-list=wrong-parent@2", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faults);
        Connected phone(row.faults);
        EXPECT_EQ(phone.walk("/"), expected);
        const auto lists = phone.count(Operation::GetObjectPropList);
        if (row.trusted) {
            EXPECT_EQ(lists, 3u);
            EXPECT_EQ(phone.count(Operation::GetObjectInfo), 0u);
        } else {
            // The list that failed is the last one asked for in this connection; a phone that
            // refused it is asked for one object's before it is read the other way.
            const bool refused = row.faults.starts_with("response:");
            EXPECT_EQ(lists, (row.faults.ends_with("@2") ? 2u : 1u) + (refused ? 1u : 0u));
            EXPECT_GT(phone.count(Operation::GetObjectInfo), 0u);
            EXPECT_EQ(phone.walk("/"), expected);
            EXPECT_EQ(phone.count(Operation::GetObjectPropList), lists);
        }
        EXPECT_EQ(phone.phone.hostErrors(), std::vector<std::string>{});
    }
}

TEST(Listing, ANewConnectionTriesThePropertyListAgain) {
    // Refused once for a folder: each of the root's three items is then listed alone.
    Connected phone("response:0x9805=0xA808*1");
    phone.walk("/", false);
    phone.walk("/", false);
    EXPECT_EQ(phone.count(Operation::GetObjectPropList), 1u + 3u + 3u);
    phone.engine.perform({UUID::random(), "Initialize", {}}, [](std::string_view, const JSONValue&) {});
    phone.walk("/", false);
    EXPECT_EQ(phone.count(Operation::GetObjectPropList), 8u);
    phone.walk("/DCIM", false);
    EXPECT_EQ(phone.count(Operation::GetObjectPropList), 10u)
        << "a list of each folder on the way from then on";
    EXPECT_EQ(phone.count(Operation::GetObjectInfo), 0u);
}

TEST(Listing, SizesComeFromTheSixtyFourBitPropertyWhereThePhoneTellsIt) {
    // A phone that keeps the low 32 bits of a larger size where MTP has room for 32 (as
    // umtp-responder does), and lists one object at a time or not at all: big.bin is 5 GB
    // either way, and no more is asked than the way needs.
    const auto expected = Connected(objectInfoEach).walk("/");
    ASSERT_NE(expected.find("5000000000"), std::string::npos);
    const struct {
        std::string faults;
        std::size_t lists;
        std::size_t infos;
        std::size_t values;
    } rows[] = {
        // One list for a folder that is refused, then one per object of the tree's 9.
        {"size-low-bits,single-object-lists", 1 + 9, 0, 0},
        // One ObjectInfo and, for each of its 5 files, the 64-bit size.
        {"size-low-bits,missing-ops=0x9805", 0, 9, 5},
        // Each object's list cut short: each read again with ObjectInfo and the size property.
        {"size-low-bits,single-object-lists,prop-list=truncated", 1 + 9, 9, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faults);
        Connected phone(row.faults);
        EXPECT_EQ(phone.walk("/"), expected);
        EXPECT_EQ(phone.count(Operation::GetObjectPropList), row.lists);
        EXPECT_EQ(phone.count(Operation::GetObjectInfo), row.infos);
        EXPECT_EQ(phone.count(Operation::GetObjectPropValue), row.values);
        EXPECT_EQ(phone.phone.hostErrors(), std::vector<std::string>{});
    }
}

TEST(Listing, RootItemsMayNameTheRootAsZeroOrAsItsHandle) {
    const std::string expected = Connected(objectInfoEach).walk("/", false);
    for (const std::uint32_t rootParent : {0u, 0xFFFFFFFFu}) {
        Connected phone("", rootParent);
        EXPECT_EQ(phone.walk("/", false), expected) << rootParent;
        EXPECT_EQ(phone.count(Operation::GetObjectInfo), 0u) << rootParent;
    }
    // Any other parent is another folder's: the list of the root is not trusted.
    Connected elsewhere("prop-list=wrong-parent");
    EXPECT_EQ(elsewhere.walk("/", false), expected);
    EXPECT_EQ(elsewhere.count(Operation::GetObjectInfo), 3u);
}

TEST(Listing, ARootListMayHoldTheRootItemsOfOtherStorages) {
    // As an Android phone lists the root: every storage's root items.
    const auto card = [](phone::PhoneTree& tree, std::uint32_t) {
        const auto sd = tree.addStorage("SD card", 1'000'000, 1'000'000);
        tree.addFolder(sd, phone::PhoneTree::root, "Android");
        tree.addFile(sd, phone::PhoneTree::root, "card.txt", Bytes{1});
    };
    Connected reference(objectInfoEach, 0, card);
    Connected phone("", 0, card);
    EXPECT_EQ(phone.walk("/"), reference.walk("/"));
    EXPECT_EQ(phone.count(Operation::GetObjectInfo), 0u);
    EXPECT_EQ(phone.walk("/").find("card.txt"), std::string::npos);
}

TEST(Listing, ARootListMayHoldTensOfThousandsOfOtherStoragesItems) {
    const auto card = [](phone::PhoneTree& tree, std::uint32_t) {
        const auto sd = tree.addStorage("SD card", 1'000'000, 1'000'000);
        for (int i = 0; i < 50000; ++i)
            tree.addFile(sd, phone::PhoneTree::root, "card" + std::to_string(i) + ".txt", Bytes{});
    };
    Connected phone("", 0, card);
    EXPECT_EQ(phone.walk("/", false), Connected(objectInfoEach).walk("/", false));
    EXPECT_EQ(phone.count(Operation::GetObjectPropList), 1u);
    EXPECT_EQ(phone.count(Operation::GetObjectInfo), 0u);
}

TEST(Listing, TheSafetyChecksOfNamesHoldOnBothWays) {
    const struct {
        std::string name;
        std::string second; // a second item, when there is one
        Outcome expected;
    } rows[] = {
        {"a:b",
         "",
         {"ErrorGeneral", "“a:b” isn’t a safe filename. Use a name without slashes, colons, or "
                          "control characters."}},
        {"..",
         "",
         {"ErrorGeneral", "“..” isn’t a safe filename. Use a name without slashes, colons, or "
                          "control characters."}},
        {"caf\u00e9.jpg", "cafe\u0301.jpg", {"Protocol", "Ambiguous filenames in the device folder."}},
        {"same", "same", {"Protocol", "Ambiguous filenames in the device folder."}},
    };
    for (const auto& row : rows) {
        for (const auto& faults : {std::string(), objectInfoEach}) {
            SCOPED_TRACE(row.name + " " + faults);
            Connected phone(faults, 0, [&](phone::PhoneTree& tree, std::uint32_t storage) {
                const auto folder = tree.addFolder(storage, phone::PhoneTree::root, "odd");
                tree.addFile(storage, folder, row.name, Bytes{1});
                if (!row.second.empty()) tree.addFile(storage, folder, row.second, Bytes{2});
            });
            EXPECT_EQ(mtpOutcome([&] { phone.walk("/odd"); }), row.expected);
            // Refused as the phone reported it, not read again the other way.
            if (faults.empty()) EXPECT_EQ(phone.count(Operation::GetObjectInfo), 0u);
            EXPECT_EQ(phone.paths("/DCIM", false),
                      (std::vector<std::string>{"/DCIM/Camera", "/DCIM/notes.txt"}))
                << "the session stays usable";
        }
    }
}

TEST(Listing, OnlyAFailureOnTheWireEndsTheListing) {
    const std::string reopen = "Reconnect to open a new device session.";
    const struct {
        std::string faults;
        Outcome expected;
    } rows[] = {
        {"wrong-id:0x9805", {"Protocol", "Unexpected MTP data container."}},
        {"wrong-code:0x9805=0x1008", {"Protocol", "Unexpected MTP data container."}},
        {"unbounded:0x9805", {"Protocol", "An unbounded metadata container was rejected."}},
        // The list is longer than the first packet, which comes whole; a later one ends short.
        {"short-data:0x9805=10", {"Protocol", "The device returned a short object stream."}},
        {"wrong-id:0x9805=response", {"Protocol", "Unexpected MTP response or transaction ID."}},
        // A refusal that says the session is gone.
        {"response:0x9805=0x2003", {"", ""}},
        {"response:0x9805=0x2004", {"", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faults);
        Connected phone(row.faults);
        if (row.expected.first.empty())
            EXPECT_THROW(phone.walk("/"), ResponseFailure);
        else
            EXPECT_EQ(mtpOutcome([&] { phone.walk("/"); }), row.expected);
        EXPECT_EQ(phone.count(Operation::GetObjectInfo), 0u);
        EXPECT_EQ(mtpOutcome([&] { phone.walk("/"); }),
                  (Outcome{"Disconnected", "Connect your phone first."}));
    }
}

TEST(Listing, AListBeyondTheMetadataLimitIsReadAsItArrives) {
    // Padded past 32 MiB: the elements are read, the rest is trailing data, and the phone is
    // still in step for the other way.
    Connected phone("data-size:0x9805=33554500*1");
    EXPECT_EQ(phone.walk("/", false), Connected(objectInfoEach).walk("/", false));
    EXPECT_EQ(phone.count(Operation::GetObjectPropList), 1u);
    EXPECT_EQ(phone.count(Operation::GetObjectInfo), 3u);
}

} // namespace
} // namespace pylune
