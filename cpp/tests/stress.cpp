// Long differential run: every row of one registry that this CPU can run
// against the literal kernel, on random and adversarial inputs, split over
// threads. Prints how many cases each row ran (a row skips the inputs outside
// its bounds) and which row dispatch chose; stops at the first difference
// and prints it.
//   stress edit|sw [cases=1000000] [seed=1] [threads=all cores]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inputs.h"
#include "records.h"
#include "velmora_cpu.h"

namespace {

using velmora_test::EditInput;
using velmora_test::Gen;
using velmora_test::SWInput;

// One random case.
EditInput next_input(Gen& gen, const EditInput*) {
  EditInput in = gen.edit_input();
  const int32_t d =
      velmora_cpu::detail::reference::align_edit(in.a, in.b, velmora_cpu::kEditMaxSmax, false).score;
  in.smax = gen.smax_near(d, in.a.size(), in.b.size());
  return in;
}
SWInput next_input(Gen& gen, const SWInput*) { return gen.sw_input(); }

template <class Input, class Table>
int stress(const Table& table, long total, uint64_t seed, unsigned threads) {
  const std::size_t rows = table.size();
  std::vector<std::atomic<long>> ran(rows), picked(rows);
  std::atomic<long> done{0};
  std::atomic<bool> failed{false};
  std::mutex print;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      Gen gen(seed * 1000003 + t);
      for (long k = t; k < total && !failed; k += threads) {
        const Input in = next_input(gen, static_cast<const Input*>(nullptr));
        const auto want = velmora_test::reference(in);
        for (std::size_t r = 0; r + 1 < rows; ++r) {  // the last row is the reference
          const std::string diff = velmora_test::difference(table[r], in, want);
          if (!diff.empty()) {
            std::lock_guard<std::mutex> lock(print);
            std::printf("%s\n", diff.c_str());
            failed = true;
            return;
          }
          if (table[r].available() && velmora_test::accepts(table[r], in)) ++ran[r];
        }
        ++picked[static_cast<std::size_t>(&velmora_test::chosen(in) - table.data())];
        ++done;
      }
    });
  }
  for (auto& th : pool) th.join();
  std::printf("%ld cases, seed %llu, %u threads\n%-20s %10s %10s\n", done.load(),
              static_cast<unsigned long long>(seed), threads, "row", "ran", "dispatched");
  for (std::size_t r = 0; r < rows; ++r) {
    const auto& row = table[r];
    if (!row.available()) {
      std::printf("%-20s  (needs %s)\n", row.name, velmora_cpu::detail::isa_name(row.isa));
    } else {
      std::printf("%-20s %10ld %10ld%s\n", row.name, r + 1 == rows ? done.load() : ran[r].load(),
                  picked[r].load(), r + 1 == rows ? "  (the reference)" : "");
    }
  }
  std::printf("%s\n", failed ? "FAILED" : "no difference");
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool edit = argc > 1 && std::strcmp(argv[1], "edit") == 0;
  if (argc < 2 || (!edit && std::strcmp(argv[1], "sw") != 0)) {
    std::fprintf(stderr, "usage: stress edit|sw [cases] [seed] [threads]\n");
    return 2;
  }
  const long total = argc > 2 ? std::atol(argv[2]) : 1000000;
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  const unsigned threads =
      argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : std::thread::hardware_concurrency();
  return edit ? stress<EditInput>(velmora_test::edit_rows(), total, seed, std::max(1u, threads))
              : stress<SWInput>(velmora_test::sw_rows(), total, seed, std::max(1u, threads));
}
