#include "text/NaturalOrder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pylune::text {
namespace {

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return NaturalKey(a) < NaturalKey(b);
    });
    return names;
}

// The names in the order naturalOrder gives for them all at once.
std::vector<std::string> inOrder(const std::vector<std::string>& names) {
    const std::vector<std::string_view> views(names.begin(), names.end());
    std::vector<std::string> out;
    for (const auto position : naturalOrder(views))
        out.push_back(names[position]);
    return out;
}

TEST(NaturalOrder, SortsAsAFileBrowserDoes) {
    const struct {
        std::vector<std::string> given;
        std::vector<std::string> expected;
    } rows[] = {
        {{"img10", "img2", "Img1"}, {"Img1", "img2", "img10"}},
        {{"b", "A", "a", "B"}, {"A", "a", "b", "B"}}, // equal ignoring case: given order kept
        {{"file-007", "file-7", "file-06"}, {"file-06", "file-007", "file-7"}},
        {{"zebra", "\u00e9t\u00e9", "ete", "apple"}, {"apple", "ete", "\u00e9t\u00e9", "zebra"}},
        {{"a100", "a20", "a3b", "a3a"}, {"a3a", "a3b", "a20", "a100"}},
        {{"x 2", "x", "x 10"}, {"x", "x 2", "x 10"}},
        // ASCII names and names with accents compare on the same keys.
        {{"\u00c9a", "eb", "Ea", "EB2", "e\u0301b1"}, {"Ea", "\u00c9a", "eb", "e\u0301b1", "EB2"}},
        {{"99999999999999999999999", "100000000000000000000000"},
         {"99999999999999999999999", "100000000000000000000000"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sorted(row.given), row.expected);
        EXPECT_EQ(inOrder(row.given), row.expected) << "sorted many at once";
    }
    EXPECT_EQ(NaturalKey::compare(NaturalKey("caf\u00e9"), NaturalKey("cafe\u0301")), 0);
}

TEST(NaturalOrder, ManyNamesAtOnceSortAsTheirKeys) {
    // ASCII names sorted in place among names that need keys: every pair of kinds meets.
    std::vector<std::string> names;
    for (const std::string stem : {"a", "A", "\u00e1", "a\u0301", "b", "\u00c9", "e", "z", "\u0436", ""})
        for (const std::string tail : {"", "1", "01", "2", "10", "-x", " 2", "\u00e9"})
            names.push_back(stem + tail);
    std::reverse(names.begin(), names.end());
    EXPECT_EQ(inOrder(names), sorted(names));
    EXPECT_TRUE(naturalOrder({}).empty());
}

TEST(NaturalOrder, ASCIINamesSortAsTheirKeysWhateverTheirDigitsAndNeighbours) {
    // Short names of letters in both cases, digits (zeros among them) and the characters that
    // sort just below and above the digits, every one against every other.
    const std::string alphabet = "aAb0019/:-. ";
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        std::string name;
        for (auto length = next() % 7; length > 0; --length)
            name += alphabet[next() % alphabet.size()];
        names.push_back(name);
    }
    // Digit runs of 48 (a length that reads as the digit marker), 255 and more digits, and a
    // name longer than any phone gives.
    for (const std::size_t digits : {47u, 48u, 49u, 255u})
        for (const char last : {'1', '2'}) {
            names.push_back("n" + std::string(digits - 1, '7') + last);
            names.push_back("n0" + std::string(digits - 1, '7') + last + "a");
        }
    names.push_back(std::string(300, 'a'));
    names.push_back(std::string(299, 'a') + "1");
    EXPECT_EQ(inOrder(names), sorted(names));
}

} // namespace
} // namespace pylune::text
