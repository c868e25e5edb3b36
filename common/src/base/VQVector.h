// The core's growable array of fixed-size elements.
//
// VQVectorBase keeps the type-erased storage (element count, capacity, element size) and
// reaches the element type only through the allocator interface VQOpaqueTypeAlloc, which
// VQVector<T> implements for its own T. Copies are deep.
// Threads: none of its own; the owner guards it.
// Adding a null element is a broken invariant: a level-1 assertion line ends the process.
// Indexes out of range are a programming error: at() asserts the same way.
#pragma once

#include <cstring>
#include <new>
#include <utility>

#include "VQLogAssertion.h"

class VQOpaqueTypeAlloc {
 public:
  virtual ~VQOpaqueTypeAlloc() = default;
  virtual void construct(void* destination, const void* source) = 0;  // copy-construct
  virtual void destroy(void* element) = 0;
  virtual void* allocate(unsigned int elements) = 0;
  virtual void deallocate(void* storage) = 0;
};

class VQVectorBase {
 public:
  virtual ~VQVectorBase() = default;

  unsigned int size() const { return count_; }
  unsigned int capacity() const { return capacity_; }
  bool empty() const { return count_ == 0; }

  void reserve(unsigned int wanted) {
    if (wanted > capacity_) reallocate(wanted);
  }

  void clear() {
    for (unsigned int i = 0; i < count_; ++i) allocator_->destroy(slot(i));
    count_ = 0;
  }

  // Removes the element at index; an index past the end changes nothing.
  void erase(unsigned int index) { erase(index, index + 1); }

  // Removes [first, last); the range is clipped to the elements held.
  void erase(unsigned int first, unsigned int last) {
    if (last > count_) last = count_;
    if (first >= last) return;
    const unsigned int removed = last - first;
    for (unsigned int i = first; i < last; ++i) allocator_->destroy(slot(i));
    for (unsigned int i = last; i < count_; ++i) {
      allocator_->construct(slot(i - removed), slot(i));
      allocator_->destroy(slot(i));
    }
    count_ -= removed;
  }

 protected:
  VQVectorBase(unsigned int elementSize, VQOpaqueTypeAlloc* allocator)
      : elementSize_(elementSize), allocator_(allocator) {}

  void* slot(unsigned int index) const { return storage_ + static_cast<size_t>(index) * elementSize_; }

  void* checkedSlot(unsigned int index) const {
    if (index >= count_) vq_log_assertion(__FILE__, __LINE__, "Vector index out of range !!!");
    return slot(index);
  }

  void insertElement(unsigned int index, const void* element, const char* nullText) {
    if (element == nullptr) vq_log_assertion(__FILE__, __LINE__, nullText);
    if (index > count_) index = count_;
    if (count_ == capacity_) reallocate(capacity_ == 0 ? kFirstCapacity : capacity_ * 2);
    for (unsigned int i = count_; i > index; --i) {
      allocator_->construct(slot(i), slot(i - 1));
      allocator_->destroy(slot(i - 1));
    }
    allocator_->construct(slot(index), element);
    ++count_;
  }

  // Releases the storage; the derived destructor calls it while its allocator still exists.
  void releaseAll() {
    clear();
    if (storage_ != nullptr) allocator_->deallocate(storage_);
    storage_ = nullptr;
    capacity_ = 0;
  }

 private:
  static constexpr unsigned int kFirstCapacity = 2;

  void reallocate(unsigned int newCapacity) {
    auto* fresh = static_cast<unsigned char*>(allocator_->allocate(newCapacity));
    for (unsigned int i = 0; i < count_; ++i) {
      allocator_->construct(fresh + static_cast<size_t>(i) * elementSize_, slot(i));
      allocator_->destroy(slot(i));
    }
    if (storage_ != nullptr) allocator_->deallocate(storage_);
    storage_ = fresh;
    capacity_ = newCapacity;
  }

  unsigned int count_ = 0;
  unsigned int capacity_ = 0;
  unsigned char* storage_ = nullptr;
  unsigned int elementSize_;
  VQOpaqueTypeAlloc* allocator_;
};

template <typename T>
class VQVector : public VQVectorBase, public VQOpaqueTypeAlloc {
 public:
  VQVector() : VQVectorBase(sizeof(T), this) {}
  VQVector(const VQVector& other) : VQVector() { copyFrom(other); }
  VQVector& operator=(const VQVector& other) {
    if (this != &other) {
      clear();
      copyFrom(other);
    }
    return *this;
  }
  ~VQVector() override { releaseAll(); }

  void push_back(const T& element) { push_back(&element); }
  void push_back(const T* element) { insertElement(size(), element, "Pushing null element !!!"); }
  void push_front(const T& element) { push_front(&element); }
  void push_front(const T* element) { insertElement(0, element, "Pushing null element !!!"); }
  // Inserts before index (an index past the end appends).
  void insert(unsigned int index, const T& element) { insert(index, &element); }
  void insert(unsigned int index, const T* element) {
    insertElement(index, element, "Inserting null element !!!");
  }

  T& at(unsigned int index) { return *static_cast<T*>(checkedSlot(index)); }
  const T& at(unsigned int index) const { return *static_cast<const T*>(checkedSlot(index)); }
  T& operator[](unsigned int index) { return at(index); }
  const T& operator[](unsigned int index) const { return at(index); }

 private:
  void* allocate(unsigned int elements) override {
    return ::operator new(static_cast<size_t>(elements) * sizeof(T), std::align_val_t(alignof(T)));
  }
  void deallocate(void* storage) override { ::operator delete(storage, std::align_val_t(alignof(T))); }
  void construct(void* destination, const void* source) override {
    new (destination) T(*static_cast<const T*>(source));
  }
  void destroy(void* element) override { static_cast<T*>(element)->~T(); }

  void copyFrom(const VQVector& other) {
    reserve(other.size());
    for (unsigned int i = 0; i < other.size(); ++i) push_back(other.at(i));
  }
};
