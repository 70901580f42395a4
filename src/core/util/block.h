// Arrays of plain values for the large working tables of the counting
// stages (bit rows, running ORs, rows of counts), zero-filled unless asked
// otherwise: their size is checked for overflow, against what the machine
// could ever hold and against the process's limits before anything is
// allocated (a control group's limit is met only when the pages are
// touched, and then the process is killed), and their pages are mapped at
// once, as image_new does for pictures.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

// Returns a malloc'd block of count * size bytes (at least one byte),
// zero-filled when zero is true, its pages mapped at once when populate is
// true, which the caller frees with free(). Throws std::bad_alloc when the
// product overflows, exceeds memory_ceiling() or what within_limits()
// grants, or cannot be had.
void* block_alloc(size_t count, size_t size, bool zero = true,
                  bool populate = true);

// Asks block for values the caller writes before it reads them: a block
// taken back from the heap is then not cleared first.
struct unfilled_t {};
inline constexpr unfilled_t unfilled{};

// Asks block for values the caller's workers write side by side before
// any is read: the pages are left to be mapped by those first writes,
// which on many threads takes a fraction of what mapping them all at
// once, on one, does.
struct spread_t {};
inline constexpr spread_t spread{};

// An owned array of count values of T, all zero bits unless unfilled.
// Moves, never copies.
template <class T>
class block {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  block() = default;
  // Throws std::bad_alloc as block_alloc does.
  explicit block(size_t count)
      : data_(static_cast<T*>(block_alloc(count, sizeof(T)))), size_(count) {}
  block(size_t count, unfilled_t)
      : data_(static_cast<T*>(block_alloc(count, sizeof(T), false))),
        size_(count) {}
  block(size_t count, spread_t)
      : data_(static_cast<T*>(block_alloc(count, sizeof(T), false, false))),
        size_(count) {}

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  struct release {
    void operator()(T* p) const { free(p); }
  };
  std::unique_ptr<T[], release> data_;
  size_t size_ = 0;
};
