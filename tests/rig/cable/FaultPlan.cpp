/*
 * Parses one fault spec such as "stall@byte=1,phone=2" into a Fault, in a fixed order. An optional
 * ",phone=N" suffix is cut off first. Next the kind before '@' is looked up, and last the trigger
 * after '@'. The name tables map the spellings exactly. The error text starts out naming the
 * quoted spec, and the reason is appended only on the failing path.
 */
#include "cable/FaultPlan.h"

#include <charconv>
#include <utility>

namespace pylune::rig {

namespace {

// Names are compared exactly and with case. The kind is everything before the first '@', or the
// whole spec when there is none.
constexpr std::pair<std::string_view, Fault::Kind> kinds[] = {
    {"stall", Fault::Kind::Stall}, {"timeout", Fault::Kind::Timeout}, {"silent", Fault::Kind::Silent},
    {"pull", Fault::Kind::Pull},   {"busy", Fault::Kind::Busy},       {"kill", Fault::Kind::Kill},
    {"term", Fault::Kind::Term},
};

constexpr std::pair<std::string_view, Fault::Trigger> triggers[] = {
    {"transfer", Fault::Trigger::Transfer},
    {"byte", Fault::Trigger::Byte},
};

// Accepts only a text made wholly of decimal digits that fits in 64 bits. An empty text, trailing
// characters or an out-of-range value all give nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<Fault> Fault::parse(std::string_view spec, std::string& error) {
    // Written even when parsing succeeds, so callers should read it only when nullopt comes back.
    error = "bad fault “" + std::string(spec) + "”: ";
    Fault fault;
    // Only the first comma splits the spec. For example, ",phone=2,x" leaves "2,x" to number(),
    // which fails.
    if (const auto comma = spec.find(','); comma != std::string_view::npos) {
        const std::string_view option = spec.substr(comma + 1);
        spec = spec.substr(0, comma);
        // The option must be exactly "phone=" followed by N; phone 0 is refused as well as
        // non-numbers.
        const auto phone = option.starts_with("phone=") ? number(option.substr(6)) : std::nullopt;
        if (!phone || *phone == 0) {
            error += "expected phone=N after the comma";
            return std::nullopt;
        }
        fault.phone = static_cast<unsigned>(*phone);
    }
    // When there is no '@', substr(0, npos) takes the whole spec as the kind.
    const auto at = spec.find('@');
    const std::string_view kind = spec.substr(0, at);
    bool known = false;
    for (const auto& [name, value] : kinds)
        if (name == kind) {
            fault.kind = value;
            known = true;
        }
    if (!known) {
        error += "the kind is one of stall, timeout, silent, pull, busy, kill, term";
        return std::nullopt;
    }
    // Without a trigger only busy and silent are accepted, and they keep Trigger::Always. So
    // "stall" and "kill" alone are refused.
    if (at == std::string_view::npos) {
        if (fault.kind != Kind::Busy && fault.kind != Kind::Silent) {
            error += "give @transfer=N or @byte=N";
            return std::nullopt;
        }
        return fault;
    }
    // For example, "busy@transfer=1" is refused here.
    if (fault.kind == Kind::Busy) {
        error += "busy takes no trigger";
        return std::nullopt;
    }
    const std::string_view trigger = spec.substr(at + 1);
    const auto equals = trigger.find('=');
    known = false;
    // The trigger name is the part before '='; a trigger without '=' leaves known false.
    for (const auto& [name, value] : triggers)
        if (equals != std::string_view::npos && name == trigger.substr(0, equals)) {
            fault.trigger = value;
            known = true;
        }
    const auto count = equals == std::string_view::npos ? std::nullopt : number(trigger.substr(equals + 1));
    // Transfers count from 1, so "transfer=0" is refused while "byte=0" passes. "packet=1" fails
    // the name check and "byte=x" fails the count.
    if (!known || !count || (fault.trigger == Trigger::Transfer && *count == 0)) {
        error += "the trigger is transfer=N (from 1) or byte=N";
        return std::nullopt;
    }
    fault.at = *count;
    return fault;
}

} // namespace pylune::rig
