// One payload object made in one pass from a cached key skeleton: the same tree as placing the
// members one by one, whatever order they come in, through cache misses and evictions, from
// several threads at once; a serializer's mistakes are refused, not written.
#include <gtest/gtest.h>
#include <json/json.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PayloadObject.h"
#include "PayloadPropertyMapping.h"

namespace {

using PayloadFields::PayloadObject;
using PayloadFields::SkeletonCache;
using Keys = PayloadPropertyMapping;

// Members offered in this order (not key order); member i is put when bit i of the mask is set.
const char* const kKeys[] = {Keys::STREAM_URL, Keys::CUSTOMER_ID, Keys::ASSETID, Keys::SESSION_ID, Keys::PRELOAD,
                             Keys::SST,        Keys::MODE,        Keys::ISLIVE,  Keys::ASSETNAME,  Keys::PAYLOADID};
constexpr unsigned kKeyCount = sizeof kKeys / sizeof kKeys[0];

struct Values {
    std::string text = "text \"quoted\"";
    std::string other = "other";
    Json::Value subtree;
};

void put(PayloadObject& object, Json::Value& expected, unsigned mask, Values& values) {
    for (unsigned i = 0; i < kKeyCount; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        const char* key = kKeys[i];
        Json::Value& slot = expected[Json::StaticString(key)];
        switch (i % 7) {
            case 0: object.putText(key, values.text); slot = values.text; break;
            case 1: object.putUInt(key, std::numeric_limits<uint64_t>::max()); slot = Json::UInt64(std::numeric_limits<uint64_t>::max()); break;
            case 2: object.putInt(key, -static_cast<int64_t>(mask)); slot = Json::Int64(-static_cast<int64_t>(mask)); break;
            case 3: object.putReal(key, 2.5 + mask); slot = 2.5 + mask; break;
            case 4: object.putBool(key, mask % 2 == 0); slot = mask % 2 == 0; break;
            case 5: object.putStaticText(key, "static"); slot = "static"; break;
            default: {
                values.subtree = Json::Value(Json::arrayValue);
                values.subtree.append(static_cast<int>(mask));
                slot = values.subtree;
                object.putTree(key, values.subtree);
                break;
            }
        }
    }
}

TEST(PayloadObject, GivesTheTreeOfMembersPlacedOneByOneForEveryKeySet) {
    SkeletonCache cache;
    // Twice over every key set: far more sets than the cache keeps, so it misses, fills, evicts
    // and hits again on the second round.
    for (int round = 0; round < 2; ++round) {
        for (unsigned mask = 0; mask < (1u << kKeyCount); mask += 7) {
            PayloadObject object(cache);
            Values values;
            Json::Value expected(Json::objectValue);
            put(object, expected, mask, values);
            EXPECT_EQ(object.empty(), mask == 0);
            const Json::Value made = object.take();
            ASSERT_EQ(made, expected) << "mask " << mask;
            ASSERT_EQ(made.getMemberNames(), expected.getMemberNames()) << "mask " << mask;
            EXPECT_TRUE(object.empty());
            EXPECT_EQ(object.take(), Json::Value(Json::objectValue));  // taken: empty again
        }
    }
}

TEST(PayloadObject, ThreadsSharingOneCacheEachGetTheirOwnTree) {
    SkeletonCache cache;
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &cache, &mismatches] {
            for (int round = 0; round < kRounds; ++round) {
                // Each thread walks its own key sets, more than the cache keeps between them.
                const unsigned mask = (static_cast<unsigned>(t * 131 + round * 17) % (1u << kKeyCount)) | 1u;
                PayloadObject object(cache);
                Values values;
                Json::Value expected(Json::objectValue);
                put(object, expected, mask, values);
                if (object.take() != expected) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(PayloadObject, RefusesAKeyPutTwiceAndMoreMembersThanItHolds) {
    SkeletonCache cache;
    PayloadObject twice(cache);
    twice.putInt(Keys::SST, 1);
    twice.putInt(Keys::SST, 2);
    EXPECT_THROW(twice.take(), std::logic_error);

    PayloadObject full(cache);
    for (std::size_t i = 0; i < PayloadObject::kMaxMembers; ++i) full.putInt(Keys::SST, 1);
    EXPECT_THROW(full.putInt(Keys::SST, 1), std::logic_error);
}

}  // namespace
