// Value-parameterised suites over the kernel registries: a test written with
// TEST_P on EditRows or SWRows runs once for every row of the table, named
// after the row, and is skipped where this CPU lacks the row's instruction
// set. check() runs one input through the row, where the row accepts it, and
// compares the whole record with the expected one. Includes the rest of the
// kit (inputs.h, records.h) and the kernels.
#ifndef VELMORA_TESTS_VARIANTS_H
#define VELMORA_TESTS_VARIANTS_H

#include <gtest/gtest.h>

#include <string>

#include "inputs.h"
#include "records.h"
#include "velmora_cpu.h"

namespace velmora_test {

template <class Row>
class RowTest : public ::testing::TestWithParam<Row> {
 public:
  using Input = typename InputOf<Row>::type;
  using Record = typename Row::result_type;

 protected:
  void SetUp() override {
    if (!row().available()) {
      GTEST_SKIP() << row().name << " needs " << velmora_cpu::detail::isa_name(row().isa)
                   << ", which this CPU lacks";
    }
  }
  const Row& row() const { return this->GetParam(); }

  // Runs `in` through the row when the row accepts it and expects `want`;
  // returns whether it ran. Inputs outside the row's bounds are counted.
  bool check(const Input& in, const Record& want) {
    if (!accepts(row(), in)) {
      ++declined_;
      return false;
    }
    ++ran_;
    EXPECT_EQ(want, run(row(), in)) << row().name << " on " << ::testing::PrintToString(in);
    return true;
  }

  bool check_against_reference(const Input& in) {
    return check(in, reference(in));
  }

  // For tests that compare with the reference: the reference row itself
  // would only be compared with itself.
  void skip_reference() {
    if (is_reference(row())) GTEST_SKIP() << "the reference against itself";
  }

  // Ends a test whose inputs the row declined every one of as skipped, so
  // that a pass always means the row ran.
  void skip_if_none_ran() {
    if (ran_ == 0 && declined_ > 0) {
      GTEST_SKIP() << row().name << " accepts none of these " << declined_ << " inputs";
    }
  }

  long ran_ = 0, declined_ = 0;
};

using EditRows = RowTest<velmora_cpu::detail::EditVariant>;
using SWRows = RowTest<velmora_cpu::detail::SWVariant>;

struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};

}  // namespace velmora_test

namespace velmora_cpu::detail {

template <class Result, class Setting>
void PrintTo(const Variant<Result, Setting>& row, std::ostream* os) {
  *os << row.name;
}

}  // namespace velmora_cpu::detail

#endif  // VELMORA_TESTS_VARIANTS_H
