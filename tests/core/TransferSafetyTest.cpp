#include "transfer/TransferSafety.h"

#include "support/ErrorOutcome.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::mtpOutcome;
using testing::Outcome;

std::string unsafe(const std::string& name) {
    return "“" + name + "” isn’t a safe filename. Use a name without slashes, colons, or control characters.";
}

TEST(TransferSafety, SafeNames) {
    const struct {
        std::string name;
        bool safe;
    } rows[] = {
        {"photo.jpg", true},
        {"...", true},
        {".hidden", true},
        {"with spaces", true},
        {"😀 café", true},
        {"e\u0301", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a:b", false},
        {"a\tb", false},
        {"a\nb", false},
        {"a\x7f", false},
        {"\x01a", false},
        {"a\x1f", false},
        {" !~", true}, // the ASCII around the controls
        {"a\u0085", false},
        {"soft\u00adhyphen", false},
        {"zero\u200bwidth", false},
        {"mark\u200e", false},
        {"\ufeffbom", false},
        {"/\u0301", false}, // a "/" followed by a combining mark is still a "/"
        {std::string("nul\0x", 5), false},
        {"not\xff utf8", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
    };
    for (const auto& row : rows) {
        const auto [code, detail] = mtpOutcome([&] { TransferSafety::validateName(row.name); });
        if (row.safe) {
            EXPECT_EQ(code, "") << row.name;
        } else {
            EXPECT_EQ(code, "ErrorGeneral") << row.name;
        }
    }
    std::string twoByte;
    for (int i = 0; i < 128; ++i)
        twoByte += "é";
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::validateName(twoByte); }).first, "ErrorGeneral");
    EXPECT_EQ(mtpOutcome([] { TransferSafety::validateName("a:b"); }).second, unsafe("a:b"));
    // A name that is not UTF-8 is shown repaired, so the message can cross the pipe.
    EXPECT_EQ(mtpOutcome([] { TransferSafety::validateName("bad\xff"); }).second, unsafe("bad\uFFFD"));
}

TEST(TransferSafety, LocalPaths) {
    const std::string notUTF8 =
        "has a name that isn’t UTF-8 text, which Pylune can’t pass on safely. Rename it and try again.";
    const std::string withNul = "has a NUL character in its name, which no file name can hold.";
    const struct {
        std::string path;
        std::string detail; // empty: it passes
    } rows[] = {
        {"/home/me/Pictures", ""},
        {"/home/me/caf\u00E9/a:b", ""}, // a local name may hold what a phone's may not
        {"relative/path", ""},
        {"/", ""},
        {"", ""},
        {"/home/me/odd\uFFFD", ""}, // a replacement character that is the name's own
        {"/home/caf\xE9/x.txt", "“/home/caf\uFFFD” " + notUTF8},
        {"/home/me/x\xC3", "“/home/me/x\uFFFD” " + notUTF8},
        {std::string("/tmp/sub\0/x", 10), "“/tmp/sub␀” " + withNul},
        {std::string("\0", 1), "“␀” " + withNul},
        {std::string("/a/b\0\xE9/c", 9), "“/a/b␀\uFFFD” " + withNul},
    };
    for (const auto& row : rows) {
        const auto [code, detail] = mtpOutcome([&] { TransferSafety::validateLocalPath(row.path); });
        EXPECT_EQ(code, row.detail.empty() ? "" : "ErrorGeneral") << row.path;
        EXPECT_EQ(detail, row.detail) << row.path;
    }
}

TEST(TransferSafety, RemotePaths) {
    const char* relative = "The device returned a relative path.";
    const struct {
        const char* path;
        std::string detail; // empty: valid
    } rows[] = {
        {"/", ""},
        {"/DCIM/Camera", ""},
        {"DCIM", relative},
        {"", relative},
        {"/DCIM/", unsafe("")},
        {"/DCIM//Camera", unsafe("")},
        {"/DCIM/.", unsafe(".")},
        {"/a:b/c", unsafe("a:b")},
        {"//", unsafe("")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mtpOutcome([&] { TransferSafety::validateRemotePath(row.path); }).second, row.detail)
            << row.path;
}

TEST(TransferSafety, Child) {
    EXPECT_EQ(TransferSafety::child("a", "/"), "/a");
    EXPECT_EQ(TransferSafety::child("a", "/x"), "/x/a");
    EXPECT_EQ(mtpOutcome([] { TransferSafety::child("a", "x"); }).second,
              "The device returned a relative path.");
    EXPECT_EQ(mtpOutcome([] { TransferSafety::child("a/b", "/x"); }).second, unsafe("a/b"));
}

TEST(TransferSafety, CollisionKeys) {
    const struct {
        const char* a;
        const char* b;
        bool collide;
    } rows[] = {
        {"Photo.JPG", "photo.jpg", true},
        {"caf\u00e9", "cafe\u0301", true}, // canonical composition
        {"CAF\u00c9", "cafe\u0301", true},
        {"stra\u00dfe", "strasse", false},   // no case folding
        {"\u0130", "i\u0307", true},         // full lower-case mapping
        {"\uff21", "a", false},              // no width folding
        {"\u00e9", "e", false},              // no diacritic folding
        {"\u2126", "\u03c9", true},          // OHM SIGN composes to OMEGA, then lower-cases
        {"J\u030c.txt", "\u01f0.txt", true}, // lower-cased to j + U+030C, which composes to U+01F0
        {"J\u030c.txt", "j\u030c.txt", true},
        {"a", "b", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TransferSafety::collisionKey(row.a) == TransferSafety::collisionKey(row.b), row.collide)
            << row.a << " / " << row.b;
}

TEST(TransferSafety, UniqueAndCollisionChecks) {
    const Outcome collision{"Collision", "a.TXT"};
    EXPECT_EQ(mtpOutcome([] { TransferSafety::requireUnique({"A.txt", "a.TXT"}); }), collision);
    EXPECT_EQ(mtpOutcome([] { TransferSafety::requireUnique({"A.txt", "b.txt"}); }).first, "");
    EXPECT_EQ(mtpOutcome([] { TransferSafety::requireUnique({}); }).first, "");
    EXPECT_EQ(mtpOutcome([] { TransferSafety::requireUnique({"ok", "bad:"}); }).second, unsafe("bad:"));
    EXPECT_EQ(mtpOutcome([] { TransferSafety::rejectCollisions({"new"}, {"NEW"}); }),
              (Outcome{"Collision", "new"}));
    EXPECT_EQ(mtpOutcome([] { TransferSafety::rejectCollisions({"new"}, {"bad:name", "old"}); }).first, "");
    EXPECT_EQ(mtpOutcome([] {
                  TransferSafety::rejectCollisions({"x", "X"}, {});
              }),
              (Outcome{"Collision", "X"}));
}

TEST(TransferSafety, NamesAPhoneListedCut) {
    // A phone that cuts a long name lists its start: whatever it would list as that start may be
    // the same object, and a name that merely shares a shorter start is another.
    const std::string kept(230, 'k');
    const struct {
        std::string name;
        std::string listed;
        bool cut;
        bool collide;
    } rows[] = {
        {kept, kept, true, true},
        {kept + "rest.txt", kept, true, true},
        {std::string(229, 'K') + "K more", kept, true, true}, // case and all
        {kept.substr(1), kept, true, false},                  // shorter: listed whole
        {std::string(229, 'k') + "x", kept, true, false},
        {kept + "rest.txt", kept, false, false}, // a whole name is only its own name
        {kept + "e\u0301", kept + "\u00e9", true, true},
        // A cut that left an accent out: the phone keeps the letter of a name it cuts there.
        {kept.substr(2) + "e\u0301.txt", kept.substr(2) + "e", true, true},
        // A cut between the halves of a character: the phone lists the name without either.
        {kept.substr(1) + "\U0001F600.txt", kept.substr(1), true, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TransferSafety::collides(row.name, row.listed, row.cut), row.collide)
            << row.name.size() << " against " << row.listed.size() << (row.cut ? " cut" : "");

    RemoteFile original(kept, "/" + kept, 5, false, 7, "");
    original.nameCut = true;
    const RemoteListing listing(
        std::vector<RemoteFile>{RemoteFile("other.txt", "/other.txt", 1, false, 8, ""), original});
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::rejectListedCollisions({kept + " (copy).pdf"}, listing); }),
              (Outcome{"Collision", kept + " (copy).pdf"}));
    EXPECT_EQ(mtpOutcome([&] { TransferSafety::rejectListedCollisions({"OTHER.txt"}, listing); }),
              (Outcome{"Collision", "OTHER.txt"}));
    EXPECT_EQ(mtpOutcome([&] {
                  TransferSafety::rejectListedCollisions({"new.txt", kept.substr(3)}, listing);
              }).first,
              "");
}

} // namespace
} // namespace pylune
