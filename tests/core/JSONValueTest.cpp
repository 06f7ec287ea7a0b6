/*
 * Tests JSONValue, a parsed JSON value that records which case it holds. Its number cases are
 * integer, unsignedInteger and number, picked from the number's value rather than from how it is
 * written. The tests check how text is read into those cases and how equality treats them. They
 * also check that decode converts between cases only when the value is exact, and that writing
 * text fails on non-finite numbers and strings that are not UTF-8.
 */
#include "wire/JSONValue.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace pylune {
namespace {

using Kind = JSONValue::Kind;

// A whole number goes to integer when a signed 64-bit integer holds it, even when written with a
// fraction as "42.0". Above 9223372036854775807 and up to 18446744073709551615 it goes to
// unsignedInteger, and past either range it becomes a floating number.
TEST(JSONValue, ReadsEachJSONValueAsItsCase) {
    const struct {
        const char* text;
        Kind kind;
    } rows[] = {
        {"true", Kind::boolean},
        {"0", Kind::integer},
        {"-42", Kind::integer},
        {"42.0", Kind::integer}, // whole numbers a signed 64-bit integer holds
        {"0.5", Kind::number},
        {"\"0\"", Kind::string},
        {"{}", Kind::object},
        {"[]", Kind::array},
        {"null", Kind::null},
        {"9223372036854775807", Kind::integer},
        {"9223372036854775808", Kind::unsignedInteger},
        {"18446744073709551615", Kind::unsignedInteger},
        {"18446744073709551616", Kind::number}, // beyond every 64-bit integer
        {"-9223372036854775809", Kind::number},
    };
    for (const auto& row : rows)
        EXPECT_EQ(JSONValue::parse(row.text).kind(), row.kind) << row.text;
}

// Equality compares the case before the value, so integer 1 and number 1.0 differ. Floating values
// compare as doubles, so 0.0 equals -0.0 and NaN never equals itself. Object key order is ignored
// but array order is not.
TEST(JSONValue, EqualityKeepsCasesApart) {
    EXPECT_NE(JSONValue::integer(1), JSONValue::number(1.0));
    EXPECT_EQ(JSONValue::number(0.0), JSONValue::number(-0.0));
    EXPECT_NE(JSONValue::number(NAN), JSONValue::number(NAN));
    EXPECT_EQ(JSONValue::parse(R"({"a":[1,"x",null],"b":{"c":true}})"),
              JSONValue::parse(R"({"b":{"c":true},"a":[1,"x",null]})"));
    EXPECT_NE(JSONValue::parse(R"({"a":1})"), JSONValue::parse(R"({"a":1,"b":2})"));
    EXPECT_NE(JSONValue::parse("[1,2]"), JSONValue::parse("[2,1]"));
    EXPECT_EQ(JSONValue::parse("5"), JSONValue::integer(5));
    // Parsing "5.0" gives the integer case, so it equals integer(5) and differs from number(5.0).
    EXPECT_EQ(JSONValue::parse("5.0"), JSONValue::integer(5));
    EXPECT_NE(JSONValue::parse("5.0"), JSONValue::number(5.0));
    EXPECT_EQ(JSONValue::encode(2.0), JSONValue::integer(2)) << "as written text reads back";
}

// Unlike equality, decode crosses between integer and number whenever the value is exact; 2.5 has
// no exact int64, so it throws.
TEST(JSONValue, DecodeConvertsThroughJSONText) {
    EXPECT_EQ(JSONValue::integer(1).decode<double>(), 1.0);
    EXPECT_EQ(JSONValue::number(1.0).decode<double>(), 1.0);
    EXPECT_EQ(JSONValue::integer(1).decode<std::int64_t>(), 1);
    EXPECT_EQ(JSONValue::number(1.0).decode<std::int64_t>(), 1);
    EXPECT_THROW(JSONValue::number(2.5).decode<std::int64_t>(), JSONError);
}

// decode<std::uint32_t> takes only whole values in 0..4294967295 from either number case.
// 4294967296, -1, 7.5, a numeric string, a boolean and null all throw JSONError.
TEST(JSONValue, TypedReadersAreStrict) {
    const struct {
        JSONValue value;
        bool fitsUInt32;
    } rows[] = {
        {JSONValue::integer(0), true},
        {JSONValue::integer(4294967295), true},
        {JSONValue::integer(4294967296), false},
        {JSONValue::integer(-1), false},
        {JSONValue::number(7.0), true},
        {JSONValue::number(7.5), false},
        {JSONValue::string("7"), false},
        {JSONValue::boolean(true), false},
        {JSONValue::null(), false},
    };
    for (const auto& row : rows) {
        if (row.fitsUInt32)
            EXPECT_NO_THROW(row.value.decode<std::uint32_t>()) << row.value.text();
        else
            EXPECT_THROW(row.value.decode<std::uint32_t>(), JSONError) << row.value.text();
    }
    // No coercion across JSON types: a number never decodes as a string or bool, nor a boolean as
    // a double.
    EXPECT_THROW(JSONValue::integer(1).decode<std::string>(), JSONError);
    EXPECT_THROW(JSONValue::integer(1).decode<bool>(), JSONError);
    EXPECT_THROW(JSONValue::boolean(true).decode<double>(), JSONError);
}

// whole keeps every uint64 exact, and its largest value writes and reads back unchanged. That
// value is above the int64 range, so decoding it as int64 throws. A small value like 5 lands in
// the integer case.
TEST(JSONValue, WholeNumbersUpToTwoToTheSixtyFourStayExact) {
    const auto largest = std::numeric_limits<std::uint64_t>::max();
    const auto value = JSONValue::whole(largest);
    EXPECT_EQ(value.text(), "18446744073709551615");
    EXPECT_EQ(JSONValue::parse(value.text()), value);
    EXPECT_EQ(value.decode<std::uint64_t>(), largest);
    EXPECT_THROW(value.decode<std::int64_t>(), JSONError);
    EXPECT_EQ(JSONValue::whole(5), JSONValue::integer(5));
}

// Text output refuses NaN and both infinities, including when one sits inside an array next to a
// valid element.
TEST(JSONValue, WritingANonFiniteNumberFails) {
    for (const double bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_THROW((void)JSONValue::number(bad).text(), JSONError);
        EXPECT_THROW((void)JSONValue::array({JSONValue::integer(1), JSONValue::number(bad)}).text(),
                     JSONError);
    }
}

TEST(JSONValue, WritesCompactTextWithEscapes) {
    EXPECT_EQ(JSONValue::object().text(), "{}");
    EXPECT_EQ(JSONValue::string("a\nb\"c\\").text(), R"("a\nb\"c\\")");
    EXPECT_EQ(JSONValue::parse(R"("\/DCIM\/Camera")").asString(), "/DCIM/Camera");
    EXPECT_EQ(JSONValue::parse(R"("\u00e9")").asString(), "é");
    EXPECT_THROW((void)JSONValue::string("\xff").text(), JSONError);
    // decode fails exactly where writing the value as text would.
    EXPECT_THROW(JSONValue::string("\xff").decode<std::string>(), JSONError);
    EXPECT_THROW(JSONValue::number(NAN).decode<double>(), JSONError);
}

// strings wraps each given text as a string value in an array, and an empty list gives an empty
// array.
TEST(JSONValue, Strings) {
    EXPECT_EQ(JSONValue::strings({}), JSONValue::array());
    EXPECT_EQ(JSONValue::strings({"a", "b"}),
              JSONValue::array({JSONValue::string("a"), JSONValue::string("b")}));
}

} // namespace
} // namespace pylune
