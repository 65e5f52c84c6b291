// The allocation functions of builds with AddressSanitizer.
//
// The sanitizer's own operator new never returns when memory runs out: it prints a report of its
// own and ends the process, without calling the new handler. So that running out of memory takes
// the same path in those builds as in a release build (the new handler that main installs),
// they replace the allocation functions with the standard's behaviour on top of malloc, which the
// sanitizer still checks for overflows, use after free and leaks. The over-aligned forms stay the
// sanitizer's; they pair only with each other. Release builds use the C++ library's functions.
#if defined(__SANITIZE_ADDRESS__)
#define XQT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XQT_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef XQT_ADDRESS_SANITIZER

#include <cstdlib>
#include <new>

namespace {

void* allocate(std::size_t size) {
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

#endif
