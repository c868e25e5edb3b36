#include "CustomTags.h"

CustomTags::CustomTags(std::initializer_list<value_type> entries) {
    // Like a map built from the list: a later entry with the same key does not replace the first.
    if (entries.size() != 0) map_ = std::make_shared<Map>(entries);
}

CustomTags::CustomTags(const Map& entries) {
    if (!entries.empty()) map_ = std::make_shared<Map>(entries);
}

const CustomTags::Map& CustomTags::map() const {
    static const Map* const none = new Map;  // never released: records may outlive static teardown
    return map_ == nullptr ? *none : *map_;
}

void CustomTags::set(const std::string& key, const std::string& value) {
    if (map_ != nullptr) {
        // Taking a reference is an atomic read-modify-write of the count, which orders this thread
        // after every copy that was dropped before (a relaxed read of the count alone would not).
        // When this object and `held` are then the only holders (no other copy can appear
        // meanwhile: this object belongs to the calling thread), the map is written in place;
        // else this copy gets a map of its own.
        std::shared_ptr<const Map> held = map_;
        if (held.use_count() == 2) {
            held.reset();
            const_cast<Map&>(*map_)[key] = value;  // every map here is made as a non-const Map
            return;
        }
    }
    auto own = map_ == nullptr ? std::make_shared<Map>() : std::make_shared<Map>(*map_);
    (*own)[key] = value;
    map_ = std::move(own);
}
