#include "text/NaturalOrder.h"

#include "text/Unicode.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utf8proc.h>

namespace pylune::text {
namespace {

std::u32string mapped(std::string_view name, int options) {
    const std::string valid = repaired(name);
    utf8proc_uint8_t* result = nullptr;
    const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                                     static_cast<utf8proc_ssize_t>(valid.size()), &result,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | options));
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(result, &std::free);
    if (length < 0) return {};
    return decode(std::string_view(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length)))
        .value_or(std::u32string{});
}

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

int compareNatural(const std::u32string& a, const std::u32string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            while (i < a.size() && a[i] == U'0')
                ++i;
            while (j < b.size() && b[j] == U'0')
                ++j;
            const auto startA = i;
            const auto startB = j;
            while (i < a.size() && isDigit(a[i]))
                ++i;
            while (j < b.size() && isDigit(b[j]))
                ++j;
            // Without leading zeros, the longer run is the larger number.
            if (i - startA != j - startB) return i - startA < j - startB ? -1 : 1;
            if (const int order = a.compare(startA, i - startA, b, startB, j - startB); order != 0)
                return order;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size()) return 0;
    return i == a.size() ? -1 : 1;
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
    primary_ = mapped(name, UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK);
    secondary_ = mapped(name, UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD);
}

int NaturalKey::compare(const NaturalKey& a, const NaturalKey& b) {
    if (const int order = compareNatural(a.primary_, b.primary_); order != 0) return order;
    return compareNatural(a.secondary_, b.secondary_);
}

} // namespace pylune::text
