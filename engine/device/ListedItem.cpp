/*
 * Converts between a listed item's compact fields and the forms callers need: an optional Date is
 * kept as whole seconds plus `dated`, and a cut name as its kept UTF-16 units.
 */
#include "device/ListedItem.h"

#include "text/Unicode.h"
#include "transfer/TransferSafety.h"

namespace pylune {

ListedItem::ListedItem(std::string name_, std::int64_t size_, bool folder_, std::uint32_t handle_,
                       std::optional<Date> modified_)
    : name(std::move(name_))
    , size(size_)
    , modified(modified_ ? modified_->seconds : 0)
    , handle(handle_)
    , folder(folder_)
    , dated(modified_.has_value()) {}

std::string ListedItem::dateAdded() const {
    // Whole seconds are all the text shows.
    return dated ? internetDate(Date{modified, 0}) : std::string();
}

std::string ListedItem::listedName() const {
    return keptUnits == 0 ? name : text::utf16Prefix(name, keptUnits);
}

RemoteFile ListedItem::file(std::string_view folderPath) const {
    RemoteFile file(name, TransferSafety::child(name, folderPath), size, folder, handle, dateAdded());
    // A nonzero `keptUnits` marks the phone's listed name as only a start.
    file.nameCut = keptUnits != 0;
    return file;
}

} // namespace pylune
