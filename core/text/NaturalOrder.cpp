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

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// An ASCII name as its key reads: lower-cased, and the same for both keys.
struct FoldedASCII {
    std::string_view name;
    std::size_t size() const { return name.size(); }
    char32_t operator[](std::size_t i) const {
        const char c = name[i];
        return static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
};

template <typename A, typename B>
int compareNatural(const A& a, const B& b) {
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
            for (std::size_t k = 0; k < i - startA; ++k)
                if (a[startA + k] != b[startB + k]) return a[startA + k] < b[startB + k] ? -1 : 1;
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
    if (isASCII(name)) {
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
    return compareNatural(FoldedASCII{a}, FoldedASCII{b});
}

namespace {

// The bytes whose plain comparison orders ASCII names as compareNatural does: the name
// lower-cased, each run of digits as one token, a marker that sorts among the other
// characters as a digit does ('0'; no other character is a digit), the run's length without
// its leading zeros (at most 255, the longest name) and those digits. Two names that
// compareNatural finds equal (a1 and a01) have equal keys. A folder of 100,000 names is then
// sorted with byte comparisons.
void appendASCIIKey(std::string& keys, std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        if (c < '0' || c > '9') {
            keys += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            ++i;
            continue;
        }
        while (i < name.size() && name[i] == '0')
            ++i;
        const auto start = i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9')
            ++i;
        keys += '0';
        keys += static_cast<char>(static_cast<unsigned char>(i - start));
        keys.append(name, start, i - start);
    }
}

} // namespace

std::vector<std::uint32_t> naturalOrder(std::span<const std::string_view> names) {
    std::vector<std::unique_ptr<NaturalKey>> keys(names.size());
    // The byte keys of the ASCII names of at most 255 bytes, one after another.
    std::string asciiKeys;
    std::vector<std::pair<std::size_t, std::size_t>> asciiKey(names.size()); // start, end; empty: none
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!isASCII(names[i])) {
            keys[i] = std::make_unique<NaturalKey>(names[i]);
        } else if (names[i].size() <= 255) {
            const auto start = asciiKeys.size();
            appendASCIIKey(asciiKeys, names[i]);
            asciiKey[i] = {start, asciiKeys.size()};
        }
    }
    const auto byteKey = [&](std::uint32_t i) {
        return std::string_view(asciiKeys).substr(asciiKey[i].first, asciiKey[i].second - asciiKey[i].first);
    };
    const auto hasByteKey = [&](std::uint32_t i) { return asciiKey[i].second > asciiKey[i].first; };
    // Both keys of an ASCII name are the name folded.
    const auto compare = [&](std::uint32_t a, std::uint32_t b) {
        const NaturalKey* keyA = keys[a].get();
        const NaturalKey* keyB = keys[b].get();
        if (hasByteKey(a) && hasByteKey(b)) return byteKey(a).compare(byteKey(b));
        const FoldedASCII foldedA{names[a]};
        const FoldedASCII foldedB{names[b]};
        if (!keyA && !keyB) return compareNatural(foldedA, foldedB);
        if (keyA && keyB) return NaturalKey::compare(*keyA, *keyB);
        const int primary =
            keyA ? compareNatural(keyA->primary_, foldedB) : compareNatural(foldedA, keyB->primary_);
        if (primary != 0) return primary;
        return keyA ? compareNatural(keyA->secondary_, foldedB) : compareNatural(foldedA, keyB->secondary_);
    };
    std::vector<std::uint32_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
    return order;
}

} // namespace pylune::text
