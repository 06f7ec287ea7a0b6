/*
 * Converts the fixed 12-byte MTP container header between bytes and fields through MTPReader and
 * MTPWriter: length, type, code and transaction ID, each little-endian.
 */
#include "codec/ContainerHeader.h"

#include "codec/MTPReader.h"
#include "codec/MTPWriter.h"

#include <algorithm>

namespace pylune {

ContainerHeader ContainerHeader::read(ByteView container) {
    MTPReader reader(container);
    ContainerHeader header;
    header.length = reader.integer<std::uint32_t>();
    header.type = reader.integer<std::uint16_t>();
    header.code = reader.integer<std::uint16_t>();
    header.transactionID = reader.integer<std::uint32_t>();
    // A length below 12, or a type outside 1 to 4, fails as a Protocol error; a buffer too short
    // has already failed in the reader.
    if (header.length < size || header.type < command || header.type > event)
        throw MTPError(code::Protocol, "Invalid MTP container header.");
    return header;
}

std::array<std::uint8_t, ContainerHeader::size> ContainerHeader::encoded() const {
    MTPWriter writer;
    writer.integer(length);
    writer.integer(type);
    writer.integer(code);
    writer.integer(transactionID);
    std::array<std::uint8_t, size> out{};
    std::copy(writer.data().begin(), writer.data().end(), out.begin());
    return out;
}

} // namespace pylune
