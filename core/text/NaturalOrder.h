#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pylune::text {

// The order a file browser shows names in: case- and accent-insensitive first (accents only
// break ties), with runs of digits compared by their numeric value, so img2 comes before
// img10 and Img1 before both. Names that compare equal keep their given order in a stable sort.
class NaturalKey {
public:
    explicit NaturalKey(std::string_view name);

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    static int compare(const NaturalKey& a, const NaturalKey& b);
    // The same for two ASCII names, with no key made: in ASCII both keys are the lower-cased name.
    static int compareASCII(std::string_view a, std::string_view b);
    friend bool operator<(const NaturalKey& a, const NaturalKey& b) { return compare(a, b) < 0; }

private:
    friend std::vector<std::uint32_t> naturalOrder(std::span<const std::string_view> names);

    std::u32string primary_;   // decomposed, case-folded, marks removed
    std::u32string secondary_; // decomposed, case-folded
};

// The positions of `names` in the order NaturalKey gives, a stable sort. ASCII names (most
// names on a phone) are compared in place, so only the others are keyed: a folder of 100,000
// costs no key for each name.
std::vector<std::uint32_t> naturalOrder(std::span<const std::string_view> names);

} // namespace pylune::text
