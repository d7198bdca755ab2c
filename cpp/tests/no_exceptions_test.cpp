// Built with -fno-exceptions: the length error prints its message and
// aborts, before anything is read or allocated.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string_view>

#include "velmora_cpu.h"

namespace {

TEST(WithoutExceptions, LengthErrorAborts) {
  const std::size_t length = 0x7FFFFFFF;  // 2^31 - 1
  void* p = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "no 2 GiB of address space";
  const std::string_view a(static_cast<const char*>(p), length);
  EXPECT_DEATH(velmora_cpu::align_edit(a, "ACGT", 5, true),
               "velmora: cannot create std::vector larger than max_size\\(\\)");
  // Inputs within the limit are aligned as with exceptions.
  EXPECT_EQ(velmora_cpu::align_edit("ACGT", "AGT", 5, true).cigar, "MDMM");
}

}  // namespace
