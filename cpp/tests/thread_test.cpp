// Re-entrancy: every kernel variant and both dispatchers run from eight
// threads at once, on shared read-only inputs, and must return exactly what a
// single-threaded run returns. Built as its own program so that the threads
// make the process's first calls of the dispatchers and variant tables; the
// make target runs it under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "records.h"
#include "velmora_cpu.h"

namespace {

using velmora_cpu::EditResult;
using velmora_cpu::SWParams;
using velmora_cpu::SWResult;

struct EditInput {
  std::string a, b;
  int32_t smax;
  bool return_cigar;
  int32_t setting() const { return smax; }  // the kernel's third argument
};

struct SwInput {
  std::string a, b;
  SWParams params;
  bool return_cigar;
  SWParams setting() const { return params; }
};

std::vector<EditInput> edit_inputs() {
  std::mt19937 rng(20261216);
  const int32_t smaxes[] = {0, 3, 40, 511, -1, 512};
  std::vector<EditInput> out;
  for (int k = 0; k < 36; ++k) {
    const std::size_t n = static_cast<std::size_t>(k * 7 % 160);
    const std::string a = velmora_test::random_bytes(rng, n, k % 5 == 0 ? "" : "ACGT");
    const std::string b = k % 3 == 0 ? velmora_test::random_bytes(rng, n / 2, "ACGT")
                                     : velmora_test::mutate(rng, a, k % 9);
    out.push_back({a, b, smaxes[k % 6], k % 4 != 3});
  }
  return out;
}

std::vector<SwInput> sw_inputs() {
  std::mt19937 rng(61212026);
  const SWParams params[] = {{2, -1, 3, 1},   {1, -1, 1, 1},  {2, -3, 1, 2},
                             {1, -5, -2, 0},  {5, -4, 10, 1}, {INT32_MAX, INT32_MIN, 0, -1}};
  std::vector<SwInput> out;
  for (int k = 0; k < 36; ++k) {
    const std::size_t n = static_cast<std::size_t>(k * 5 % 150);
    const std::string a = velmora_test::random_bytes(rng, n, k % 7 == 0 ? "" : "ACGT");
    const std::string b = k % 3 == 0 ? velmora_test::random_bytes(rng, n + 3, "ACGT")
                                     : velmora_test::mutate(rng, a, 1 + k % 6);
    out.push_back({a, b, params[k % 6], k % 4 != 3});
  }
  return out;
}

// Everything one thread computes: the dispatchers first, then each variant
// this CPU can run, over every input. `offset` rotates the order of inputs
// so that threads work on different pairs at the same moment; results are
// stored by input index whatever the order.
struct ThreadRun {
  std::vector<std::vector<EditResult>> edit;  // [kernel][input]
  std::vector<std::vector<SWResult>> sw;
};

ThreadRun run_all(const std::vector<EditInput>& ei, const std::vector<SwInput>& si, std::size_t offset) {
  ThreadRun run;
  // Runs one kernel over every input, starting at `offset`.
  auto over = [offset](const auto& inputs, auto align, auto& out) {
    std::vector<decltype(align(inputs[0].a, inputs[0].b, inputs[0].setting(),
                               inputs[0].return_cigar))>
        res(inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const auto& in = inputs[(k + offset) % inputs.size()];
      res[(k + offset) % inputs.size()] = align(in.a, in.b, in.setting(), in.return_cigar);
    }
    out.push_back(std::move(res));
  };
  auto edit_over = [&](auto align) { over(ei, align, run.edit); };
  auto sw_over = [&](auto align) { over(si, align, run.sw); };
  edit_over(velmora_cpu::align_edit);
  sw_over(velmora_cpu::align_sw);
  for (const auto& v : velmora_cpu::edit_variants()) {
    if (v.available()) edit_over(v.align);
  }
  for (const auto& v : velmora_cpu::sw_variants()) {
    if (v.available()) sw_over(v.align);
  }
  return run;
}

TEST(Reentrancy, EightThreadsMatchOneThread) {
  const std::vector<EditInput> ei = edit_inputs();
  const std::vector<SwInput> si = sw_inputs();
  constexpr int kThreads = 8;
  std::vector<ThreadRun> runs(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // All threads leave this spin together and call the dispatchers at
      // once, so their first-call set-up is raced.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      runs[t] = run_all(ei, si, t == 0 ? 0 : static_cast<std::size_t>(t) * 5);
    });
  }
  for (std::thread& th : threads) th.join();

  const ThreadRun single = run_all(ei, si, 0);
  // [0] is the dispatcher, [1] the reference, first in each variant table.
  ASSERT_GE(single.edit.size(), 2u);
  ASSERT_GE(single.sw.size(), 2u);
  auto expect_same = [](const auto& want, const auto& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      for (std::size_t x = 0; x < want[k].size(); ++x) {
        EXPECT_TRUE(velmora_test::same_record(want[k][x], got[k][x]))
            << what << " kernel " << k << ", input " << x;
      }
    }
  };
  for (int t = 0; t < kThreads; ++t) {
    expect_same(single.edit, runs[t].edit, "thread " + std::to_string(t) + ", edit");
    expect_same(single.sw, runs[t].sw, "thread " + std::to_string(t) + ", local");
  }
  // The single-threaded run is itself checked against the reference, so a
  // kernel that agrees with itself across threads but not with the
  // definition is caught here too.
  expect_same(std::vector<std::vector<EditResult>>(single.edit.size(), single.edit[1]),
              single.edit, "edit");
  expect_same(std::vector<std::vector<SWResult>>(single.sw.size(), single.sw[1]), single.sw,
              "local");
}

}  // namespace
