#pragma once

#include <string>
#include <string_view>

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
    std::u32string primary_;   // decomposed, case-folded, marks removed
    std::u32string secondary_; // decomposed, case-folded
};

} // namespace pylune::text
