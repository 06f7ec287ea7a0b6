#pragma once

#include "time/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace pylune {

// An instant as MTP date text in the local time zone, without a zone suffix: 20240305T140709.
std::string mtpDateText(const Date& date);

// The instant MTP date text names, or nothing when it is none of the forms phones send. Text
// without a zone is local time.
std::optional<Date> dateFromMTP(std::string_view text);
// MTP date text as ISO 8601 in UTC without fractional seconds (2024-03-05T13:07:09Z), or the
// empty text when it is none of the forms phones send.
std::string isoDateFromMTP(std::string_view text);

} // namespace pylune
