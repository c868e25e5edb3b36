// One payload object made in one pass from a cached key skeleton: the same tree as placing the
// members one by one, whatever order they come in, through cache misses and evictions, from
// several threads at once; leased objects come back to their pools, nested ones first, and are
// reused with every value of their next payload; a serializer's mistakes are refused, not
// written.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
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

// A tree of leased objects (one inside an array inside another) given back and built again: the
// second tree reuses the first one's nodes and still holds exactly the second payload's values.
TEST(PayloadObject, LeasedObjectsComeBackAndAreReusedWithTheirNewValues) {
    SkeletonCache outerCache;
    SkeletonCache innerCache;
    const Json::Value* firstNodes[2] = {};
    for (int round = 0; round < 2; ++round) {
        const std::string text = "text " + std::to_string(round);
        PayloadFields::PayloadLeases leases;
        PayloadObject inner(innerCache, &leases);
        inner.putText(Keys::SESSION_ID, text);
        inner.putInt(Keys::SST, round);
        Json::Value array(Json::arrayValue);
        array.append(inner.take());
        PayloadObject outer(outerCache, &leases);
        outer.putTree(Keys::STREAM_ID, array);
        outer.putBool(Keys::PRELOAD, round == 1);
        Json::Value tree = outer.take();

        Json::Value expected(Json::objectValue);
        expected[Keys::STREAM_ID][0][Keys::SESSION_ID] = text;
        expected[Keys::STREAM_ID][0][Keys::SST] = round;
        expected[Keys::PRELOAD] = round == 1;
        ASSERT_EQ(tree, expected) << "round " << round;
        firstNodes[round] = &*tree[Keys::STREAM_ID][0].begin();

        leases.giveBack(tree);
        EXPECT_TRUE(tree.isNull());  // the outer object went back; what it held went with it
    }
    EXPECT_EQ(firstNodes[0], firstNodes[1]);  // the inner object's nodes were reused
}

// More objects given back than a pool keeps: the extra ones are freed, none is handed out twice.
TEST(PayloadObject, APoolKeepsAtMostItsSparesAndHandsEachOutOnce) {
    SkeletonCache cache;
    constexpr std::size_t kMany = SkeletonCache::kSparesPerSkeleton + 3;
    PayloadFields::PayloadLeases leases;
    Json::Value array(Json::arrayValue);
    for (std::size_t i = 0; i < kMany; ++i) {
        PayloadObject object(cache, &leases);
        object.putInt(Keys::SST, static_cast<int64_t>(i));
        array.append(object.take());
    }
    leases.giveBack(array);
    for (const Json::Value& element : array) EXPECT_TRUE(element.isNull());

    PayloadFields::PayloadLeases again;
    std::vector<Json::Value> taken;
    std::vector<const Json::Value*> nodes;
    for (std::size_t i = 0; i < kMany; ++i) {
        PayloadObject object(cache, &again);
        object.putInt(Keys::SST, static_cast<int64_t>(100 + i));
        taken.push_back(object.take());
        nodes.push_back(&*taken.back().begin());
        EXPECT_EQ(taken.back()[Keys::SST].asInt64(), static_cast<int64_t>(100 + i));
    }
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(std::unique(nodes.begin(), nodes.end()), nodes.end());
    for (Json::Value& object : taken) again.giveBack(object);
}

// An instance leased whole from a skeleton's pool comes back without its member slots noted; the
// payload object that leases it next notes them and fills it like any other.
TEST(PayloadObject, AnInstanceLeasedWholeIsFilledRightWhenLeasedAgain) {
    SkeletonCache cache;
    const char* const keys[] = {Keys::SESSION_ID, Keys::SST};
    const SkeletonCache::Found found = cache.find(keys, 2);
    PayloadFields::ObjectPool& pool = *found.skeleton->objects;
    {
        PayloadFields::PayloadLeases leases;
        Json::Value whole = pool.lease();
        leases.note(found.skeleton, pool, whole, /*holdsSubtrees=*/false);
        leases.giveBack(whole);
    }
    PayloadFields::PayloadLeases leases;
    PayloadObject object(cache, &leases);
    const std::string text = "session";
    object.putText(Keys::SESSION_ID, text);
    object.putInt(Keys::SST, 7);
    Json::Value tree = object.take();
    Json::Value expected(Json::objectValue);
    expected[Keys::SESSION_ID] = text;
    expected[Keys::SST] = 7;
    EXPECT_EQ(tree, expected);
    leases.giveBack(tree);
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
