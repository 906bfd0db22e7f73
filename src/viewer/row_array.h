// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An array of plain rows that grows in place: its block is grown with
// realloc, which for a large block has the system move its pages rather
// than copy them, so that a whole school's rows are never held twice while
// a diary grows (a std::vector copies every row into a new block beside the
// old one, and for a moment holds both).

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace viewer {

template <typename T>
class RowArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  RowArray() = default;
  RowArray(const RowArray&) = delete;
  RowArray& operator=(const RowArray&) = delete;
  RowArray(RowArray&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  RowArray& operator=(RowArray&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    return *this;
  }
  ~RowArray() { std::free(data_); }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // The rows go; the block stays for the next ones.
  void clear() { size_ = 0; }
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    void* grown = std::realloc(data_, n * sizeof(T));
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = n;
  }
  // New rows as T() makes them.
  void resize(std::size_t n) {
    if (n > capacity_) reserve(std::max(n, capacity_ * 2));
    for (std::size_t i = size_; i < n; ++i) new (data_ + i) T();
    size_ = n;
  }
  void push_back(const T& row) {
    if (size_ == capacity_) reserve(std::max<std::size_t>(16, capacity_ * 2));
    new (data_ + size_) T(row);
    ++size_;
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Gives the system back the memory freed after a large piece of work (a
// sort's keys, a summary made again), which the allocator would otherwise
// keep for itself: blocks that later grow in place (RowArray) cannot use it.
inline void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace viewer
