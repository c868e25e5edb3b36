#include "PayloadObject.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "PayloadFields.h"

namespace PayloadFields {

namespace {

bool sameKeys(const SkeletonCache::Skeleton& skeleton, const char* const* keys, std::size_t count) {
    return skeleton.keys.size() == count && std::equal(keys, keys + count, skeleton.keys.begin());
}

std::shared_ptr<const SkeletonCache::Skeleton> makeSkeleton(const char* const* keys, std::size_t count) {
    auto skeleton = std::make_shared<SkeletonCache::Skeleton>();
    skeleton->keys.assign(keys, keys + count);
    skeleton->tree = Json::Value(Json::objectValue);
    for (std::size_t i = 0; i < count; ++i) skeleton->tree[Json::StaticString(keys[i])];
    if (skeleton->tree.size() != count) throw std::logic_error("payload object key put twice");
    // jsoncpp keeps the key texts it was given, so each member in key order is told by address.
    for (auto it = skeleton->tree.begin(), end = skeleton->tree.end(); it != end; ++it) {
        const char* nameEnd = nullptr;
        const char* name = it.memberName(&nameEnd);
        const auto added = std::find(keys, keys + count, name);
        skeleton->addedIndex.push_back(static_cast<uint8_t>(added - keys));
    }
    return skeleton;
}

}  // namespace

std::shared_ptr<const SkeletonCache::Skeleton> SkeletonCache::findLocked(const char* const* keys, std::size_t count) {
    for (Slot& slot : slots_) {
        if (slot.skeleton && sameKeys(*slot.skeleton, keys, count)) {
            slot.lastUse = ++uses_;
            return slot.skeleton;
        }
    }
    return nullptr;
}

std::shared_ptr<const SkeletonCache::Skeleton> SkeletonCache::find(const char* const* keys, std::size_t count) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (auto found = findLocked(keys, count)) return found;
    }
    // Made outside the lock: jsoncpp allocates, and another thread may be making the same one.
    std::shared_ptr<const Skeleton> made = makeSkeleton(keys, count);
    std::lock_guard<std::mutex> guard(lock_);
    if (auto found = findLocked(keys, count)) return found;
    Slot* leastRecent = &slots_[0];
    for (Slot& slot : slots_) {
        if (!slot.skeleton) {
            leastRecent = &slot;
            break;
        }
        if (slot.lastUse < leastRecent->lastUse) leastRecent = &slot;
    }
    leastRecent->skeleton = made;
    leastRecent->lastUse = ++uses_;
    return made;
}

PayloadObject::Member& PayloadObject::add(const char* key, Kind kind) {
    if (count_ == kMaxMembers) throw std::logic_error("payload object has too many members");
    keys_[count_] = key;
    Member& member = members_[count_++];
    member.kind = kind;
    return member;
}

// Each value is made and swapped into its null slot: jsoncpp has no cheaper way to set a
// member's value in place (an assignment also moves comments and offsets).
void PayloadObject::moveValue(Member& member, Json::Value& slot) {
    switch (member.kind) {
        case Kind::Text: {
            Json::Value value = recordText(*member.text);
            slot.swapPayload(value);
            return;
        }
        case Kind::StaticText: {
            Json::Value value{Json::StaticString(member.staticText)};
            slot.swapPayload(value);
            return;
        }
        case Kind::Int: {
            Json::Value value(Json::Int64(member.integer));
            slot.swapPayload(value);
            return;
        }
        case Kind::UInt: {
            Json::Value value(Json::UInt64(member.unsignedInteger));
            slot.swapPayload(value);
            return;
        }
        case Kind::Real: {
            Json::Value value(member.real);
            slot.swapPayload(value);
            return;
        }
        case Kind::Bool: {
            Json::Value value(member.boolean);
            slot.swapPayload(value);
            return;
        }
        case Kind::Tree: slot.swapPayload(*member.tree); return;
    }
}

Json::Value PayloadObject::take() {
    return count_ == 0 ? Json::Value(Json::objectValue) : takeFromSkeleton();
}

Json::Value PayloadObject::takeFromSkeleton() {
    const std::shared_ptr<const SkeletonCache::Skeleton> skeleton = cache_.find(keys_, count_);
    Json::Value object(skeleton->tree);
    std::size_t index = 0;
    for (auto it = object.begin(), end = object.end(); it != end; ++it, ++index) {
        moveValue(members_[skeleton->addedIndex[index]], *it);
    }
    count_ = 0;
    return object;
}

}  // namespace PayloadFields
