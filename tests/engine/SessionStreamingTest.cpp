/*
 * Moves a 5 GB object between an MTPSession and a virtual phone over 1024-byte packets, once in
 * each direction. Each test checks the byte count and that the content follows a pattern keyed by
 * position. It also checks that no piece handed to the callback exceeds MTPSession::pieceSize,
 * that the phone's peak bytes in transit stay under 64 KiB, and that the phone recorded no host
 * errors.
 */
#include "ContentPattern.h"
#include "PhoneTransport.h"
#include "VirtualPhone.h"
#include "codec/MTPReader.h"
#include "codec/ObjectDataset.h"
#include "session/MTPSession.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using phone::ContentPattern;
using phone::PhoneTree;

constexpr std::uint64_t fiveGB = 5'000'000'000;

// A 5 GB object crosses the session in both directions in pieces: the sink and the source
// never see more than one piece at a time, and the phone never holds the object whole either.
class Streaming : public ::testing::Test {
protected:
    Streaming() {
        auto settings = phone::PhoneSettings();
        settings.inputPacketSize = settings.outputPacketSize = 1024;
        phone_.emplace(settings);
        // Both storage figures exceed the 5 GB object, so its size alone does not get the upload
        // refused.
        storage_ = phone_->tree().addStorage("Internal", 64'000'000'000, 32'000'000'000);
        session_.emplace(std::make_unique<phone::PhoneTransport>(*phone_));
        session_->open();
    }

    std::optional<phone::VirtualPhone> phone_;
    std::uint32_t storage_ = 0;
    std::optional<MTPSession> session_;
};

TEST_F(Streaming, FiveGigabytesFromThePhone) {
    const auto handle = phone_->tree().addFile(storage_, PhoneTree::root, "movie.mkv", fiveGB);
    const ObjectDataset info(session_->get(Operation::GetObjectInfo, {handle}));
    // 5 GB does not fit the dataset's 32-bit size, which reads 0xFFFFFFFF, so the real size is
    // fetched as a 64-bit object property.
    EXPECT_EQ(info.size, 0xFFFFFFFFu);
    const auto property = session_->get(Operation::GetObjectPropValue, {handle, property::objectSize});
    MTPReader reader(property);
    const auto size = reader.integer<std::uint64_t>();
    reader.finished();
    ASSERT_EQ(size, fiveGB);

    std::uint64_t received = 0;
    std::size_t largest = 0;
    bool intact = true;
    session_->receive(Operation::GetObject, {handle}, size, [&](ByteView piece) {
        // Each piece is matched against the pattern at the running offset, so a lost, repeated or
        // reordered piece fails.
        intact = intact && ContentPattern::matches(handle, received, piece);
        received += piece.size();
        largest = std::max(largest, piece.size());
    });
    EXPECT_EQ(received, fiveGB);
    EXPECT_TRUE(intact);
    EXPECT_LE(largest, MTPSession::pieceSize);
    EXPECT_LT(phone_->peakTransitBytes(), 64u * 1024);
    EXPECT_EQ(phone_->hostErrors(), std::vector<std::string>{});
}

TEST_F(Streaming, FiveGigabytesToThePhone) {
    const auto reply = session_->send(
        Operation::SendObjectInfo, {storage_, PhoneTree::root},
        ObjectDataset::encode(storage_, PhoneTree::root, "backup.tar", false, fiveGB, Date::now()));
    // The third reply parameter is the handle the phone gave the new object, looked up below.
    ASSERT_EQ(reply.size(), 3u);

    std::uint64_t sent = 0;
    std::size_t largest = 0;
    // The callback fills the span it is given from pattern 0 at the running offset and returns how
    // many bytes it filled, here always the whole span.
    session_->send(Operation::SendObject, {}, fiveGB, [&](std::span<std::uint8_t> into) {
        ContentPattern::fill(0, sent, into);
        sent += into.size();
        largest = std::max(largest, into.size());
        return into.size();
    });
    EXPECT_EQ(sent, fiveGB);
    EXPECT_LE(largest, MTPSession::pieceSize);
    const auto* object = phone_->tree().object(reply[2]);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->size, fiveGB);
    EXPECT_TRUE(object->content.isPattern(0)) << "every byte arrived, in order";
    EXPECT_LT(phone_->peakTransitBytes(), 64u * 1024);
    EXPECT_EQ(phone_->hostErrors(), std::vector<std::string>{});
}

} // namespace
} // namespace pylune
