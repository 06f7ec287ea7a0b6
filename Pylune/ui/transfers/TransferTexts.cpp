#include "ui/transfers/TransferTexts.h"

#include "device/ByteString.h"
#include "ui/style/PlainText.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace pylune {
namespace {

using State = TransferJob::State;

// The views' own labels; they do not follow the state's stored raw text.
constexpr std::array<std::pair<State, const char*>, 7> stateLabels{{
    {State::queued, "Waiting"},
    {State::preparing, "Preparing"},
    {State::transferring, "Transferring"},
    {State::verifying, "Verifying"},
    {State::completed, "Completed"},
    {State::failed, "Failed"},
    {State::cancelled, "Stopped"},
}};

} // namespace

QString TransferTexts::stateLabel(State state) {
    for (const auto& [candidate, label] : stateLabels)
        if (candidate == state) return QString::fromLatin1(label);
    return {};
}

QString TransferTexts::direction(bool upload) {
    return upload ? QStringLiteral("To your phone") : QStringLiteral("To your computer");
}

int TransferTexts::percent(const TransferProgress::Size& bulk) {
    if (bulk.total <= 0 || bulk.sent <= 0) return 0;
    if (bulk.sent >= bulk.total) return 100;
    // In integers: a quotient in floating point can land just under a whole percent (29 of 100
    // as 28.999…) and truncate to one less.
    if (bulk.sent <= std::numeric_limits<std::int64_t>::max() / 100)
        return static_cast<int>(bulk.sent * 100 / bulk.total);
    return static_cast<int>(static_cast<long double>(bulk.sent) * 100 / static_cast<long double>(bulk.total));
}

QString TransferTexts::megabytesPerSecond(double bytesPerSecond) {
    const double megabytes = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond / 1e6 : 0.0;
    // Not printf, which follows the user's locale (the application sets it): the sizes beside
    // this figure never do.
    return QString::number(megabytes, 'f', 1);
}

QString TransferTexts::details(const TransferProgress& progress) {
    return PlainText::fromUTF8(byteString(progress.bulkFileSize.sent)) + QStringLiteral(" of ") +
           PlainText::fromUTF8(byteString(progress.bulkFileSize.total)) + QStringLiteral(" · ") +
           megabytesPerSecond(progress.speed) + QStringLiteral(" MB/s");
}

} // namespace pylune
