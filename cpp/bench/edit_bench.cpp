// Timing table of every edit variant, the dispatcher and edlib (global mode,
// k = smax, with path) on the same inputs in one process. Prints markdown.
//   time      median over repeated calls (a pair workload: per pair)
//   cells/s   n * m / time
//   heap peak the most heap memory held at once during one call, above what
//             was held before it: every malloc, calloc, realloc and operator
//             new of the process is counted (glibc's usable sizes)
//   fresh     one call in a forked child of a process that has only built the
//             inputs: new memory still has to be faulted in
//   edlib/x   edlib's median time divided by this method's
// Linux and glibc only.
#include <edlib.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../tests/inputs.h"
#include "velmora_cpu.h"

// Heap accounting: these replace the C library's allocation functions for the
// whole process (edlib's shared library included) and forward to glibc.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::size_t g_live = 0;
std::size_t g_peak = 0;
void* noted(void* p) {
  if (p) {
    g_live += malloc_usable_size(p);
    g_peak = std::max(g_peak, g_live);
  }
  return p;
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) { return noted(__libc_malloc(n)); }
void* calloc(std::size_t k, std::size_t n) { return noted(__libc_calloc(k, n)); }
void free(void* p) {
  if (p) g_live -= malloc_usable_size(p);
  __libc_free(p);
}
void* realloc(void* p, std::size_t n) {
  const std::size_t old = p ? malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, n);
  if (q || n == 0) {
    g_live -= old;
    noted(q);
  }
  return q;
}
void* memalign(std::size_t align, std::size_t n) { return noted(__libc_memalign(align, n)); }
void* aligned_alloc(std::size_t align, std::size_t n) { return noted(__libc_memalign(align, n)); }
int posix_memalign(void** out, std::size_t align, std::size_t n) {
  void* p = noted(__libc_memalign(align, n));
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}  // extern "C"

namespace {

using Clock = std::chrono::steady_clock;

struct Pair {
  std::string a, b;
};

struct Workload {
  std::string name;
  std::vector<Pair> pairs;
  int32_t smax;
  double cells;          // per pair
  bool oracles = true;   // also time the reference and banded kernels
};

// A method aligns every pair of a workload once and returns the sum of the
// distances (-1 for an unresolved pair), so results can be cross-checked.
using Method = std::function<long(const Workload&)>;

long run_edlib(const Workload& w) {
  long sum = 0;
  for (const Pair& p : w.pairs) {
    EdlibAlignResult r = edlibAlign(p.a.data(), static_cast<int>(p.a.size()), p.b.data(),
                                    static_cast<int>(p.b.size()),
                                    edlibNewAlignConfig(w.smax, EDLIB_MODE_NW, EDLIB_TASK_PATH,
                                                        nullptr, 0));
    sum += r.editDistance;
    edlibFreeAlignResult(r);
  }
  return sum;
}

Method velmora_method(velmora_cpu::EditResult (*align)(const std::string&, const std::string&,
                                                       int32_t, bool)) {
  return [align](const Workload& w) {
    long sum = 0;
    for (const Pair& p : w.pairs) {
      const velmora_cpu::EditResult r = align(p.a, p.b, w.smax, true);
      sum += r.score;
    }
    return sum;
  };
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Fresh {
  double seconds = -1;
  long peak_bytes = -1;
};

// One call in a forked child: its time and its heap peak.
Fresh measure_fresh(const Method& method, const Workload& w) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::size_t before = g_live;
    g_peak = g_live;
    const Clock::time_point t0 = Clock::now();
    method(w);
    Fresh f;
    f.seconds = seconds_since(t0) / static_cast<double>(w.pairs.size());
    f.peak_bytes = static_cast<long>(g_peak - before);
    if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Fresh f;
  if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = Fresh{};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

// Median time per pair: at least 3 runs, more until about `budget` seconds.
double median_seconds(const Method& method, const Workload& w, long& sum, double budget) {
  std::vector<double> runs;
  const Clock::time_point start = Clock::now();
  while (runs.size() < 3 || (seconds_since(start) < budget && runs.size() < 1000)) {
    const Clock::time_point t0 = Clock::now();
    sum = method(w);
    runs.push_back(seconds_since(t0) / static_cast<double>(w.pairs.size()));
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

std::string format_time(double s) {
  char buf[64];
  if (s < 1e-3) std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
  else if (s < 1) std::snprintf(buf, sizeof buf, "%.3f ms", s * 1e3);
  else std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

std::string format_bytes(long bytes) {
  char buf[64];
  if (bytes < 0) return "?";
  if (bytes < 1024) std::snprintf(buf, sizeof buf, "%ld B", bytes);
  else if (bytes < (1L << 20)) std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024.0);
  else std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / 1048576.0);
  return buf;
}

Workload make_workload(velmora_test::Gen& gen, const char* name, std::size_t n, double rate,
                       int32_t smax, std::size_t count) {
  const std::string dna = "ACGT";
  Workload w{name, {}, smax, 0};
  for (std::size_t k = 0; k < count; ++k) {
    Pair p;
    p.a = gen.text(dna, n);
    p.b = gen.mutate(p.a, rate, dna);
    w.cells += static_cast<double>(p.a.size()) * static_cast<double>(p.b.size());
    w.pairs.push_back(std::move(p));
  }
  w.cells /= static_cast<double>(count);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  // Seconds of repeated calls per method and workload (the median needs 3 runs at least).
  const double budget = argc > 1 ? std::atof(argv[1]) : 1.0;
  velmora_test::Gen gen(42);
  std::vector<Workload> workloads;
  workloads.push_back(make_workload(gen, "150 x 150 pairs, 2%, smax 20", 150, 0.02, 20, 1000));
  workloads.push_back(make_workload(gen, "1,000, 5%, smax 100", 1000, 0.05, 100, 1));
  workloads.push_back(workloads.back());
  workloads.back().name = "1,000, 5%, smax 511";
  workloads.back().smax = 511;
  workloads.push_back(make_workload(gen, "10,000, 1%, smax 511", 10000, 0.01, 511, 1));
  workloads.push_back(make_workload(gen, "100,000, 0.2%, smax 511", 100000, 0.002, 511, 1));
  workloads.push_back(make_workload(gen, "1,000,000, 0.05%, smax 511", 1000000, 0.0005, 511, 1));
  // Harder cases for the wavefront kernel: an unresolved pair, all ties, and
  // a periodic string whose diagonals all match far (the banded oracle would
  // take seconds each, so only the fast kernels and edlib run).
  auto extra = [&](const char* name, std::string a, std::string b) {
    Workload w{name, {}, 511, static_cast<double>(a.size()) * static_cast<double>(b.size()), false};
    w.pairs.push_back({std::move(a), std::move(b)});
    workloads.push_back(std::move(w));
  };
  extra("1,000,000 unrelated, smax 511", gen.text("ACGT", 1000000),
        gen.text("ACGT", 1000000));
  extra("A x 1,000,000 vs A x 999,700, smax 511", std::string(1000000, 'A'),
        std::string(999700, 'A'));
  std::string periodic;
  for (int k = 0; k < 500000; ++k) periodic += "AC";
  std::string substituted = periodic;
  for (int k = 0; k < 480; ++k) substituted[gen.uniform(0, periodic.size() - 1)] = 'G';
  extra("(AC) x 500,000, 480 substitutions, smax 511", periodic, substituted);

  struct Named {
    std::string name;
    Method method;
    bool literal;  // needs the full (n+1)(m+1) matrix
  };
  std::vector<Named> methods;
  for (const velmora_cpu::EditVariant& v : velmora_cpu::edit_variants()) {
    if (!v.available()) continue;
    methods.push_back({v.name, velmora_method(v.align), v.align == velmora_cpu::reference::align_edit});
  }
  methods.push_back({"dispatch", velmora_method(velmora_cpu::align_edit), false});
  methods.push_back({"edlib", run_edlib, false});
  struct Row {
    std::string name;
    Fresh fresh;
    double median = -1;  // -1: skipped
    long sum = 0;
  };
  auto literal_bytes = [](const Workload& w) {
    const Pair& p = w.pairs.front();
    return 5.0 * (p.a.size() + 1.0) * (p.b.size() + 1.0);
  };
  auto skipped = [&](const Named& m, const Workload& w) {
    if (!w.oracles && (m.name == "reference" || m.name == "banded")) return true;
    return m.literal && literal_bytes(w) > 2e9;
  };
  // First every fresh-process call, while this process has touched no memory
  // beyond the inputs; then the timed loops.
  std::vector<std::vector<Row>> table(workloads.size());
  for (std::size_t k = 0; k < workloads.size(); ++k) {
    for (const Named& m : methods) {
      Row r;
      r.name = m.name;
      if (!skipped(m, workloads[k])) r.fresh = measure_fresh(m.method, workloads[k]);
      table[k].push_back(r);
    }
  }
  std::printf("| workload | distance | method | time | cells/s | heap peak | fresh process | edlib / method |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (std::size_t k = 0; k < workloads.size(); ++k) {
    const Workload& w = workloads[k];
    for (std::size_t x = 0; x < methods.size(); ++x) {
      if (skipped(methods[x], w)) continue;
      table[k][x].median = median_seconds(methods[x].method, w, table[k][x].sum, budget);
    }
    const Row& edlib = table[k].back();
    for (const Row& r : table[k]) {
      if (r.median < 0) {
        if (w.oracles) {
          std::printf("| %s | | %s | skipped: %.0f GB matrix | | | | |\n", w.name.c_str(),
                      r.name.c_str(), literal_bytes(w) / 1e9);
        }
        continue;
      }
      const std::string distance = w.pairs.size() == 1 ? std::to_string(r.sum)
                                                       : "sum " + std::to_string(r.sum);
      std::printf("| %s | %s%s | %s | %s | %.3g | %s | %s | %.2f |\n", w.name.c_str(),
                  distance.c_str(), r.sum == edlib.sum ? "" : " (differs from edlib!)",
                  r.name.c_str(), format_time(r.median).c_str(), w.cells / r.median,
                  format_bytes(r.fresh.peak_bytes).c_str(), format_time(r.fresh.seconds).c_str(),
                  edlib.median / r.median);
      std::fflush(stdout);
    }
  }
  return 0;
}
