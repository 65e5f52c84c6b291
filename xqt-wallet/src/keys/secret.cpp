#include "keys/secret.hpp"

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace xqt::keys {
namespace {

std::size_t whole_pages(std::size_t size) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    wipe();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void SecretBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  const std::size_t length = whole_pages(capacity);
  void* pages;
  // Out of memory goes the way of operator new: the new handler, if any, then std::bad_alloc.
  while ((pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                         0)) == MAP_FAILED) {
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
  // Both are protections, not conditions: a kernel without MADV_DONTDUMP, or a locking limit
  // already reached, leaves the pages as they are (a non-dumpable process writes no core anyway).
  (void)::madvise(pages, length, MADV_DONTDUMP);
  (void)::mlock(pages, length);
  auto* fresh = static_cast<char*>(pages);
  const std::size_t size = size_;
  if (size > 0) std::memcpy(fresh, data_, size);
  wipe();
  data_ = fresh;
  size_ = size;
  capacity_ = length;
}

void SecretBuffer::append(std::string_view text) {
  if (text.empty()) return;
  if (size_ + text.size() > capacity_) reserve(std::max(size_ + text.size(), 2 * capacity_));
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
}

void SecretBuffer::resize(std::size_t size) {
  if (size > capacity_) reserve(size);
  if (size < size_) OPENSSL_cleanse(data_ + size, size_ - size);
  // Fresh pages are zero, and bytes given up are wiped: whatever lies past size_ is zero.
  size_ = size;
}

void SecretBuffer::clear() {
  if (size_ > 0) OPENSSL_cleanse(data_, size_);
  size_ = 0;
}

void SecretBuffer::wipe() {
  if (data_ == nullptr) return;
  OPENSSL_cleanse(data_, capacity_);
  (void)::munlock(data_, capacity_);
  (void)::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace xqt::keys
