// Long differential run: every local variant this CPU has against the literal
// kernel on random and adversarial inputs, split over all cores. Stops at the
// first difference and prints it.
//   sw_stress [cases=1000000] [seed=1]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sw_gen.h"
#include "velmora_cpu.h"

// Each thread generates its own inputs, compares every available variant against the reference
// kernel, and stops all threads at the first difference.
int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 1000000;
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  // hardware_concurrency may return 0, so at least one thread is used.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<long> done{0}, lanes16{0}, lanes32{0}, wrapping{0};
  std::atomic<bool> failed{false};
  std::mutex print;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // Seeds differ by thread, so a given seed and thread count replay the same inputs.
      velmora_test::SwGenerator gen(seed * 1000003 + t);
      // Threads take every threads-th case, so together they cover total cases; the failed flag
      // stops the others at their next case.
      for (long k = t; k < total && !failed; k += threads) {
        const velmora_test::SwInput in = gen.next();
        const auto want =
            velmora_cpu::reference::align_sw(in.a, in.b, in.params, in.return_cigar);
        for (const auto& v : velmora_cpu::sw_variants()) {
          if (!v.available()) continue;
          const std::string diff =
              velmora_test::sw_diff(want, v.align(in.a, in.b, in.params, in.return_cigar));
          if (!diff.empty()) {
            // The mutex keeps reports from interleaving; return ends only this thread.
            std::lock_guard<std::mutex> lock(print);
            std::printf("DIFFERENCE in %s: %s\n  %s\n", v.name, diff.c_str(),
                        velmora_test::describe(in).c_str());
            failed = true;
            return;
          }
        }
        // Counted only after every variant agreed: the 16-bit bound first, then the 32-bit bound,
        // else neither.
        if (velmora_cpu::sw_detail::sw_fits_16(in.a.size(), in.b.size(), in.params)) {
          ++lanes16;
        } else if (velmora_cpu::sw_detail::sw_fits_32(in.a.size(), in.b.size(), in.params)) {
          ++lanes32;
        } else {
          ++wrapping;
        }
        ++done;
      }
    });
  }
  // Joining first makes the counters final before printing.
  for (auto& th : pool) th.join();
  std::printf("%ld cases (%ld within the 16-bit bound, %ld within the 32-bit bound only, "
              "%ld scalar only), variants:",
              done.load(), lanes16.load(), lanes32.load(), wrapping.load());
  for (const auto& v : velmora_cpu::sw_variants()) {
    if (v.available()) std::printf(" %s", v.name);
  }
  std::printf("\n%s\n", failed ? "FAILED" : "no difference");
  return failed ? 1 : 0;
}
