#include "bridge/ListingLine.h"

#include <string>
#include <vector>

namespace pylune {
namespace {

using Json = json::Json;
using Event = Json::parse_event_t;

// Follows the parser through the line and takes the elements of "result" → "data" out of the
// tree as they end. The parser calls with the number of containers open: the line's object is
// opened at 0, its members are met at 1, the result's at 2 and the data's elements at 3.
class ListingTaker {
public:
    bool operator()(int depth, Event event, Json& parsed) {
        switch (event) {
        case Event::key:
            open_.back().key = parsed.get<std::string>();
            // A repeated key replaces what came before it, in the tree as here.
            if ((depth == 1 && open_.back().key == "result") ||
                (depth == 2 && atResult() && open_.back().key == "data"))
                reset();
            return true;
        case Event::object_start:
        case Event::array_start: {
            const bool listing =
                event == Event::array_start && depth == 2 && atResult() && open_[1].key == "data";
            open_.push_back({event == Event::object_start, {}});
            if (listing) {
                reset();
                taking_ = true;
            }
            return true;
        }
        case Event::object_end:
        case Event::array_end:
            open_.pop_back();
            if (taking_ && depth == 3) return take(parsed);
            if (taking_ && depth == 2) {
                taking_ = false;
                taken_ = true;
            }
            return true;
        case Event::value:
            if (taking_ && depth == 3) return take(parsed);
            return true;
        }
        return true;
    }

    // The listing, when the line's final result had an array as its data.
    void finish(ListingLine& line) {
        if (!taken_) return;
        if (error_)
            line.listingError = error_;
        else
            line.listing = std::move(builder_).finish();
    }
    bool taken() const { return taken_; }

private:
    struct Open {
        bool object;
        std::string key;
    };

    // Inside the line's "result" object.
    bool atResult() const {
        return open_.size() == 2 && open_[0].object && open_[0].key == "result" && open_[1].object;
    }

    void reset() {
        builder_ = {};
        error_ = nullptr;
        taking_ = taken_ = false;
        count_ = 0;
    }

    // One element, read as the tree reader reads it, and then left out of the tree.
    bool take(const Json& element) {
        const std::size_t index = count_++;
        if (error_) return false;
        try {
            builder_.add(json::read<RemoteFile>(element, json::pathOf("", index)));
        } catch (...) {
            error_ = std::current_exception();
        }
        return false;
    }

    std::vector<Open> open_;
    RemoteListing::Builder builder_;
    std::exception_ptr error_;
    bool taking_ = false;
    bool taken_ = false;
    std::size_t count_ = 0;
};

} // namespace

ListingLine decodeListingLine(std::string_view line) {
    ListingTaker taker;
    Json tree = json::parse(
        line, [&taker](int depth, Event event, Json& parsed) { return taker(depth, event, parsed); });
    ListingLine read;
    // What is left of the data is the empty array its elements were taken from.
    if (taker.taken())
        if (Json* result = json::member(tree, "result")) result->erase("data");
    read.event = json::take<BridgeEvent>(std::move(tree));
    taker.finish(read);
    return read;
}

} // namespace pylune
