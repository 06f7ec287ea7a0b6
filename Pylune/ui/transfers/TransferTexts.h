#pragma once

#include "model/TransferJob.h"

#include <QString>

namespace pylune {

// The words and numbers the transfer shelf and history show for a job.
struct TransferTexts {
    TransferTexts() = delete;

    // "Waiting", "Preparing", "Transferring", "Verifying", "Completed", "Failed", "Stopped".
    static QString stateLabel(TransferJob::State state);
    // "To your phone" or "To your computer".
    static QString direction(bool upload);
    // The whole percent of sent ÷ total, truncated: 0 when total ≤ 0, 100 only when all is sent.
    static int percent(const TransferProgress::Size& bulk);
    // Bytes per second as megabytes per second with one decimal: "2.5".
    static QString megabytesPerSecond(double bytesPerSecond);
    // "<sent> of <total> · <speed> MB/s".
    static QString details(const TransferProgress& progress);
};

} // namespace pylune
