#include "PayloadTagObject.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "PayloadFields.h"

namespace PayloadFields {

namespace {

using TagMap = CustomTags::Map;

bool holdsNul(const std::string& text) { return std::memchr(text.data(), '\0', text.size()) != nullptr; }

Json::Value makeTagObject(const TagMap& tags) {
    Json::Value object(Json::objectValue);
    for (const auto& tag : tags) {
        Json::Value& slot = holdsNul(tag.first) ? object[tag.first] : object[Json::StaticString(tag.first.c_str())];
        slot = recordText(tag.second);  // empty values too
    }
    return object;
}

class TagObjectCache {
public:
    std::shared_ptr<ObjectPool> poolFor(const std::shared_ptr<const TagMap>& tags) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (auto found = findLocked(tags)) return found;
        }
        // Made outside the lock: jsoncpp allocates, and another thread may be making the same one.
        auto made = std::make_shared<ObjectPool>(makeTagObject(*tags), kTagObjectSpares, /*keepsValues=*/true, tags);
        std::lock_guard<std::mutex> guard(lock_);
        if (auto found = findLocked(tags)) return found;
        Slot* leastRecent = &slots_[0];
        for (Slot& slot : slots_) {
            if (!slot.pool) {
                leastRecent = &slot;
                break;
            }
            if (slot.lastUse < leastRecent->lastUse) leastRecent = &slot;
        }
        leastRecent->tags = tags;
        leastRecent->pool = made;  // the evicted pool lives on in the leases that still hold it
        leastRecent->lastUse = ++uses_;
        return made;
    }

private:
    struct Slot {
        std::shared_ptr<const TagMap> tags;  // held, so no other map can appear at its address
        std::shared_ptr<ObjectPool> pool;
        uint64_t lastUse = 0;
    };

    std::shared_ptr<ObjectPool> findLocked(const std::shared_ptr<const TagMap>& tags) {
        for (Slot& slot : slots_) {
            if (slot.pool && slot.tags == tags) {
                slot.lastUse = ++uses_;
                return slot.pool;
            }
        }
        return nullptr;
    }

    std::mutex lock_;
    std::array<Slot, kTagMaps> slots_;  // guarded by lock_
    uint64_t uses_ = 0;                 // guarded by lock_
};

// Process-wide and never released: a detached timer thread may still write a payload while the
// process ends.
TagObjectCache& tagObjects() {
    static TagObjectCache* const cache = new TagObjectCache;
    return *cache;
}

}  // namespace

Json::Value customTagsObject(const CustomTags& tags, PayloadLeases& leases) {
    if (tags.empty()) return Json::Value();
    std::shared_ptr<ObjectPool> pool = tagObjects().poolFor(tags.tagMap());
    if (leases.full()) return Json::Value(pool->prototype());
    Json::Value object = pool->lease();
    ObjectPool& objects = *pool;
    leases.note(std::move(pool), objects, object, /*holdsSubtrees=*/false);
    return object;
}

}  // namespace PayloadFields
