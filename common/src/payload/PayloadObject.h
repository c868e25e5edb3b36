// PayloadObject: one object of a payload tree (generic and ping payloads), built in one pass.
//
// Why: jsoncpp places every member added to an object by searching its ordered map and copying
// a default member into a new node, which was most of what building a payload cost. The
// serializers add the members of one kind of object under the same conditions every time, so
// the same sets of keys recur. A PayloadObject collects the members in the order they are added
// (key and value, nothing copied) and makes the jsoncpp object at the end from a cached
// skeleton holding exactly those keys: no key is searched or compared, and the values are moved
// in, in key order. The tree that results is the one the member-by-member way builds.
//
// Leasing: making and freeing one node per member was still the largest part of a payload's cost,
// so a payload writer may lease its objects instead (PayloadLeases): each skeleton keeps a few
// spare instances of its object (ObjectPool); a write takes one (a copy of the skeleton only when
// none is spare), fills every one of its values, writes the tree, and gives every leased object
// back. A payload written by leased objects is the same text; only the nodes are reused.
//
// SkeletonCache: the skeletons of one kind of object, shared by the whole process (the
// serializers keep one cache per kind of object). It keeps at most kSkeletonsPerKind key sets;
// the one used least recently gives way to a new one. So the memory is bounded whatever the
// records hold: with 14 kinds of object, at most 112 skeletons of at most 32 keys, each with its
// object and at most kSparesPerSkeleton spare instances (a jsoncpp member takes about 96 bytes:
// under 3.2 MB; a session's records show a few key sets per kind, some tens of kilobytes in
// all). A skeleton never changes once made and
// is shared by reference count, so it outlives an eviction while an instance is being made or is
// leased.
//
// Keys: PayloadPropertyMapping constants only. They live for the process and a key set is
// recognised by their addresses, in the order added. Values: texts refer to the record's own
// storage (recordText in PayloadFields.h), so the record must outlive the written text;
// subtrees are moved in, and the Json::Value a subtree was put from must live until take().
// A spare instance keeps no subtree of an earlier payload (those are taken out when it is given
// back); its other values are the stale ones of the payload that used it last, never read: a
// lease fills every member before the object is placed, the skeleton holding exactly the keys
// put. (A stale text may point into a record gone since; nothing dereferences it.)
//
// Member slots: an instance of a skeleton travels with the addresses of its members' values, in
// key order (MemberSlots), noted once when the instance is made. A lease fills the members
// through them and the give-back finds the subtrees through them, where walking jsoncpp's map
// (a call and a tree step per member) was a large part of the cost. The addresses stay valid as
// long as the instance lives: its members sit in map nodes that never move when the object's
// payload is swapped elsewhere, and no member is ever added to or removed from an instance.
//
// Threads: any; a PayloadObject and a PayloadLeases belong to one thread. Locks: each
// SkeletonCache's mutex, which also guards its skeletons' spare instances (one lock finds a
// skeleton and takes a spare), and each other ObjectPool's own mutex: leaf locks held only to
// find or file a skeleton or to move one spare instance in or out (never while jsoncpp copies,
// builds or frees, and nothing else is locked under them); callers may hold their own locks (the
// sender's).
// Failure: std::bad_alloc, and std::logic_error for more than kMaxMembers members or a key put
// twice (a serializer's mistake), propagate to the serializer, which contains them ("{}" and one
// "VQ Exception: " line); objects leased by a write that failed are simply freed. Giving back
// never fails.
#pragma once

#include <json/json.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace PayloadFields {

// Where an instance's member values sit, in key order (see the header).
using MemberSlots = std::vector<Json::Value*>;

// Spare instances of one object, so that a payload can reuse an object's nodes instead of making
// and freeing them. An instance is a copy of the prototype; while it is spare its values are
// stale (see the header), unless the pool keeps the prototype's values (an object whose values
// never change, such as the custom tags of one tag map, PayloadTagObject.h).
class ObjectPool {
public:
    // `spares` is how many instances the pool keeps at most; an object needed more often at once
    // is copied, as without a pool. `keepAlive` is whatever the prototype's texts refer to, held
    // as long as the pool lives. `sharedLock` guards the spares instead of a mutex of the pool's
    // own (a skeleton's pool uses its cache's, so that one lock finds the skeleton and a spare);
    // it must outlive the pool.
    ObjectPool(Json::Value prototype, std::size_t spares, bool keepsValues,
               std::shared_ptr<const void> keepAlive = nullptr, std::mutex* sharedLock = nullptr);
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // A spare instance, or a new copy of the prototype. May throw std::bad_alloc.
    Json::Value lease();
    // Moves a spare instance into `out` and its member slots into `slots` (which must be empty)
    // and returns true, or returns false when none is spare; the caller holds the pool's lock
    // (lock()).
    bool takeSpareLocked(Json::Value& out, MemberSlots& slots) noexcept;
    std::mutex& lock() const { return lock_; }
    // Takes the instance out of `holder` (which is left null), takes out and frees the objects and
    // arrays among its values when it `holdsSubtrees` (leased ones among them have been given
    // back already; `slots` are its member slots, needed then), and files it as spare with its
    // slots (`slots` is left empty), or frees it when the pool holds its most already.
    void giveBack(Json::Value& holder, bool holdsSubtrees, MemberSlots& slots) noexcept;

    const Json::Value& prototype() const { return prototype_; }
    bool keepsValues() const { return keepsValues_; }

private:
    struct Spare {
        Json::Value object;
        MemberSlots slots;  // empty for an instance whose slots were never noted (lease())
    };

    const Json::Value prototype_;
    const std::size_t maxSpares_;
    const bool keepsValues_;
    const std::shared_ptr<const void> keepAlive_;
    mutable std::mutex ownLock_;
    std::mutex& lock_;           // ownLock_ or the shared lock
    std::vector<Spare> spares_;  // guarded by lock_; capacity maxSpares_, reserved up front
};

// The objects that one payload tree leased, and their giving back once the tree is written.
// Objects beyond kMaxLeases in one tree are made as plain copies and freed with the tree.
class PayloadLeases {
public:
    static constexpr std::size_t kMaxLeases = 64;

    PayloadLeases() = default;
    PayloadLeases(const PayloadLeases&) = delete;
    PayloadLeases& operator=(const PayloadLeases&) = delete;

    bool full() const { return count_ == kMaxLeases; }
    // Notes that `instance` (filled, not yet placed) came from `pool`, which `owner` keeps alive
    // until it is given back; `holdsSubtrees` says that leased objects may sit inside it, and then
    // `slots` must be its member slots (they go back to the pool with it). Must not be called
    // when full().
    void note(std::shared_ptr<const void> owner, ObjectPool& pool, const Json::Value& instance, bool holdsSubtrees,
              MemberSlots slots = MemberSlots());
    // Gives every noted object found in `tree` back to its pool, inner objects before the objects
    // holding them; each leaves a null value in its place. `tree` itself may be one of them. A
    // noted object must not be freed before it is given back (its nodes could be reused by
    // another object): a tree that is dropped is given back first.
    void giveBack(Json::Value& tree) noexcept;

private:
    struct Lease {
        std::shared_ptr<const void> owner;         // keeps `pool` alive
        ObjectPool* pool = nullptr;                // null once given back
        const Json::Value* firstMember = nullptr;  // identifies the instance wherever it was moved
        Json::ArrayIndex members = 0;
        bool holdsSubtrees = false;
        MemberSlots slots;  // the instance's, while it is leased
    };

    Lease* leaseOf(const Json::Value& object) noexcept;
    void giveBackWithin(Json::Value& value) noexcept;

    std::array<Lease, kMaxLeases> leases_;
    std::size_t count_ = 0;
};

class SkeletonCache {
public:
    // Enough for the key sets one kind of object shows in a session, few enough to bound the
    // memory: at most this many skeletons of at most kMaxMembers members per kind of object.
    static constexpr std::size_t kSkeletonsPerKind = 8;
    // Spare instances per skeleton: a statistics record's samples and segments need one each of
    // the same few key sets in one payload, and several senders may write at the same moment.
    static constexpr std::size_t kSparesPerSkeleton = 8;

    struct Skeleton {
        // `cacheLock` guards the spare instances (the cache's own lock).
        Skeleton(const char* const* keys, std::size_t count, std::mutex& cacheLock);

        std::vector<const char*> keys;     // in the order added
        std::vector<uint8_t> addedIndex;   // for each member in key order, its index in `keys`
        // The object with these keys, every value null, and its spare instances.
        std::unique_ptr<ObjectPool> objects;
    };

    struct Found {
        std::shared_ptr<const Skeleton> skeleton;
        bool spared = false;  // a spare instance was moved into the caller's value, its slots too
    };

    SkeletonCache() = default;
    SkeletonCache(const SkeletonCache&) = delete;
    SkeletonCache& operator=(const SkeletonCache&) = delete;

    // The skeleton for these keys (in the order added), made and filed when there is none; with
    // `spare`, also one of its spare instances, moved into *spare and its member slots into
    // *slots (empty before) under the same lock.
    Found find(const char* const* keys, std::size_t count, Json::Value* spare = nullptr,
               MemberSlots* slots = nullptr);

private:
    struct Slot {
        std::shared_ptr<const Skeleton> skeleton;
        uint64_t lastUse = 0;
    };

    std::shared_ptr<const Skeleton> findLocked(const char* const* keys, std::size_t count);

    std::mutex lock_;
    std::array<Slot, kSkeletonsPerKind> slots_;  // guarded by lock_
    uint64_t uses_ = 0;                          // guarded by lock_
};

class PayloadObject {
public:
    // The largest payload object, "sd", has 28 members.
    static constexpr std::size_t kMaxMembers = 32;

    // Without `leases` every object is a new copy of its skeleton, freed with the tree; with them
    // it is leased (see the header) and must be given back through them once written.
    explicit PayloadObject(SkeletonCache& cache, PayloadLeases* leases = nullptr) : cache_(cache), leases_(leases) {}
    PayloadObject(const PayloadObject&) = delete;
    PayloadObject& operator=(const PayloadObject&) = delete;

    void putText(const char* key, const std::string& text) { add(key, Kind::Text).text = &text; }
    void putInt(const char* key, int64_t value) { add(key, Kind::Int).integer = value; }
    void putUInt(const char* key, uint64_t value) { add(key, Kind::UInt).unsignedInteger = value; }
    void putReal(const char* key, double value) { add(key, Kind::Real).real = value; }
    void putBool(const char* key, bool value) { add(key, Kind::Bool).boolean = value; }
    // Moves `subtree` in at take(); it must live until then.
    void putTree(const char* key, Json::Value& subtree) { add(key, Kind::Tree).tree = &subtree; }
    // A text of the payload's own (the payload identifier) that lives until the text is written.
    void putStaticText(const char* key, const char* text) { add(key, Kind::StaticText).staticText = text; }

    bool empty() const { return count_ == 0; }

    // The object with every member put so far ("{}" when none was); the builder is empty after.
    Json::Value take();

private:
    enum class Kind : uint8_t { Text, StaticText, Int, UInt, Real, Bool, Tree };

    struct Member {
        Kind kind;
        union {
            const std::string* text;
            const char* staticText;
            int64_t integer;
            uint64_t unsignedInteger;
            double real;
            bool boolean;
            Json::Value* tree;
        };
    };

    Member& add(const char* key, Kind kind);
    Json::Value takeFromSkeleton();
    static void moveValue(Member& member, Json::Value& slot);

    SkeletonCache& cache_;
    PayloadLeases* const leases_;
    std::size_t count_ = 0;
    const char* keys_[kMaxMembers];  // [0, count_) in the order added
    Member members_[kMaxMembers];
};

}  // namespace PayloadFields
