// PayloadObject: one object of a payload tree (generic and ping payloads), built in one pass.
//
// Why: jsoncpp places every member added to an object by searching its ordered map and copying
// a default member into a new node, which was most of what building a payload cost. The
// serializers add the members of one kind of object under the same conditions every time, so
// the same sets of keys recur. A PayloadObject collects the members in the order they are added
// (key and value, nothing copied) and makes the jsoncpp object at the end: a copy of a cached
// skeleton holding exactly those keys (a structural copy of the map: no key is searched or
// compared) whose values are then moved in, in key order. The tree that results is the one the
// member-by-member way builds.
//
// SkeletonCache: the skeletons of one kind of object, shared by the whole process (the
// serializers keep one cache per kind of object). It keeps at most kSkeletonsPerKind key sets;
// the one used least recently gives way to a new one. So the memory is bounded whatever the
// records hold: with 14 kinds of object, at most 112 skeletons of at most 32 keys (under 400 KB;
// a session's records show a few key sets per kind, a few kilobytes in all). A skeleton never changes once made and is
// shared by reference count, so it is copied outside the cache's lock and outlives an eviction
// while a copy is being made.
//
// Keys: PayloadPropertyMapping constants only. They live for the process and a key set is
// recognised by their addresses, in the order added. Values: texts refer to the record's own
// storage (recordText in PayloadFields.h), so the record must outlive the written text;
// subtrees are moved in, and the Json::Value a subtree was put from must live until take().
//
// Threads: any; a PayloadObject belongs to one thread. Locks: each SkeletonCache's mutex, a leaf
// lock held only to find or file a skeleton (never while jsoncpp copies or builds, and nothing
// else is locked under it); callers may hold their own locks (the sender's).
// Failure: std::bad_alloc, and std::logic_error for more than kMaxMembers members or a key put
// twice (a serializer's mistake), propagate to the serializer, which contains them ("{}" and one
// "VQ Exception: " line).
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

class SkeletonCache {
public:
    // Enough for the key sets one kind of object shows in a session, few enough to bound the
    // memory: at most this many skeletons of at most kMaxMembers members per kind of object.
    static constexpr std::size_t kSkeletonsPerKind = 8;

    struct Skeleton {
        std::vector<const char*> keys;     // in the order added
        std::vector<uint8_t> addedIndex;   // for each member in key order, its index in `keys`
        Json::Value tree;                  // the keys, every value null
    };

    SkeletonCache() = default;
    SkeletonCache(const SkeletonCache&) = delete;
    SkeletonCache& operator=(const SkeletonCache&) = delete;

    // The skeleton for these keys (in the order added), made and filed when there is none.
    std::shared_ptr<const Skeleton> find(const char* const* keys, std::size_t count);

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

    explicit PayloadObject(SkeletonCache& cache) : cache_(cache) {}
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
    std::size_t count_ = 0;
    const char* keys_[kMaxMembers];  // [0, count_) in the order added
    Member members_[kMaxMembers];
};

}  // namespace PayloadFields
