/*
 * Turns a Reply into the bulk IN transfers a phone sends: an optional data container, cut into
 * transfers after a lone header and at a planned split point, then a response container. Each
 * planned fault of the transaction bends one part of this: empty transfers ahead of the reply,
 * changed header fields, padded, trimmed or overlong payloads, an unstated length, or altered
 * response parameters and length. The header faults in shape touch only the first container, or
 * the response when WrongID names it, so a reply without data has its response as its first
 * container.
 */
#include "Reply.h"

#include "codec/ContainerHeader.h"
#include "codec/MTPWriter.h"

#include <algorithm>

namespace pylune::phone {
namespace {

using Kind = FaultPlan::Kind;

constexpr std::uint64_t headerSize = ContainerHeader::size;

// Applies the header faults that act on the first container of the reply or, with
// `response`, on its response.
void shape(ContainerHeader& header, const FaultPlan::Active& faults, bool first, bool response) {
    // WrongID raises the transaction id by one: on the response when its value is "response",
    // otherwise on the first container.
    if (const auto* fault = faults.find(Kind::WrongID)) {
        const bool forResponse = fault->value == "response";
        if (forResponse ? response : first) ++header.transactionID;
    }
    if (const auto* fault = faults.find(Kind::WrongType); fault && first)
        header.type = static_cast<std::uint16_t>(fault->number);
}

ByteStream dataContainer(const ByteStream& data, std::uint16_t operation, std::uint32_t id,
                         const FaultPlan::Active& faults) {
    ByteStream payload = data;
    if (const auto* fault = faults.find(Kind::Trailing)) payload.appendZeros(fault->number);
    // DataSize makes the payload exactly fault->number bytes: with 10 bytes and DataSize 4 the
    // first 4 stay, with DataSize 16 six zeros follow.
    if (const auto* fault = faults.find(Kind::DataSize)) {
        payload = payload.slice(0, std::min(payload.size(), fault->number));
        payload.appendZeros(fault->number - payload.size());
    }
    const std::uint64_t stated = payload.size() + headerSize;
    // A length too large for the field, or the Unbounded fault, states unstatedLength instead of a
    // size.
    ContainerHeader header{stated > ContainerHeader::unstatedLength || faults.has(Kind::Unbounded)
                               ? ContainerHeader::unstatedLength
                               : static_cast<std::uint32_t>(stated),
                           ContainerHeader::data, operation, id};
    if (const auto* fault = faults.find(Kind::WrongCode))
        header.code = static_cast<std::uint16_t>(fault->number);
    shape(header, faults, true, false);
    // ShortData and ExcessData act after the length is fixed, so the header claims that many bytes
    // more, or fewer, than follow.
    if (const auto* fault = faults.find(Kind::ShortData))
        payload = payload.slice(0, payload.size() - std::min(payload.size(), fault->number));
    if (const auto* fault = faults.find(Kind::ExcessData)) payload.appendZeros(fault->number);

    ByteStream container(header.encoded());
    container.append(payload);
    return container;
}

} // namespace

std::vector<OutgoingTransfer> Reply::transfers(std::uint16_t operation, std::uint32_t id,
                                               const FaultPlan::Active& faults, bool separateHeader) const {
    std::vector<OutgoingTransfer> out;
    if (const auto* fault = faults.find(Kind::EmptyPackets))
        out.push_back(OutgoingTransfer::empty(fault->number, id));

    if (data) {
        const auto container = dataContainer(*data, operation, id, faults);
        // Where the container's transfers end: after a header sent alone, and where split.
        std::vector<std::uint64_t> cuts;
        if (separateHeader) cuts.push_back(headerSize);
        if (const auto* fault = faults.find(Kind::Split)) cuts.push_back(fault->number);
        // Sorted cuts run in order, and one at or before the previous cut, or at or past the end,
        // is skipped, so a split at the header's end adds no transfer.
        std::sort(cuts.begin(), cuts.end());
        std::uint64_t from = 0;
        for (const auto cut : cuts)
            if (cut > from && cut < container.size()) {
                out.emplace_back(container.slice(from, cut - from), id);
                from = cut;
            }
        out.emplace_back(container.slice(from, container.size() - from), id, !faults.has(Kind::NoZeroPacket));
    }

    const auto& responseParameters = [&]() -> const std::vector<std::uint32_t>& {
        const auto* fault = faults.find(Kind::ResponseParams);
        // Planned parameters replace the real ones only on an OK response.
        return fault && code == 0x2001 ? fault->list : parameters;
    }();
    ContainerHeader header{static_cast<std::uint32_t>(headerSize + 4 * responseParameters.size()),
                           ContainerHeader::response, code, id};
    shape(header, faults, !data, true);
    MTPWriter response;
    for (const auto byte : header.encoded())
        response.integer(byte);
    for (const auto parameter : responseParameters)
        response.integer(parameter);
    Bytes bytes = response.data();
    // ResponseLength cuts or stretches the response to list[0] bytes and writes list[1], or else
    // list[0], little-endian into its first four bytes: {12, 100} gives 12 bytes whose length
    // field says 100.
    if (const auto* fault = faults.find(Kind::ResponseLength); fault && !fault->list.empty()) {
        bytes.resize(fault->list[0]);
        const std::uint32_t stated = fault->list.size() > 1 ? fault->list[1] : fault->list[0];
        for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4); ++i)
            bytes[i] = static_cast<std::uint8_t>(stated >> (8 * i));
    }
    out.emplace_back(ByteStream(bytes), id);
    return out;
}

} // namespace pylune::phone
