#pragma once

#include "codec/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pylune {

// MTP's datatype codes, as the values of object properties carry them.
namespace datatype {
inline constexpr std::uint16_t int8 = 0x0001;
inline constexpr std::uint16_t uint8 = 0x0002;
inline constexpr std::uint16_t int16 = 0x0003;
inline constexpr std::uint16_t uint16 = 0x0004;
inline constexpr std::uint16_t int32 = 0x0005;
inline constexpr std::uint16_t uint32 = 0x0006;
inline constexpr std::uint16_t int64 = 0x0007;
inline constexpr std::uint16_t uint64 = 0x0008;
inline constexpr std::uint16_t int128 = 0x0009;
inline constexpr std::uint16_t uint128 = 0x000A;
// Added to an integer type: an array of it (a u32 count, then the elements).
inline constexpr std::uint16_t array = 0x4000;
inline constexpr std::uint16_t string = 0xFFFF;

// The bytes of one value of an integer type (or one element of an array of it); 0 for a code
// that is neither.
std::size_t width(std::uint16_t type);
} // namespace datatype

// One element of an ObjectPropList dataset: a property of one object and its value. Integers
// of up to 64 bits come with their bits (`integer`), strings with their text; wider integers
// and arrays are read past, with only their type told.
struct ObjectProperty {
    std::uint32_t handle = 0;
    std::uint16_t code = 0;
    std::uint16_t type = 0;
    std::uint64_t integer = 0;
    std::string text;
};

// Reads the ObjectPropList dataset (a u32 element count, then each element: u32 object handle,
// u16 property code, u16 datatype and the value) as it arrives, piece by piece, and hands
// each element on as soon as its value is complete. It keeps only the element being read, so
// a list of any length costs the memory of its longest string.
//
// Every value must be sized by its type: a datatype outside MTP's integers, arrays of them
// and strings cannot be read past, and fails the dataset like any malformed string, a list
// shorter than its count or bytes after its last element. Failures are "Protocol" MTPErrors.
class ObjectPropListReader {
public:
    // The sink may take the element's text: the reader makes the next one anew.
    using Sink = std::function<void(ObjectProperty&)>;

    // `textsRead`: the properties whose strings the sink reads; the strings of the others are
    // checked as any string is, and handed on empty. None given: every string is read.
    explicit ObjectPropListReader(Sink sink, std::vector<std::uint16_t> textsRead = {})
        : sink_(std::move(sink))
        , textsRead_(std::move(textsRead)) {}

    void read(ByteView piece);
    // Fails unless the dataset has ended exactly after its last element.
    void finish();
    // Whether a call of this reader has failed on the dataset (not on the sink).
    bool failed() const { return failed_; }

private:
    enum class Stage { count, element, value, stringCount, stringUnits, arrayCount, arrayElements, ended };

    [[noreturn]] void fail(const char* detail);
    // `field` holds the `needed_` bytes of the field of `stage_`.
    void fieldRead(ByteView field);
    void expect(Stage stage, std::size_t bytes);
    void deliver();

    Sink sink_;
    std::vector<std::uint16_t> textsRead_;
    Stage stage_ = Stage::count;
    Bytes field_;            // the bytes of the field being read
    std::size_t needed_ = 4; // how many the field takes
    std::uint64_t skipped_ = 0;
    std::uint32_t left_ = 0; // elements still to come, this one included
    ObjectProperty element_;
    bool failed_ = false;
};

} // namespace pylune
