/*
 * Tests FaultPlan's parser and its per-transaction counting. Faults are parsed from text, begin is
 * called in sequence, and the test checks which faults come back active and the values they carry.
 * The last test feeds in malformed items and expects each one to throw.
 */
#include "FaultPlan.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace pylune::phone {
namespace {

using Kind = FaultPlan::Kind;

TEST(FaultPlan, ReadsEveryPartOfAFault) {
    // The empty item between the two commas is skipped, not refused.
    auto plan = FaultPlan::parse("response:0x1002=0x201E*1,serial=OTHER@2,timeout-at=40,,disconnect-at=9");
    EXPECT_EQ(plan.timeoutAt(), 40u);
    EXPECT_EQ(plan.disconnectAt(), 9u);

    const auto open = plan.begin(0x1002);
    ASSERT_TRUE(open.has(Kind::Response));
    EXPECT_EQ(open.find(Kind::Response)->number, 0x201Eu);
    // The second transaction of 0x1002 is past count 1, so nothing fires.
    EXPECT_FALSE(plan.begin(0x1002).has(Kind::Response)) << "*1: once only";

    // This first begin(0x1001) counts as transaction one. Transactions two to four, in the loop
    // below, all carry the serial.
    EXPECT_FALSE(plan.begin(0x1001).has(Kind::Serial)) << "@2: from the second on";
    for (int i = 0; i < 3; ++i) {
        const auto info = plan.begin(0x1001);
        ASSERT_TRUE(info.has(Kind::Serial));
        EXPECT_EQ(info.find(Kind::Serial)->value, "OTHER");
    }
}

TEST(FaultPlan, CountsTransactionsPerOperation) {
    auto plan = FaultPlan::parse("response:0x1008=0x2009@2*2");
    std::vector<bool> fired;
    for (int i = 0; i < 5; ++i) {
        // Each begin(0x1009) leaves the 0x1008 fault's seen unchanged, so the five 0x1008 calls
        // are transactions 1 to 5, and only 2 and 3 fall in @2*2.
        plan.begin(0x1009); // other operations do not count
        fired.push_back(plan.begin(0x1008).has(Kind::Response));
    }
    EXPECT_EQ(fired, (std::vector<bool>{false, true, true, false, false}));
}

TEST(FaultPlan, Values) {
    auto plan = FaultPlan::parse("missing-ops=0x1004/0x9804,response-params:0x100C=65537/0/5,"
                                 "response-params:0x100B=,unbounded:0x1009,wrong-id:0x1008=response,"
                                 "bad-string=surrogate,handle-list=parent@3,response-length:0x1004=16/20,"
                                 "slow-data:0x100D=1000,hold:0x1008=/tmp/go%2C@3");
    EXPECT_EQ(plan.missingOperations(), (std::vector<std::uint16_t>{0x1004, 0x9804}));
    EXPECT_EQ(plan.begin(0x100C).find(Kind::ResponseParams)->list, (std::vector<std::uint32_t>{65537, 0, 5}));
    // "=" followed by nothing gives an empty parameter list, which List accepts.
    EXPECT_TRUE(plan.begin(0x100B).find(Kind::ResponseParams)->list.empty());
    EXPECT_TRUE(plan.begin(0x1009).has(Kind::Unbounded));
    EXPECT_EQ(plan.begin(0x1004).find(Kind::ResponseLength)->list, (std::vector<std::uint32_t>{16, 20}));
    EXPECT_EQ(plan.begin(0x100D).find(Kind::SlowData)->number, 1000u);
    // These two calls are transactions 1 and 2 of 0x1008, so hold@3 only appears in the third.
    // WrongID and BadString have no "@" and are already active on every transaction.
    EXPECT_FALSE(plan.begin(0x1008).has(Kind::Hold));
    EXPECT_FALSE(plan.begin(0x1008).has(Kind::Hold));
    const auto info = plan.begin(0x1008);
    // %2C is turned back into the comma that the splitter would otherwise have cut at.
    EXPECT_EQ(info.find(Kind::Hold)->value, "/tmp/go,");
    EXPECT_EQ(info.find(Kind::WrongID)->value, "response");
    EXPECT_EQ(info.find(Kind::BadString)->value, "surrogate") << "implied: GetObjectInfo";
    EXPECT_TRUE(FaultPlan::parse("").empty());
    // Text values carry any byte as %XX.
    auto names = FaultPlan::parse("object-name=..%2F..%2Fa%2cb%00,serial=%41B,no-storage,storage-free=0");
    // A lowercase escape such as %2c is accepted. %00 keeps an embedded zero byte, so the expected
    // value is built with an explicit length of 10.
    EXPECT_EQ(names.begin(0x1008).find(Kind::ObjectName)->value, std::string("../../a,b\0", 10));
    EXPECT_EQ(names.begin(0x1001).find(Kind::Serial)->value, "AB");
    EXPECT_TRUE(names.begin(0x1004).has(Kind::NoStorage));
    // Zero is a valid Number value. Only FIRST and COUNT must be positive.
    EXPECT_TRUE(names.begin(0x1005).has(Kind::StorageFree));
    // The property list's own, implied: GetObjectPropList.
    auto lists = FaultPlan::parse("prop-missing=0xDC04,prop-list=wrong-parent@2,object-info-room=512");
    const auto first = lists.begin(0x9805);
    EXPECT_EQ(first.find(Kind::PropMissing)->number, 0xDC04u);
    // prop-list@2 is not yet due on the first transaction of GetObjectPropList, while
    // prop-missing, which has no "@", is already active.
    EXPECT_FALSE(first.has(Kind::PropList));
    EXPECT_EQ(lists.begin(0x9805).find(Kind::PropList)->value, "wrong-parent");
    EXPECT_EQ(lists.begin(0x1008).find(Kind::ObjectInfoRoom)->number, 512u);
}

TEST(FaultPlan, RefusesWhatItCannotRead) {
    // Covers an unknown name, a required ":OP" that is missing, a code that is zero or wider than
    // 16 bits, a Transfer or Always fault given an operation or "@" or "*", empty Number or Choice
    // values, words that are not among the choices, a value on a None fault, "@0", a non-numeric
    // count or list entry, a negative number, and broken %XX escapes.
    for (const char* spec : {"nonsense",
                             "response=0x2009",
                             "response:0x1009",
                             "response:0x1009=busy",
                             "response:0x10000=0x2009",
                             "response:0=0x2009",
                             "timeout-at:0x1009=3",
                             "timeout-at=3@2",
                             "timeout-at=",
                             "missing-ops=0x1004*2",
                             "bad-string=weird",
                             "handle-list=",
                             "wrong-id:0x1008=sideways",
                             "unbounded:0x1008=1",
                             "response:0x1009=0x2009@0",
                             "response:0x1009=0x2009*x",
                             "missing-ops=0x1004/x",
                             "split:0x1009=-1",
                             "object-name=%4",
                             "object-name=%zz",
                             "no-storage=1",
                             "prop-list=sideways",
                             "prop-missing=name",
                             "slow-data=1000",
                             "slow-data:0x100D=soon",
                             "hold=/tmp/go",
                             "hold:0x1008"})
        EXPECT_THROW(FaultPlan::parse(spec), std::invalid_argument) << spec;
}

} // namespace
} // namespace pylune::phone
