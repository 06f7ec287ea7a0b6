/*
 * Turns a captured exception into a table-friendly Outcome, and compares and prints Outcomes.
 */
#include "harness/Outcome.h"

#include "error/MTPError.h"
#include "task/Cancellation.h"
#include "wire/JSONError.h"

#include <system_error>

namespace pylune::testing {

Outcome Outcome::of(const std::exception_ptr& error) {
    try {
        // Handlers are tried in order, so the project's error types come before std::system_error
        // and the catch-all std::exception. An exception that does not derive from std::exception
        // is not caught here and leaves of().
        std::rethrow_exception(error);
    } catch (const MTPError& e) {
        return {"MTPError", e.code(), e.detail()};
    } catch (const JSONError& e) {
        return {"JSONError", "", e.what()};
    } catch (const CancellationError& e) {
        return {"CancellationError", "", e.what()};
    } catch (const std::system_error& e) {
        return {"system_error", std::to_string(e.code().value()), e.what()};
    } catch (const std::exception& e) {
        return {"other", "", e.what()};
    }
}

bool Outcome::matches(const Outcome& actual) const {
    // Kind must always be equal, while an empty code or detail accepts anything:
    // {"MTPError","",""} matches every MTPError.
    return kind == actual.kind && (code.empty() || code == actual.code) &&
           (detail.empty() || detail == actual.detail);
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << outcome.kind << " [" << outcome.code << "] " << outcome.detail;
}

} // namespace pylune::testing
