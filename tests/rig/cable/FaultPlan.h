#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylune::rig {

// Faults the cable injects, parsed from `KIND[@transfer=N|@byte=N][,phone=P]`:
//   stall    the endpoint halts: the transfer and every later one on it stall until cleared
//   timeout  the transfer times out at once, with the bytes moved so far; later ones on its
//            endpoint time out with nothing moved until a class request, clear-halt or reset
//   silent   (with a trigger or without: from the start) the device stops answering for good:
//            nothing moves on its bulk endpoints from then on, and no class or vendor request
//            is answered, whatever the host does, so that each transfer waits out the host's
//            own time-out, as on a phone whose MTP side has hung (the cable still answers the
//            standard requests, as a controller does)
//   pull     the cable is pulled: the device is gone for good
//   busy     (no trigger) opening the device fails as if another program held it
//   kill     the host program whose transfer it is gets SIGKILL, at that very point of the
//            transfer (the stand-in libusb raises it inside the program); the transfer goes on
//   term     the same with SIGTERM
// `@transfer=N` fires on the Nth bulk or interrupt transfer of the device (from 1, struck once
// those queued ahead of it on its endpoint have ended), `@byte=N`
// once N bulk bytes (both ways together) have moved. `phone` picks the device (default 1).
struct Fault {
    enum class Kind { Stall, Timeout, Silent, Pull, Busy, Kill, Term };
    enum class Trigger { Always, Transfer, Byte };

    Kind kind = Kind::Stall;
    Trigger trigger = Trigger::Always;
    std::uint64_t at = 0;
    unsigned phone = 1;
    bool fired = false;

    static std::optional<Fault> parse(std::string_view spec, std::string& error);
};

using FaultPlan = std::vector<Fault>;

} // namespace pylune::rig
