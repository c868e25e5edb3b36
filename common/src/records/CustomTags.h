// CustomTags: a record's custom metadata tags, text key to text value, sorted by key, keys
// unique (the application's own tags, which every event and statistics record carries).
//
// Why not a plain std::map: a record is copied whole at least once on its way from the store to
// the payload, and an application may set hundreds of tags once and keep them for the session;
// copying the map each time made every event report pay for every tag again. Copies of a
// CustomTags share one immutable map and a change gives the changed copy a map of its own
// first, so copies still behave as deep, independent values (what the record types promise);
// only the copying got cheap. tagMap() also identifies the shared map, so the payload writer can
// reuse what it made of the same tags before (PayloadTagObjects.h).
//
// Threads: a CustomTags object belongs to one thread at a time, like the record holding it; the
// shared map is never written once shared (a copy on one thread and a change on another touch
// different objects), and its reference count is atomic. No operation fails except by
// std::bad_alloc.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

class CustomTags {
public:
    using Map = std::map<std::string, std::string>;
    using value_type = Map::value_type;
    using const_iterator = Map::const_iterator;

    // Stands for one entry in `tags[key] = value`: assigning sets the tag, reading gives its value.
    class Entry {
    public:
        Entry& operator=(const std::string& value) {
            tags_.set(key_, value);
            return *this;
        }
        operator const std::string&() const { return tags_.at(key_); }

    private:
        friend class CustomTags;
        Entry(CustomTags& tags, std::string key) : tags_(tags), key_(std::move(key)) {}
        CustomTags& tags_;
        const std::string key_;
    };

    CustomTags() = default;
    CustomTags(std::initializer_list<value_type> entries);
    explicit CustomTags(const Map& entries);

    bool empty() const { return map_ == nullptr || map_->empty(); }
    std::size_t size() const { return map_ == nullptr ? 0 : map_->size(); }
    const_iterator begin() const { return map().begin(); }
    const_iterator end() const { return map().end(); }
    const_iterator find(const std::string& key) const { return map().find(key); }
    // The value under `key`; std::out_of_range when there is none.
    const std::string& at(const std::string& key) const { return map().at(key); }
    const Map& map() const;
    operator const Map&() const { return map(); }

    // Sets the tag (a new key is added, an existing key's value replaced).
    void set(const std::string& key, const std::string& value);
    Entry operator[](const std::string& key) { return Entry(*this, key); }
    void clear() { map_.reset(); }

    // The shared map itself (null when there are no tags), for readers that keep what they made
    // of it: while they hold it, it cannot change or be replaced by another map at its address.
    const std::shared_ptr<const Map>& tagMap() const { return map_; }

    bool operator==(const CustomTags& other) const { return map_ == other.map_ || map() == other.map(); }
    bool operator!=(const CustomTags& other) const { return !(*this == other); }
    bool operator==(const Map& other) const { return map() == other; }
    bool operator!=(const Map& other) const { return map() != other; }

private:
    std::shared_ptr<const Map> map_;  // null or shared; written in place only while unshared
};
