#pragma once

#include <cstdint>

namespace pylune::response {

// The MTP response codes the engine tells apart, by their standard names.
inline constexpr std::uint16_t ok = 0x2001;
inline constexpr std::uint16_t sessionNotOpen = 0x2003;
inline constexpr std::uint16_t invalidTransactionID = 0x2004;
inline constexpr std::uint16_t operationNotSupported = 0x2005;
inline constexpr std::uint16_t invalidStorageID = 0x2008;
inline constexpr std::uint16_t invalidObjectHandle = 0x2009;
inline constexpr std::uint16_t storeFull = 0x200C;
inline constexpr std::uint16_t accessDenied = 0x200F;
inline constexpr std::uint16_t storeNotAvailable = 0x2013;
inline constexpr std::uint16_t deviceBusy = 0x2019;
inline constexpr std::uint16_t sessionAlreadyOpen = 0x201E;

} // namespace pylune::response
