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

bool isSubtree(const Json::Value& value) { return value.isObject() || value.isArray(); }

// The one walk of an instance's map, when the instance is made.
MemberSlots slotsOf(Json::Value& object) {
    MemberSlots slots;
    slots.reserve(object.size());
    for (Json::Value& member : object) slots.push_back(&member);
    return slots;
}

}  // namespace

ObjectPool::ObjectPool(Json::Value prototype, std::size_t spares, bool keepsValues,
                       std::shared_ptr<const void> keepAlive, std::mutex* sharedLock)
    : prototype_(std::move(prototype)),
      maxSpares_(spares),
      keepsValues_(keepsValues),
      keepAlive_(std::move(keepAlive)),
      lock_(sharedLock != nullptr ? *sharedLock : ownLock_) {
    spares_.reserve(maxSpares_);
}

bool ObjectPool::takeSpareLocked(Json::Value& out, MemberSlots& slots) noexcept {
    if (spares_.empty()) return false;
    Spare& spare = spares_.back();
    out.swapPayload(spare.object);
    slots.swap(spare.slots);
    spares_.pop_back();  // a null value and an empty list: nothing is freed under the lock
    return true;
}

Json::Value ObjectPool::lease() {
    Json::Value instance;
    MemberSlots unused;  // this pool's instances are leased whole, never filled through slots
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (takeSpareLocked(instance, unused)) return instance;
    }
    return Json::Value(prototype_);  // copied outside the lock: jsoncpp allocates
}

void ObjectPool::giveBack(Json::Value& holder, bool holdsSubtrees, MemberSlots& slots) noexcept {
    if (holdsSubtrees && !keepsValues_) {
        for (Json::Value* value : slots) {
            if (!isSubtree(*value)) continue;
            Json::Value null;
            value->swapPayload(null);  // an array freed here holds only nulls now
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (spares_.size() < maxSpares_) {
            // A null value made within the reserved room takes the instance's payload: a move
            // into the list would also move the comments and offsets, and leave a value to free.
            spares_.emplace_back();
            Spare& spare = spares_.back();
            spare.object.swapPayload(holder);
            spare.slots.swap(slots);
            return;
        }
    }
    Json::Value dropped;  // freed after the lock is released: no room is left
    dropped.swapPayload(holder);
}

void PayloadLeases::note(std::shared_ptr<const void> owner, ObjectPool& pool, const Json::Value& instance,
                         bool holdsSubtrees, MemberSlots slots) {
    Lease& lease = leases_[count_++];
    lease.owner = std::move(owner);
    lease.pool = &pool;
    // In a map node: stays put when the object is moved.
    lease.firstMember = slots.empty() ? &*instance.begin() : slots.front();
    lease.members = slots.empty() ? instance.size() : static_cast<Json::ArrayIndex>(slots.size());
    lease.holdsSubtrees = holdsSubtrees;
    lease.slots = std::move(slots);
}

PayloadLeases::Lease* PayloadLeases::leaseOf(const Json::Value& object) noexcept {
    // No noted object is freed before it is given back, so no other object can have a node at a
    // noted address; the size is checked all the same.
    const Json::Value* first = &*object.begin();
    for (std::size_t i = 0; i < count_; ++i) {
        Lease& lease = leases_[i];
        if (lease.firstMember == first && lease.pool) return object.size() == lease.members ? &lease : nullptr;
    }
    return nullptr;
}

void PayloadLeases::giveBackWithin(Json::Value& value) noexcept {
    if (value.isArray()) {
        for (Json::Value& element : value) giveBackWithin(element);
        return;
    }
    if (!value.isObject() || value.empty()) return;
    Lease* lease = leaseOf(value);
    if (lease == nullptr) {
        for (Json::Value& member : value) {
            if (isSubtree(member)) giveBackWithin(member);
        }
        return;
    }
    if (lease->holdsSubtrees) {
        for (Json::Value* member : lease->slots) {
            if (isSubtree(*member)) giveBackWithin(*member);
        }
    }
    ObjectPool* pool = lease->pool;
    lease->pool = nullptr;  // given back once only; the owner stays until the leases go
    pool->giveBack(value, lease->holdsSubtrees, lease->slots);
}

void PayloadLeases::giveBack(Json::Value& tree) noexcept {
    if (count_ != 0) giveBackWithin(tree);
}

SkeletonCache::Skeleton::Skeleton(const char* const* keyList, std::size_t count, std::mutex& cacheLock)
    : keys(keyList, keyList + count) {
    Json::Value tree(Json::objectValue);
    for (std::size_t i = 0; i < count; ++i) tree[Json::StaticString(keyList[i])];
    if (tree.size() != count) throw std::logic_error("payload object key put twice");
    // jsoncpp keeps the key texts it was given, so each member in key order is told by address.
    for (auto it = tree.begin(), end = tree.end(); it != end; ++it) {
        const char* nameEnd = nullptr;
        const char* name = it.memberName(&nameEnd);
        const auto added = std::find(keyList, keyList + count, name);
        addedIndex.push_back(static_cast<uint8_t>(added - keyList));
    }
    objects = std::make_unique<ObjectPool>(std::move(tree), kSparesPerSkeleton, /*keepsValues=*/false,
                                           /*keepAlive=*/nullptr, &cacheLock);
}

std::shared_ptr<const SkeletonCache::Skeleton> SkeletonCache::findLocked(const char* const* keys, std::size_t count) {
    for (Slot& slot : slots_) {
        if (slot.skeleton && sameKeys(*slot.skeleton, keys, count)) {
            slot.lastUse = ++uses_;
            return slot.skeleton;
        }
    }
    return nullptr;
}

SkeletonCache::Found SkeletonCache::find(const char* const* keys, std::size_t count, Json::Value* spare,
                                         MemberSlots* slots) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (auto found = findLocked(keys, count)) {
            const bool spared = spare != nullptr && slots != nullptr && found->objects->takeSpareLocked(*spare, *slots);
            return Found{std::move(found), spared};
        }
    }
    // Made outside the lock: jsoncpp allocates, and another thread may be making the same one.
    std::shared_ptr<const Skeleton> made = std::make_shared<const Skeleton>(keys, count, lock_);
    std::lock_guard<std::mutex> guard(lock_);
    if (auto found = findLocked(keys, count)) return Found{std::move(found), false};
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
    return Found{std::move(made), false};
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
    const bool leased = leases_ != nullptr && !leases_->full();
    Json::Value object;
    MemberSlots slots;
    // One lock finds the skeleton and, for a lease, a spare instance of it with its slots.
    SkeletonCache::Found found = cache_.find(keys_, count_, leased ? &object : nullptr, leased ? &slots : nullptr);
    const SkeletonCache::Skeleton& skeleton = *found.skeleton;
    if (!found.spared) object = Json::Value(skeleton.objects->prototype());
    // A new instance (or a spare that was once leased whole) has its slots noted here, once.
    if (slots.size() != count_) slots = slotsOf(object);
    bool holdsSubtrees = false;
    // The skeleton has exactly the members put, in key order as the slots are.
    for (std::size_t index = 0; index < count_; ++index) {
        Member& member = members_[skeleton.addedIndex[index]];
        holdsSubtrees |= member.kind == Kind::Tree;
        moveValue(member, *slots[index]);
    }
    // The lease keeps the skeleton (and its pool) alive, even past an eviction, until given back.
    if (leased) leases_->note(std::move(found.skeleton), *skeleton.objects, object, holdsSubtrees, std::move(slots));
    count_ = 0;
    return object;
}

}  // namespace PayloadFields
