// The public entry points as users call them: the std::string, string_view
// and const char* overloads give the same records; the kernel names; the
// length error through align_edit; the version macros against DESCRIPTION.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "inputs.h"
#include "records.h"
#include "velmora_cpu.h"

namespace {

// The inputs copied into one buffer between other bytes, so that a view's
// end is not a string's end and a read past it would see the wrong bytes.
struct Views {
  explicit Views(const std::string& x, const std::string& y)
      : buffer("<<" + x + "|" + y + ">>"),
        a(buffer.data() + 2, x.size()),
        b(buffer.data() + 3 + x.size(), y.size()) {}
  std::string buffer;
  std::string_view a, b;
};

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

TEST(PublicApi, OverloadsGiveTheSameEditRecords) {
  velmora_test::Gen gen(21);
  for (int k = 0; k < 400; ++k) {
    velmora_test::EditInput in = gen.edit_input();
    in.smax = gen.smax_near(-1, in.a.size(), in.b.size());
    const velmora_cpu::EditResult want = velmora_cpu::align_edit(in.a, in.b, in.smax, in.return_cigar);
    const Views v(in.a, in.b);
    EXPECT_EQ(velmora_cpu::align_edit(v.a, v.b, in.smax, in.return_cigar), want) << k;
    if (!has_nul(in.a) && !has_nul(in.b)) {
      EXPECT_EQ(velmora_cpu::align_edit(in.a.c_str(), in.b.c_str(), in.smax, in.return_cigar), want)
          << k;
    }
  }
}

TEST(PublicApi, OverloadsGiveTheSameLocalRecords) {
  velmora_test::Gen gen(22);
  for (int k = 0; k < 400; ++k) {
    const velmora_test::SWInput in = gen.sw_input();
    const velmora_cpu::SWResult want = velmora_cpu::align_sw(in.a, in.b, in.params, in.return_cigar);
    const Views v(in.a, in.b);
    EXPECT_EQ(velmora_cpu::align_sw(v.a, v.b, in.params, in.return_cigar), want) << k;
    if (!has_nul(in.a) && !has_nul(in.b)) {
      EXPECT_EQ(velmora_cpu::align_sw(in.a.c_str(), in.b.c_str(), in.params, in.return_cigar), want)
          << k;
    }
  }
}

// The row a kernel name names, from the dispatch table; null if none.
template <class Row>
const Row* named_row(const std::vector<Row>& table, const char* name) {
  for (const Row& row : table) {
    if (std::string_view(row.name) == name) return &row;
  }
  return nullptr;
}

// The name is a dispatch row this CPU has that accepts the inputs, and that
// row alone gives the public function's record.
TEST(PublicApi, KernelNamesNameTheRowThatRuns) {
  velmora_test::Gen gen(23);
  for (int k = 0; k < 300; ++k) {
    const velmora_test::EditInput e = gen.edit_input();
    const auto* edit = named_row(velmora_cpu::detail::edit_variants(),
                                 velmora_cpu::edit_kernel_name(e.a, e.b, e.smax));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->runs(e.a, e.b, e.smax));
    EXPECT_EQ(edit->align(e.a, e.b, e.smax, e.return_cigar),
              velmora_cpu::align_edit(e.a, e.b, e.smax, e.return_cigar));

    velmora_test::SWInput in = gen.sw_input();
    if (k % 3 == 0) in.params.match = 1000 * (k + 1);  // wider lanes, or none
    const auto* local = named_row(velmora_cpu::detail::sw_variants(),
                                  velmora_cpu::sw_kernel_name(in.a, in.b, in.params));
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->runs(in.a, in.b, in.params));
    EXPECT_EQ(local->align(in.a, in.b, in.params, in.return_cigar),
              velmora_cpu::align_sw(in.a, in.b, in.params, in.return_cigar));
  }
  // Scores that leave every vector lane's bound: the scalar kernel.
  EXPECT_STREQ(velmora_cpu::sw_kernel_name("ACGT", "ACGT", {INT32_MAX, -1, 3, 1}), "scalar");
}

// A view of 2^31 - 1 bytes over untouched anonymous memory: the kernel must
// refuse it before reading or allocating anything.
std::string_view too_long_view() {
  const std::size_t length = 0x7FFFFFFF;
  void* p = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return {};
  return std::string_view(static_cast<const char*>(p), length);
}

TEST(PublicApi, LengthErrorThroughAlignEdit) {
  const std::string_view a = too_long_view();
  if (a.empty()) GTEST_SKIP() << "no 2 GiB of address space";
  for (std::string_view b : {std::string_view(), std::string_view("ACGT")}) {
    try {
      velmora_cpu::align_edit(a, b, 5, true);
      ADD_FAILURE() << "no length_error";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "cannot create std::vector larger than max_size()");
    }
  }
}

std::string description_version() {
  std::ifstream in(VELMORA_DESCRIPTION);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Version:", 0) == 0) return line.substr(line.find_first_not_of(" ", 8));
  }
  return "";
}

TEST(PublicApi, VersionMacrosMatchDescription) {
  EXPECT_EQ(std::string(VELMORA_VERSION_STRING), description_version());
  EXPECT_EQ(std::to_string(VELMORA_VERSION_MAJOR) + "." + std::to_string(VELMORA_VERSION_MINOR) +
                "." + std::to_string(VELMORA_VERSION_PATCH),
            VELMORA_VERSION_STRING);
}

}  // namespace
