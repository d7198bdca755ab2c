// The public edit kernel and its reference on the hand-checked table, the
// self-check of op strings, and the failures it reports by exception.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "cases.h"
#include "records.h"
#include "velmora_cpu.h"

namespace {

TEST(AlignEdit, WorkedExamples) {
  for (const velmora_test::EditCase& c : velmora_test::edit_cases()) {
    const velmora_test::EditInput& in = c.in;
    SCOPED_TRACE(::testing::PrintToString(in));
    EXPECT_EQ(c.want, velmora_cpu::detail::reference::align_edit(in.a, in.b, in.smax, in.return_cigar));
    EXPECT_EQ(c.want, velmora_cpu::align_edit(in.a, in.b, in.smax, in.return_cigar));
  }
}

TEST(AlignEdit, SelfCheckOfForeignOpStrings) {
  struct Row {
    const char* a;
    const char* b;
    int32_t score;
    const char* ops;
    bool rescore_ok;
    bool wellformed_ok;
  };
  const Row rows[] = {
      {"ab", "ab", 0, "MM", true, true},    // both strings consumed
      {"ab", "ab", 0, "MX", true, false},   // X over equal bytes; cost counted on bytes
      {"ab", "ab", 0, "MMM", true, false},  // overrun after cost 0
      {"ab", "ab", 0, "M", true, false},    // bytes left over
      {"ab", "ab", 0, "IIM", false, false}, // overrun after cost 2
      {"ab", "ab", 0, "", true, false},     // empty op string
      {"a", "b", 1, "M", true, false},      // M over differing bytes still costs 1
      {"a", "b", 1, "DI", false, true},     // well formed, cost 2
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + "/" + r.b + " ops=" + r.ops);
    const velmora_cpu::detail::CigarCheck check = velmora_cpu::detail::check_edit_cigar(r.a, r.b, r.score, r.ops);
    EXPECT_EQ(check.rescore_ok, r.rescore_ok);
    EXPECT_EQ(check.wellformed_ok, r.wellformed_ok);
  }
}

TEST(AlignEdit, LengthErrorBeforeAnyAllocation) {
  const std::size_t longest_r_string = 0x7FFFFFFF;  // 2^31 - 1
  for (auto nm : {std::pair<std::size_t, std::size_t>{longest_r_string, 0},
                  {0, longest_r_string},
                  {longest_r_string - 1, longest_r_string - 1}}) {
    try {
      velmora_cpu::detail::check_edit_matrix_size(nm.first, nm.second);
      ADD_FAILURE() << "no length_error for " << nm.first << " x " << nm.second;
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "cannot create std::vector larger than max_size()");
    }
  }
  EXPECT_NO_THROW(velmora_cpu::detail::check_edit_matrix_size(longest_r_string - 1, 0));
  EXPECT_NO_THROW(velmora_cpu::detail::check_edit_matrix_size(std::size_t{1} << 30, std::size_t{1} << 30));
}

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ASAN 1
#endif
#endif

// The literal kernel allocates the whole matrix; under a small address-space
// limit that allocation must surface as std::bad_alloc, not a crash.
TEST(AlignEdit, AllocationFailureIsBadAlloc) {
#ifdef VELMORA_ASAN
  GTEST_SKIP() << "address-space limits conflict with AddressSanitizer's shadow memory";
#else
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit = {std::size_t{1} << 30, std::size_t{1} << 30};
    setrlimit(RLIMIT_AS, &limit);
    const std::string a(20000, 'a');
    int code = 1;
    try {
      velmora_cpu::detail::reference::align_edit(a, a, 5, true);
    } catch (const std::bad_alloc&) {
      code = 0;
    } catch (...) {
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
