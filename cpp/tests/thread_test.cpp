// Re-entrancy: every registry row and both dispatchers run from eight
// threads at once, on shared read-only inputs, and must return exactly what a
// single-threaded run returns. Built as its own program so that the threads
// make the process's first calls of the dispatchers and variant tables; the
// make target runs it under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "inputs.h"
#include "records.h"
#include "velmora_cpu.h"

namespace {

using velmora_cpu::EditResult;
using velmora_cpu::SWParams;
using velmora_cpu::SWResult;
using velmora_test::EditInput;
using velmora_test::SWInput;

// The kernels' third argument, whatever the family.
int32_t setting(const EditInput& in) { return in.smax; }
SWParams setting(const SWInput& in) { return in.params; }

std::vector<EditInput> edit_inputs() {
  velmora_test::Gen gen(20261216);
  const int32_t smaxes[] = {0, 3, 40, velmora_cpu::kEditMaxSmax, -1, velmora_cpu::kEditMaxSmax + 1};
  std::vector<EditInput> out;
  for (int k = 0; k < 36; ++k) {
    const std::size_t n = static_cast<std::size_t>(k * 7 % 160);
    const std::string a = gen.text(k % 5 == 0 ? velmora_test::all_bytes() : "ACGT", n);
    const std::string b = k % 3 == 0 ? gen.text("ACGT", n / 2) : gen.mutate(a, 0.01 * (k % 9), "ACGT");
    out.push_back({a, b, smaxes[k % 6], k % 4 != 3});
  }
  return out;
}

std::vector<SWInput> sw_inputs() {
  velmora_test::Gen gen(61212026);
  const SWParams params[] = {{2, -1, 3, 1},   {1, -1, 1, 1},  {2, -3, 1, 2},
                             {1, -5, -2, 0},  {5, -4, 10, 1}, {INT32_MAX, INT32_MIN, 0, -1}};
  std::vector<SWInput> out;
  for (int k = 0; k < 36; ++k) {
    const std::size_t n = static_cast<std::size_t>(k * 5 % 150);
    const std::string a = gen.text(k % 7 == 0 ? velmora_test::all_bytes() : "ACGT", n);
    const std::string b = k % 3 == 0 ? gen.text("ACGT", n + 3) : gen.mutate(a, 0.01 * (1 + k % 6), "ACGT");
    out.push_back({a, b, params[k % 6], k % 4 != 3});
  }
  return out;
}

// Everything one thread computes: the dispatchers first, then each row this
// CPU can run, over every input the row accepts (the others keep the default
// record). `offset` rotates the order of inputs so that threads work on
// different pairs at the same moment; results are stored by input index
// whatever the order.
struct ThreadRun {
  std::vector<std::vector<EditResult>> edit;  // [kernel][input]
  std::vector<std::vector<SWResult>> sw;
};

// Runs align over every input that `accepts` admits, starting at `offset`.
template <class Input, class Align, class Accepts, class Record>
void run_kernel(const std::vector<Input>& inputs, std::size_t offset, Align align, Accepts accepts,
                std::vector<std::vector<Record>>& out) {
  std::vector<Record> res(inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const std::size_t x = (k + offset) % inputs.size();
    const Input& in = inputs[x];
    if (accepts(in.a, in.b, setting(in))) res[x] = align(in.a, in.b, setting(in), in.return_cigar);
  }
  out.push_back(std::move(res));
}

template <class Table, class Input, class Record>
void run_family(const Table& table, const std::vector<Input>& inputs, std::size_t offset,
                Record (*dispatcher)(const std::string&, const std::string&, decltype(setting(inputs[0])),
                                     bool),
                std::vector<std::vector<Record>>& out) {
  auto any = [](const auto&...) { return true; };
  run_kernel(inputs, offset, dispatcher, any, out);
  for (const auto& row : table) {
    if (row.available()) run_kernel(inputs, offset, row.align, row.accepts, out);
  }
}

ThreadRun run_all(const std::vector<EditInput>& ei, const std::vector<SWInput>& si,
                  std::size_t offset) {
  ThreadRun run;
  run_family(velmora_test::edit_rows(), ei, offset, velmora_cpu::align_edit, run.edit);
  run_family(velmora_test::sw_rows(), si, offset, velmora_cpu::align_sw, run.sw);
  return run;
}

// Names of the kernels in a ThreadRun, in its order.
template <class Table>
std::vector<std::string> kernel_names(const Table& table) {
  std::vector<std::string> names = {"dispatch"};
  for (const auto& row : table) {
    if (row.available()) names.push_back(row.name);
  }
  return names;
}

TEST(Reentrancy, EightThreadsMatchOneThread) {
  const std::vector<EditInput> ei = edit_inputs();
  const std::vector<SWInput> si = sw_inputs();
  constexpr int kThreads = 8;
  std::vector<ThreadRun> runs(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // All threads leave this spin together and call the dispatchers at
      // once, so their first-call set-up (the CPU probe, the tables) is raced.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      runs[t] = run_all(ei, si, t == 0 ? 0 : static_cast<std::size_t>(t) * 5);
    });
  }
  for (std::thread& th : threads) th.join();

  const ThreadRun single = run_all(ei, si, 0);
  const std::vector<std::string> edit_names = kernel_names(velmora_test::edit_rows());
  const std::vector<std::string> sw_names = kernel_names(velmora_test::sw_rows());
  auto expect_same = [](const auto& want, const auto& got, const std::vector<std::string>& names,
                        const std::string& what) {
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      for (std::size_t x = 0; x < want[k].size(); ++x) {
        EXPECT_EQ(want[k][x], got[k][x]) << what << ", " << names[k] << ", input " << x;
      }
    }
  };
  for (int t = 0; t < kThreads; ++t) {
    expect_same(single.edit, runs[t].edit, edit_names, "thread " + std::to_string(t) + ", edit");
    expect_same(single.sw, runs[t].sw, sw_names, "thread " + std::to_string(t) + ", sw");
  }
  // The single-threaded run is itself checked against the reference (the
  // last row), on the inputs each row accepts, so a kernel that agrees with
  // itself across threads but not with the definition is caught here too.
  auto expect_reference = [](const auto& table, const auto& inputs, const auto& results,
                             const std::vector<std::string>& names) {
    std::size_t k = 1;
    for (const auto& row : table) {
      if (!row.available()) continue;
      for (std::size_t x = 0; x < inputs.size(); ++x) {
        const auto& in = inputs[x];
        if (row.accepts(in.a, in.b, setting(in))) {
          EXPECT_EQ(results.back()[x], results[k][x]) << names[k] << ", input " << x;
        }
      }
      ++k;
    }
    for (std::size_t x = 0; x < inputs.size(); ++x) {
      EXPECT_EQ(results.back()[x], results[0][x]) << "dispatch, input " << x;
    }
  };
  expect_reference(velmora_test::edit_rows(), ei, single.edit, edit_names);
  expect_reference(velmora_test::sw_rows(), si, single.sw, sw_names);
}

}  // namespace
