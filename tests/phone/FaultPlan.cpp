/*
 * Parses the fault text into Fault records and reports, for each transaction, which of those
 * records act on it. parse splits the text at commas and passes each item to add. add looks the
 * name up in a fixed grammar table: the entry's Target decides whether an operation code is
 * forbidden, required or defaulted, and its Value decides how the text after "=" is checked and
 * stored. timeoutAt, disconnectAt and missingOperations read their faults straight from the list.
 * The other faults are counted by begin, which is called once per transaction and copies the
 * faults that are due into an Active.
 */
#include "FaultPlan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

namespace pylune::phone {
namespace {

using Kind = FaultPlan::Kind;

// Transfer takes no operation and no @ or *. Required must be given ":OP". Implied defaults to the
// entry's implied operation but accepts ":OP" instead. Always uses the implied operation and
// refuses both ":OP" and @ or *.
enum class Target { Transfer, Required, Implied, Always };
enum class Value { None, Number, Text, List, Choice };

// One row per fault name. add finds its row with a linear search by name.
struct Grammar {
    std::string_view name;
    Kind kind;
    Target target;
    Value value;
    std::uint16_t implied = 0;     // the operation of an Implied or Always fault
    std::string_view choices = {}; // the words a Choice value may be, "/"-separated
};

constexpr std::uint16_t getDeviceInfo = 0x1001;
constexpr std::uint16_t getStorageIDs = 0x1004;
constexpr std::uint16_t getStorageInfo = 0x1005;
constexpr std::uint16_t getObjectHandles = 0x1007;
constexpr std::uint16_t getObjectInfo = 0x1008;
constexpr std::uint16_t getObjectPropValue = 0x9803;
constexpr std::uint16_t getObjectPropList = 0x9805;

// The leading "/" in wrong-id's choices makes an empty word a valid choice, so wrong-id:OP with no
// value passes isChoice.
constexpr std::array grammar{
    Grammar{"timeout-at", Kind::TimeoutAt, Target::Transfer, Value::Number},
    Grammar{"disconnect-at", Kind::DisconnectAt, Target::Transfer, Value::Number},
    Grammar{"response", Kind::Response, Target::Required, Value::Number},
    Grammar{"response-params", Kind::ResponseParams, Target::Required, Value::List},
    Grammar{"response-length", Kind::ResponseLength, Target::Required, Value::List},
    Grammar{"wrong-id", Kind::WrongID, Target::Required, Value::Choice, 0, "/first/response"},
    Grammar{"wrong-type", Kind::WrongType, Target::Required, Value::Number},
    Grammar{"wrong-code", Kind::WrongCode, Target::Required, Value::Number},
    Grammar{"empty-packets", Kind::EmptyPackets, Target::Required, Value::Number},
    Grammar{"no-zero-packet", Kind::NoZeroPacket, Target::Required, Value::None},
    Grammar{"split", Kind::Split, Target::Required, Value::Number},
    Grammar{"short-data", Kind::ShortData, Target::Required, Value::Number},
    Grammar{"excess-data", Kind::ExcessData, Target::Required, Value::Number},
    Grammar{"data-size", Kind::DataSize, Target::Required, Value::Number},
    Grammar{"unbounded", Kind::Unbounded, Target::Required, Value::None},
    Grammar{"trailing", Kind::Trailing, Target::Required, Value::Number},
    Grammar{"slow-data", Kind::SlowData, Target::Required, Value::Number},
    Grammar{"hold", Kind::Hold, Target::Required, Value::Text},
    Grammar{"bad-string", Kind::BadString, Target::Implied, Value::Choice, getObjectInfo,
            "surrogate/unterminated/early-zero/truncated"},
    Grammar{"serial", Kind::Serial, Target::Implied, Value::Text, getDeviceInfo},
    Grammar{"missing-ops", Kind::MissingOps, Target::Always, Value::List, getDeviceInfo},
    Grammar{"handle-list", Kind::HandleList, Target::Implied, Value::Choice, getObjectHandles,
            "duplicate/self/zero/all-ones/parent"},
    Grammar{"object-parent", Kind::ObjectParent, Target::Implied, Value::Number, getObjectInfo},
    Grammar{"object-storage", Kind::ObjectStorage, Target::Implied, Value::Number, getObjectInfo},
    Grammar{"compressed-size", Kind::CompressedSize, Target::Implied, Value::Number, getObjectInfo},
    Grammar{"size-low-bits", Kind::SizeLowBits, Target::Implied, Value::None, getObjectInfo},
    Grammar{"size-property", Kind::SizeProperty, Target::Implied, Value::Number, getObjectPropValue},
    Grammar{"object-name", Kind::ObjectName, Target::Implied, Value::Text, getObjectInfo},
    Grammar{"object-info-room", Kind::ObjectInfoRoom, Target::Implied, Value::Number, getObjectInfo},
    Grammar{"prop-missing", Kind::PropMissing, Target::Implied, Value::Number, getObjectPropList},
    Grammar{"prop-name", Kind::PropName, Target::Implied, Value::Text, getObjectPropList},
    Grammar{"single-object-lists", Kind::SingleObjectLists, Target::Implied, Value::None, getObjectPropList},
    Grammar{"prop-list", Kind::PropList, Target::Implied, Value::Choice, getObjectPropList,
            "extra-handle/missing-handle/wrong-parent/wrong-storage/duplicate/unknown-type/truncated/arrays"},
    Grammar{"storage-access", Kind::StorageAccess, Target::Implied, Value::Number, getStorageInfo},
    Grammar{"storage-free", Kind::StorageFree, Target::Implied, Value::Number, getStorageInfo},
    Grammar{"no-storage", Kind::NoStorage, Target::Implied, Value::None, getStorageIDs},
};

[[noreturn]] void refuse(std::string_view fault, std::string_view why) {
    throw std::invalid_argument("fault \"" + std::string(fault) + "\": " + std::string(why));
}

// Accepts decimal, or hexadecimal after "0x". Empty text, a bare "0x", a sign, trailing characters
// and values that do not fit 64 bits all give nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // text.empty() is checked after from_chars because from_chars on an empty range already
    // reports an error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Matches the whole word against each "/"-separated entry. For example, with "/first/response" and
// "first", the first pass compares "" and the second finds "first".
bool isChoice(std::string_view choices, std::string_view word) {
    for (;;) {
        const auto slash = choices.find('/');
        if (choices.substr(0, slash) == word) return true;
        if (slash == std::string_view::npos) return false;
        choices.remove_prefix(slash + 1);
    }
}

// %XX escapes turned into their bytes.
std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The escape needs two characters after "%", so "%4" at the end of the text is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        // Exactly two characters are read in base 16, so the byte is at most 0xFF, and anything
        // that is not a hex digit, such as "zz", makes number fail.
        const auto byte = number("0x" + std::string(text.substr(i + 1, 2)));
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
        i += 2;
    }
    return out;
}

// Cuts `text` at the first of `marks`, returning the part before it.
std::string_view cut(std::string_view& text, std::string_view marks) {
    // When no mark is found, npos is clamped to size, so the whole text is returned and text is
    // left empty. When a mark is found, it stays at the front of text for the caller to inspect.
    const auto at = std::min(text.find_first_of(marks), text.size());
    const auto head = text.substr(0, at);
    text.remove_prefix(at);
    return head;
}

} // namespace

// Because items are split at commas before anything else is read, a comma inside a TEXT value must
// be written as %2C.
FaultPlan FaultPlan::parse(std::string_view spec) {
    FaultPlan plan;
    while (!spec.empty()) {
        const auto item = cut(spec, ",");
        // Drops the comma itself. Empty items, as in ",,", are skipped.
        if (!spec.empty()) spec.remove_prefix(1);
        if (!item.empty()) plan.add(item);
    }
    return plan;
}

void FaultPlan::add(std::string_view text) {
    std::string_view rest = text;
    // name ends at the first ":", "=", "@" or "*", and rest keeps that mark.
    const auto name = cut(rest, ":=@*");
    const auto rule =
        std::find_if(grammar.begin(), grammar.end(), [&](const Grammar& g) { return g.name == name; });
    if (rule == grammar.end()) refuse(text, "unknown fault");

    Fault fault;
    fault.kind = rule->kind;
    // Zero for Transfer and Required rows. Required rows must replace it below, and Implied rows
    // may.
    fault.operation = rule->implied;
    if (!rest.empty() && rest.front() == ':') {
        rest.remove_prefix(1);
        const auto op = number(cut(rest, "=@*"));
        // The target is checked after the code has been parsed, so a Transfer or Always fault
        // given ":OP" is refused even when OP is a valid number.
        if (rule->target == Target::Transfer || rule->target == Target::Always)
            refuse(text, "takes no operation");
        if (!op || *op == 0 || *op > 0xFFFF) refuse(text, "bad operation code");
        fault.operation = static_cast<std::uint16_t>(*op);
    } else if (rule->target == Target::Required) {
        refuse(text, "needs an operation, as in " + std::string(name) + ":0x1009");
    }
    bool hasValue = false;
    if (!rest.empty() && rest.front() == '=') {
        rest.remove_prefix(1);
        // The value runs up to "@" or "*", so those characters must be escaped. When there is no
        // "=", value stays empty and the checks below see "".
        fault.value = std::string(cut(rest, "@*"));
        hasValue = true;
    }
    // Number and List read the raw text. Text is unescaped first. Choice compares the raw text,
    // with no unescaping.
    switch (rule->value) {
    case Value::None:
        if (hasValue) refuse(text, "takes no value");
        break;
    case Value::Number: {
        const auto value = number(fault.value);
        if (!value) refuse(text, "needs a number");
        fault.number = *value;
        break;
    }
    case Value::Text: {
        auto value = unescaped(fault.value);
        if (!value) refuse(text, "has a bad %XX escape");
        // The empty check comes after unescaping, so "=" with nothing after it is refused.
        if (value->empty()) refuse(text, "needs a value");
        fault.value = std::move(*value);
        break;
    }
    case Value::Choice:
        if (!isChoice(rule->choices, fault.value)) refuse(text, "needs one of " + std::string(rule->choices));
        break;
    case Value::List:
        // An empty value gives an empty list, and a single trailing "/" is accepted. A segment
        // that is empty in the middle, as in "1//2", is refused because number("") fails.
        for (std::string_view list = fault.value; !list.empty();) {
            const auto value = number(cut(list, "/"));
            if (!list.empty()) list.remove_prefix(1);
            if (!value || *value > 0xFFFFFFFF) refuse(text, "needs numbers separated by /");
            fault.list.push_back(static_cast<std::uint32_t>(*value));
        }
        break;
    }
    // Only "@" or "*" can begin what is left, since the cuts above stop at nothing else. When one
    // is repeated, the later one wins.
    while (!rest.empty()) {
        const char mark = rest.front();
        rest.remove_prefix(1);
        const auto value = number(cut(rest, "@*"));
        if (!value || *value == 0) refuse(text, "needs a positive number after @ or *");
        if (rule->target == Target::Transfer || rule->target == Target::Always)
            refuse(text, "is not counted by transaction");
        if (mark == '@')
            fault.first = *value;
        else
            fault.count = *value;
    }
    faults_.push_back(std::move(fault));
}

// Returns the number of the first fault of this kind in the order it was added.
std::optional<std::uint64_t> FaultPlan::transferFault(Kind kind) const {
    for (const auto& fault : faults_)
        if (fault.kind == kind) return fault.number;
    return std::nullopt;
}

std::optional<std::uint64_t> FaultPlan::timeoutAt() const {
    return transferFault(Kind::TimeoutAt);
}

std::optional<std::uint64_t> FaultPlan::disconnectAt() const {
    return transferFault(Kind::DisconnectAt);
}

// Joins the lists of every missing-ops fault, in the order they were added.
std::vector<std::uint16_t> FaultPlan::missingOperations() const {
    std::vector<std::uint16_t> out;
    for (const auto& fault : faults_)
        if (fault.kind == Kind::MissingOps)
            for (const auto op : fault.list)
                out.push_back(static_cast<std::uint16_t>(op));
    return out;
}

FaultPlan::Active FaultPlan::begin(std::uint16_t operation) {
    Active active;
    for (auto& fault : faults_) {
        // MissingOps is skipped even though its implied operation is GetDeviceInfo, so it is never
        // counted and never shows up in an Active.
        if (fault.operation != operation || fault.kind == Kind::MissingOps) continue;
        // seen increases on every transaction of the operation, including transactions where the
        // fault is not due.
        const auto n = ++fault.seen;
        // For example, with first 2 and count 2, n = 1 is too early, n = 2 and n = 3 give n -
        // first of 0 and 1, and n = 4 gives 2, which is not below 2.
        if (n >= fault.first && (!fault.count || n - fault.first < *fault.count))
            active.faults_.push_back(fault);
    }
    return active;
}

// Returns the first match, as a pointer into this Active's own copy. The pointer is valid only
// while this Active lives.
const FaultPlan::Fault* FaultPlan::Active::find(Kind kind) const {
    for (const auto& fault : faults_)
        if (fault.kind == kind) return &fault;
    return nullptr;
}

} // namespace pylune::phone
