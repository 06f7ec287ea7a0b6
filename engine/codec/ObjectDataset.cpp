#include "codec/ObjectDataset.h"

#include "codec/MTPDate.h"
#include "codec/MTPReader.h"
#include "codec/MTPWriter.h"
#include "transfer/TransferSafety.h"

namespace pylune {
namespace {

constexpr std::uint16_t genericFolder = 1; // AssociationType

} // namespace

ObjectDataset::ObjectDataset(ByteView bytes) {
    MTPReader reader(bytes);
    storage = reader.integer<std::uint32_t>();
    format = reader.integer<std::uint16_t>();
    reader.integer<std::uint16_t>(); // ProtectionStatus
    size = reader.integer<std::uint32_t>();
    reader.integer<std::uint16_t>(); // ThumbFormat
    for (int i = 0; i < 6; ++i)      // thumbnail size and pixel sizes, image pixel sizes and depth
        reader.integer<std::uint32_t>();
    parent = reader.integer<std::uint32_t>();
    reader.integer<std::uint16_t>(); // AssociationType
    reader.integer<std::uint32_t>(); // AssociationDesc
    reader.integer<std::uint32_t>(); // SequenceNumber
    // Some devices cut the strings of the dataset at a buffer's end, so a long name leaves the
    // strings after it cut off or missing (a date is then unknown), or is cut itself: the name
    // the device kept is the name it lists, as other hosts show it, and it goes through every
    // check.
    const auto kept = reader.keptString();
    name = kept.text;
    const auto captured = reader.cutOffString();
    const auto modifiedText = reader.cutOffString();
    const auto keywords = reader.cutOffString();
    reader.finished();
    // Past the buffer's end nothing is whole: a string whole after an unterminated name says
    // that the name is broken, not cut.
    const auto whole = [](const std::optional<std::string>& text) { return text && !text->empty(); };
    if (kept.cut && (whole(captured) || whole(modifiedText) || whole(keywords)))
        throw MTPError(code::Protocol, "Invalid MTP string terminator.");
    modified = modifiedText.value_or("");
    nameRoom = kept.units;
    TransferSafety::validateName(name);
}

Bytes ObjectDataset::encode(std::uint32_t storage, std::uint32_t parent, std::string_view name, bool folder,
                            std::uint64_t size, const Date& modified) {
    MTPWriter writer;
    writer.integer(storage);
    writer.integer(folder ? folderFormat : undefinedFormat);
    writer.integer<std::uint16_t>(0); // ProtectionStatus
    writer.integer(size >= unstatedSize ? unstatedSize : static_cast<std::uint32_t>(size));
    writer.integer<std::uint16_t>(0); // ThumbFormat
    for (int i = 0; i < 6; ++i)
        writer.integer<std::uint32_t>(0);
    writer.integer(parent);
    writer.integer(folder ? genericFolder : std::uint16_t{0});
    writer.integer<std::uint32_t>(0); // AssociationDesc
    writer.integer<std::uint32_t>(0); // SequenceNumber
    writer.string(name);
    const auto date = mtpDateText(modified);
    writer.string(date); // CaptureDate
    writer.string(date); // ModificationDate
    writer.string({});   // Keywords
    return writer.data();
}

std::string ObjectDataset::isoDate() const {
    return isoDateFromMTP(modified);
}

} // namespace pylune
