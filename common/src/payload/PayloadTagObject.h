// The custom tags object ("ctg") of a generic payload, made once per tag map.
//
// Why: an application sets its tags once and every record carries them, and an object of
// hundreds of members placed one by one (a search of jsoncpp's map and a node per member) made
// every tag cost a payload far more than writing its text. A record's tags are a shared,
// unchanging map (CustomTags.h), so the object made for one map serves every payload carrying
// that map: it is kept in a small process-wide cache (at most kTagMaps maps, the one used least
// recently gives way) as the prototype of an ObjectPool that keeps its values, and a payload
// leases an instance of it like any other object (PayloadObject.h). Keys and values refer to the
// map's texts, which the cache and every lease keep alive; a key or value holding a NUL byte is
// copied (a text without storage of its own would end there).
//
// Memory: at most kTagMaps tag maps, each held with its object and at most kTagObjectSpares
// spare instances (a payload has one tags object, so spares serve only senders writing at the
// same moment): a small multiple of the tags the application set itself.
// Threads: any. Locks: the cache's own mutex, a leaf lock held only to find or file a map (never
// while the object is made), then the pool's (PayloadObject.h).
// Failure: std::bad_alloc propagates to the serializer, which contains it.
#pragma once

#include <json/json.h>

#include "CustomTags.h"
#include "PayloadObject.h"

namespace PayloadFields {

// How many distinct tag maps the cache keeps (the store's current one and a few before it).
constexpr std::size_t kTagMaps = 4;
constexpr std::size_t kTagObjectSpares = 2;

// The "ctg" object of `tags`, leased through `leases` while they have room (else a copy freed
// with the tree); null when there are no tags.
Json::Value customTagsObject(const CustomTags& tags, PayloadLeases& leases);

}  // namespace PayloadFields
