// SPDX-License-Identifier: MIT
#include "fault_seams.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
ssize_t __real_write(int descriptor, const void* data, std::size_t size);
int __real_close(int descriptor);
}

namespace seams {
namespace {

bool armed = false;
Plan armed_plan;

Record& shared_record() {
  // One page shared across fork, so that the parent sees the child's
  // counts; made on first use, which is before any fork (reset_record).
  static Record* const shared = [] {
    void* page = ::mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::abort();
    return new (page) Record;
  }();
  return *shared;
}

// The output file, as Plan says.
bool is_the_file(int descriptor) { return armed && descriptor > STDERR_FILENO; }

}  // namespace

void reset_record() { shared_record() = Record{}; }

const Record& record() { return shared_record(); }

void arm(const Plan& plan) {
  armed_plan = plan;
  armed = true;
}

// True when this allocation is the one that is to fail.
bool refuse_allocation() {
  if (!armed) return false;
  Record& r = shared_record();
  ++r.allocations;
  if (r.allocations != armed_plan.failing_allocation) return false;
  r.allocation_failed = true;
  return true;
}

}  // namespace seams

extern "C" ssize_t __wrap_write(int descriptor, const void* data, std::size_t size) {
  if (!seams::is_the_file(descriptor)) return __real_write(descriptor, data, size);
  seams::Record& r = seams::shared_record();
  ++r.file_writes;
  if (r.file_writes != seams::armed_plan.failing_write) return __real_write(descriptor, data, size);
  if (seams::armed_plan.write_error == 0) return 0;
  errno = seams::armed_plan.write_error;
  return -1;
}

extern "C" int __wrap_close(int descriptor) {
  const int result = __real_close(descriptor);
  if (!seams::is_the_file(descriptor) || seams::armed_plan.close_error == 0) return result;
  errno = seams::armed_plan.close_error;
  return -1;
}

// ---- The global allocation functions, every form, counting when armed ----

namespace {

void* allocate(std::size_t size) {
  if (seams::refuse_allocation()) return nullptr;
  // malloc(0) may return nullptr; operator new must not.
  return std::malloc(size != 0 ? size : 1);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (seams::refuse_allocation()) return nullptr;
  void* p = nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  return ::posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size != 0 ? size : 1) == 0 ? p : nullptr;
}

void* allocate_or_throw(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

void* allocate_aligned_or_throw(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocate_aligned(size, alignment)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned_or_throw(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned_or_throw(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
