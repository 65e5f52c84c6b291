// SecretBuffer: memory for the seed phrase, its entropy and every text that carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace xqt::keys {

// Bytes on pages of their own: locked in memory where the locking limit allows (silently not
// otherwise), left out of core dumps, and wiped when the bytes are cleared, when the buffer grows
// into new pages and when it is wiped whole. Move-only: a copy is always made on purpose, by
// appending. A buffer that cannot get its pages calls the new handler, as operator new does
// (std::bad_alloc without one).
class SecretBuffer {
 public:
  SecretBuffer() = default;  // empty, without pages
  explicit SecretBuffer(std::size_t capacity) { reserve(capacity); }
  ~SecretBuffer() { wipe(); }
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  std::string_view view() const { return {data_, size_}; }
  std::span<std::uint8_t> bytes() { return {reinterpret_cast<std::uint8_t*>(data_), size_}; }

  // Makes room for `capacity` bytes in all; growing moves the bytes to new pages and wipes the
  // old ones.
  void reserve(std::size_t capacity);
  void append(std::string_view text);
  void append(const char* data, std::size_t size) { append(std::string_view(data, size)); }
  void push_back(char c) { append(std::string_view(&c, 1)); }
  // `size` bytes, the new ones zero.
  void resize(std::size_t size);
  // Wipes the bytes and keeps the pages.
  void clear();
  // Wipes the whole buffer and gives the pages back: empty, without pages, as a new buffer.
  void wipe();

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // the whole pages mapped
};

}  // namespace xqt::keys
