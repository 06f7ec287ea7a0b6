#include "text/NaturalOrder.h"

#include "text/Unicode.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utf8proc.h>

namespace pylune::text {
namespace {

// The code points of `name` decomposed with `options`, straight into UTF-32: no round trip
// through UTF-8 text, as a folder of thousands is keyed at once.
std::u32string mapped(std::string_view name, int options) {
    const std::string repairedName = isValidUTF8(name) ? std::string() : repaired(name);
    const std::string_view valid = repairedName.empty() ? name : std::string_view(repairedName);
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(valid.data());
    const auto size = static_cast<utf8proc_ssize_t>(valid.size());
    const auto flags = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | options);
    std::u32string out(valid.size() + 8, U'\0');
    for (;;) {
        const auto length = utf8proc_decompose(bytes, size, reinterpret_cast<utf8proc_int32_t*>(out.data()),
                                               static_cast<utf8proc_ssize_t>(out.size()), flags);
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) <= out.size()) {
            out.resize(static_cast<std::size_t>(length));
            return out;
        }
        out.resize(static_cast<std::size_t>(length));
    }
}

template <typename Char>
bool isDigit(Char c) {
    return c >= Char('0') && c <= Char('9');
}

// The natural order of two texts of code units, each unit put through `fold` before it is
// compared with another: the order of the keys, and of two ASCII names with no key made.
template <typename Text, typename Fold>
int compareNatural(const Text& a, const Text& b, Fold fold) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            const auto startA = i;
            const auto startB = j;
            while (i < a.size() && isDigit(a[i]))
                ++i;
            while (j < b.size() && isDigit(b[j]))
                ++j;
            // Without leading zeros, the longer run is the larger number.
            if (i - startA != j - startB) return i - startA < j - startB ? -1 : 1;
            if (const int order = a.substr(startA, i - startA).compare(b.substr(startB, j - startB));
                order != 0)
                return order < 0 ? -1 : 1;
            continue;
        }
        if (fold(a[i]) != fold(b[j])) return fold(a[i]) < fold(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size()) return 0;
    return i == a.size() ? -1 : 1;
}

int compareNatural(const std::u32string& a, const std::u32string& b) {
    return compareNatural(std::u32string_view(a), std::u32string_view(b), [](char32_t c) { return c; });
}

} // namespace

NaturalKey::NaturalKey(std::string_view name) {
    // Most names on a phone are ASCII, where decomposition and mark removal change nothing and
    // case folding is lower-casing; a folder of thousands is keyed at once for every sort.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        primary_.reserve(name.size());
        for (const char c : name)
            primary_.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        secondary_ = primary_;
        return;
    }
    // One decomposition serves both keys: stripping the marks from the decomposed, case-folded
    // text is what decomposing it again with the marks stripped gives.
    secondary_ = mapped(name, UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD);
    primary_.reserve(secondary_.size());
    for (const char32_t c : secondary_) {
        const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
        if (category != UTF8PROC_CATEGORY_MN && category != UTF8PROC_CATEGORY_MC &&
            category != UTF8PROC_CATEGORY_ME)
            primary_.push_back(c);
    }
}

int NaturalKey::compare(const NaturalKey& a, const NaturalKey& b) {
    if (const int order = compareNatural(a.primary_, b.primary_); order != 0) return order;
    return compareNatural(a.secondary_, b.secondary_);
}

int NaturalKey::compareASCII(std::string_view a, std::string_view b) {
    // Unsigned, as the code points of the keys compare.
    return compareNatural(
        a, b, [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
}

} // namespace pylune::text
