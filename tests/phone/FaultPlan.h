#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylune::phone {

// The faults a virtual phone (and its transport) is told to commit, parsed from text so that
// a test, or a command line such as the USB cable's --fault option, can ask for them.
//
// Grammar: faults separated by ",", each
//     NAME [":" OPCODE] ["=" VALUE] ["@" FIRST] ["*" COUNT]
// Numbers are decimal or 0x-hexadecimal. OPCODE names the operation whose transactions the
// fault acts on; FIRST is the first of those transactions it acts on (1-based, default 1) and
// COUNT how many in a row (default: all from FIRST on). Lists inside a VALUE use "/".
//
// Transfer faults (acted on by the transport: PhoneTransport here, the cable in the rig;
// transfers are counted from 1, reads and writes alike):
//     timeout-at=N          the Nth transfer times out
//     disconnect-at=N       the Nth transfer and every later one find the device gone
// Faults of the reply to OPCODE (required):
//     response:OP=CODE      answer with CODE instead of carrying the operation out
//     response-params:OP=A/B/C  an OK response carries these parameters (empty: none)
//     response-length:OP=N[/S]  the response is cut or zero-padded to N bytes and states
//                               the length S (default N)
//     wrong-id:OP[=response]    the first container of the reply (or its response) carries
//                               the transaction id + 1
//     wrong-type:OP=TYPE    the first container of the reply has this container type
//     wrong-code:OP=CODE    the data container names this operation code
//     empty-packets:OP=N    N zero-length packets before the reply
//     no-zero-packet:OP     a data container of whole packets ends without the zero-length
//                           packet after them, its response following at once
//     split:OP=N            the data container's transfer ends after its Nth byte, and the
//                           rest follows in a new transfer
//     short-data:OP=N       the data phase ends N bytes before its stated length
//     excess-data:OP=N      N bytes beyond the data phase's stated length
//     data-size:OP=N        the data phase carries N bytes (the object changed size, or
//                           metadata too large), its stated length matching
//     unbounded:OP          the data container states no length (0xFFFFFFFF)
//     trailing:OP=N         N zero bytes after the dataset, inside the stated length
//     bad-string[:OP]=KIND  the first string of the dataset (default GetObjectInfo: the file
//                           name) is malformed: surrogate, unterminated, early-zero, truncated
// Faults of the host's data phase of OPCODE (required):
//     slow-data:OP=US       the phone takes each of its packets after the first US
//                           microseconds late, as a phone writing to a slow card does: the
//                           host's transfers move as slowly, and none of them fails
// Faults of the phone's pace (required):
//     hold:OP=PATH          the phone answers OP only once the file PATH exists, as a phone
//                           that takes long over it does: a test decides when, once it has
//                           seen what it waits for (looked for every millisecond, ten
//                           minutes at most)
// Faults of particular answers (the operation is implied):
//     serial=TEXT           GetDeviceInfo reports this serial number (with @2: a phone that
//                           changes after connecting)
//     missing-ops=OP/OP     the device neither lists nor carries out these operations
//                           (always; FIRST and COUNT do not apply)
//     handle-list=KIND      GetObjectHandles adds a bad handle: duplicate (its first again),
//                           self (the folder's own), zero, all-ones, parent (the folder's parent)
//     object-parent=H       GetObjectInfo reports ParentObject H
//     object-storage=S      GetObjectInfo reports StorageID S
//     compressed-size=N     GetObjectInfo reports ObjectCompressedSize N
//     size-low-bits         GetObjectInfo reports the low 32 bits of a size that needs more as
//                           ObjectCompressedSize, as umtp-responder does, not 0xFFFFFFFF
//     size-property=N       GetObjectPropValue of the object size (0xDC04) answers N
//     object-name=TEXT      GetObjectInfo reports this file name (a name no computer accepts,
//                           such as a/b, .. or one with control characters)
//     object-info-room=N    GetObjectInfo's dataset is written into N bytes as umtp-responder
//                           writes it into 512: a string that does not fit keeps the units
//                           that do (at least one), counted without its terminator
//     prop-missing=CODE     GetObjectPropList leaves property CODE out for the first object it
//                           lists (a child, when it lists a folder's)
//     prop-name=TEXT        GetObjectPropList reports this file name for every object it lists
//     prop-list=KIND        GetObjectPropList's list is spoilt: extra-handle (an object no
//                           folder holds is listed too), missing-handle (the first object is
//                           left out), wrong-parent or wrong-storage (the first object's
//                           ParentObject or StorageID names another), duplicate (the first
//                           object's file name comes twice, with two names), unknown-type (an
//                           element of a datatype MTP does not define follows the first
//                           object's), truncated (the list ends inside its last element);
//                           or arrays: each object has three more elements, two arrays and a
//                           128-bit integer, which any reader must read past
//     single-object-lists   GetObjectPropList describes one object at a time, as umtp-responder
//                           does: for a folder's children or the whole tree it answers
//                           Invalid ObjectHandle
//                           (GetObjectPropList is refused with response:0x9805=CODE, such as
//                           0xA808 or 0x2005, and neither listed nor answered with
//                           missing-ops=0x9805)
//     storage-access=N      GetStorageInfo reports AccessCapability N (1: read-only)
//     storage-free=N        GetStorageInfo reports N free bytes
//     no-storage            GetStorageIDs answers an empty list
// TEXT values may hold any byte as %XX (hexadecimal), and must so for "," "@" "*" and "%".
//
// Example: "response:0x1002=0x201E*1,serial=OTHER@2,timeout-at=40"
class FaultPlan {
public:
    enum class Kind {
        TimeoutAt,
        DisconnectAt,
        Response,
        ResponseParams,
        ResponseLength,
        WrongID,
        WrongType,
        WrongCode,
        EmptyPackets,
        NoZeroPacket,
        Split,
        ShortData,
        ExcessData,
        DataSize,
        Unbounded,
        Trailing,
        BadString,
        SlowData,
        Hold,
        Serial,
        MissingOps,
        HandleList,
        ObjectParent,
        ObjectStorage,
        CompressedSize,
        SizeLowBits,
        SizeProperty,
        ObjectName,
        ObjectInfoRoom,
        PropMissing,
        PropName,
        PropList,
        SingleObjectLists,
        StorageAccess,
        StorageFree,
        NoStorage,
    };

    struct Fault {
        Kind kind = Kind::Response;
        std::uint16_t operation = 0; // 0: a transfer fault
        std::string value;
        std::uint64_t number = 0;        // VALUE as a number, where it is one
        std::vector<std::uint32_t> list; // VALUE as a "/" list of numbers, where it is one
        std::uint64_t first = 1;
        std::optional<std::uint64_t> count;
        std::uint64_t seen = 0; // transactions of `operation` so far
    };

    // Throws std::invalid_argument naming the part it cannot read.
    static FaultPlan parse(std::string_view spec);

    void add(std::string_view fault);
    bool empty() const { return faults_.empty(); }

    std::optional<std::uint64_t> timeoutAt() const;
    std::optional<std::uint64_t> disconnectAt() const;
    std::vector<std::uint16_t> missingOperations() const;

    // The faults that act on one transaction, copied when it began.
    class Active {
    public:
        const Fault* find(Kind kind) const;
        bool has(Kind kind) const { return find(kind) != nullptr; }

    private:
        friend class FaultPlan;
        std::vector<Fault> faults_;
    };
    // Counts a transaction of `operation` and gives the faults that act on it.
    Active begin(std::uint16_t operation);

private:
    std::optional<std::uint64_t> transferFault(Kind kind) const;

    std::vector<Fault> faults_;
};

} // namespace pylune::phone
