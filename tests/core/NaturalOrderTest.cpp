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
    for (const auto& row : rows)
        EXPECT_EQ(sorted(row.given), row.expected);
    EXPECT_EQ(NaturalKey::compare(NaturalKey("caf\u00e9"), NaturalKey("cafe\u0301")), 0);
}

} // namespace
} // namespace pylune::text
