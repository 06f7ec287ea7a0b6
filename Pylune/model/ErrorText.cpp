/*
 * Turns a caught failure into text for the user, into an MTPError for the connection screen, or
 * into a yes or no on whether it was a stop; each function rethrows the exception_ptr and picks by
 * type, most specific first.
 */
#include "model/ErrorText.h"

#include "task/Cancellation.h"

#include <filesystem>

namespace pylune {
namespace {

// The library's own text ("filesystem error: cannot …") is not for people; say it the way the
// rest of the system reports a local failure.
std::string describeFileSystemError(const std::filesystem::filesystem_error& error) {
    // Without a path, only the system's reason is shown.
    std::string reason = error.code().message();
    if (error.path1().empty()) return reason;
    return "Couldn’t access “" + error.path1().string() + "”: " + reason;
}

} // namespace

ErrorText describe(std::exception_ptr error) {
    try {
        // filesystem_error is caught before std::exception because it derives from it; in the
        // other order the generic what() text would win.
        std::rethrow_exception(error);
    } catch (const MTPError& failure) {
        return {failure.errorDescription(), failure.recoverySuggestion(), failure.detail()};
    } catch (const std::filesystem::filesystem_error& failure) {
        return {describeFileSystemError(failure), std::nullopt, std::nullopt};
    } catch (const std::exception& failure) {
        return {failure.what(), std::nullopt, std::nullopt};
    } catch (...) {
        return {"An unknown error occurred.", std::nullopt, std::nullopt};
    }
}

MTPError asMTPError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const MTPError& failure) {
        return failure;
    } catch (...) {
        // Any other failure becomes a General error carrying the title describe gives it.
        return MTPError(code::General, describe(std::current_exception()).title);
    }
}

bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const MTPError& failure) {
        return failure.code() == code::Cancelled;
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace pylune
