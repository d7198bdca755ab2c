// The benchmark harness shared by edit_bench and sw_bench: methods (velmora's
// registry rows, its dispatcher and the peers) timed on the same workloads,
// printed as one markdown table a program.
//   median         median time per pair over repeated passes in this process
//   G cells/s      n * m per pair / median
//   fresh process  one pass in a new process (this program re-executed with
//                  --once W M): first-touch page faults included
//   peak memory    in that process, the peak of the resident set during the
//                  pass above what it held before (free heap returned to the
//                  system first): the memory the call touched, one measure
//                  for every method whatever allocator it uses
//   P / this       the fastest median among methods named "P" or "P ..." divided by
//                  this method's, for each peer P the program names
// A plain harness rather than Google Benchmark: the fresh-process column and
// the memory column need each method run alone in a new process image,
// which Google Benchmark's in-process runs do not give. Linux only.
#ifndef VELMORA_BENCH_HARNESS_H
#define VELMORA_BENCH_HARNESS_H

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../tests/inputs.h"
#include "velmora_cpu.h"

namespace velmora_bench {

struct Pair {
  std::string a, b;
};

template <class Setting>
struct Workload {
  std::string name;
  std::vector<Pair> pairs;
  Setting setting;
};

// One way to align: a pass over a workload's pairs returns the sum of the
// scores (the table flags a method whose sum differs from the first's), and
// `skip` gives a reason not to run it on a workload, or "".
template <class Setting>
struct Method {
  using Align = std::function<long(const Pair&, const Setting&)>;
  std::string name;
  Align align;
  std::function<std::string(const Workload<Setting>&)> skip = [](const Workload<Setting>&) {
    return std::string();
  };
};

// Every row of a registry this CPU can run, then the dispatcher; a row is
// skipped on a workload with a pair it does not accept, and `extra_skip`
// may skip more (the literal kernels on grids too large for them).
template <class Result, class Setting>
std::vector<Method<Setting>> registry_methods(
    const std::vector<velmora_cpu::detail::Variant<Result, Setting>>& table,
    std::function<std::string(const velmora_cpu::detail::Variant<Result, Setting>&,
                              const Workload<Setting>&)>
        extra_skip) {
  std::vector<Method<Setting>> out;
  for (const auto& row : table) {
    if (!row.available()) continue;
    const auto align = row.align;
    const auto accepts = row.accepts;
    Method<Setting> m;
    m.name = std::string("velmora ") + row.name;
    m.align = [align](const Pair& p, const Setting& s) { return long{align(p.a, p.b, s, true).score}; };
    m.skip = [row, accepts, extra_skip](const Workload<Setting>& w) {
      for (const Pair& p : w.pairs) {
        if (!accepts(p.a, p.b, w.setting)) return std::string("outside the row's bounds");
      }
      return extra_skip(row, w);
    };
    out.push_back(std::move(m));
  }
  Method<Setting> dispatch;
  dispatch.name = "velmora dispatch";
  dispatch.align = [&table](const Pair& p, const Setting& s) {
    return long{velmora_cpu::detail::dispatch(table, p.a, p.b, s, true).score};
  };
  out.push_back(std::move(dispatch));
  return out;
}

namespace detail {

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class Setting>
long one_pass(const Method<Setting>& m, const Workload<Setting>& w) {
  long sum = 0;
  for (const Pair& p : w.pairs) sum += m.align(p, w.setting);
  return sum;
}

// Median seconds per pair: passes until `budget` seconds (at most 1000), at
// least 3 unless they would take over 5 budgets, at least 1.
template <class Setting>
double median_per_pair(const Method<Setting>& m, const Workload<Setting>& w, double budget,
                       long& sum) {
  std::vector<double> runs;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const double elapsed = seconds_since(start);
    const bool more = runs.empty() || (elapsed < budget && runs.size() < 1000) ||
                      (runs.size() < 3 && elapsed < 5 * budget);
    if (!more) break;
    const auto t0 = std::chrono::steady_clock::now();
    sum = one_pass(m, w);
    runs.push_back(seconds_since(t0) / static_cast<double>(w.pairs.size()));
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// A field of /proc/self/status in KiB: VmRSS now, VmHWM the peak of this
// process image (getrusage's ru_maxrss would carry the parent's peak across
// fork and exec).
inline long status_kib(const char* key) {
  long value = -1;
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return value;
  char line[256];
  const std::size_t len = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, len) == 0 && line[len] == ':') {
      value = std::atol(line + len + 1);
      break;
    }
  }
  std::fclose(f);
  return value;
}

struct Fresh {
  double seconds = -1;  // per pair
  long peak_kib = -1;
};

// Runs this program again as `self --once wi mi` and reads its one line.
inline Fresh fresh(const char* self, std::size_t wi, std::size_t mi) {
  Fresh out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    const std::string w = std::to_string(wi), m = std::to_string(mi);
    execl(self, self, "--once", w.c_str(), m.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[256] = {0};
  const ssize_t got = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got > 0) std::sscanf(buf, "%lf %ld", &out.seconds, &out.peak_kib);
  return out;
}

inline std::string human_time(double s) {
  char buf[64];
  if (s < 0) return "";
  if (s < 1e-3) {
    std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
  } else if (s < 1) {
    std::snprintf(buf, sizeof buf, "%.3f ms", s * 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f s", s);
  }
  return buf;
}

inline std::string human_kib(long kib) {
  char buf[64];
  if (kib < 0) return "";
  if (kib < 1024) {
    std::snprintf(buf, sizeof buf, "%ld KiB", kib);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MiB", kib / 1024.0);
  }
  return buf;
}

inline std::string cpu_name() {
  std::string name = "?";
  if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, "model name", 10) == 0) {
        name = std::strchr(line, ':') + 2;
        name.resize(std::strcspn(name.c_str(), "\n"));
        break;
      }
    }
    std::fclose(f);
  }
  return name;
}

}  // namespace detail

// The program's main: with --once W M, one pass of method M on workload W
// (the child's side of the fresh-process column); else the table. `peers`
// name the ratio columns. `budget` (seconds per median, argv[1] when given)
// sets how long each method is repeated.
template <class Setting>
int run(int argc, char** argv, const std::vector<Workload<Setting>>& workloads,
        const std::vector<Method<Setting>>& methods, const std::vector<std::string>& peers) {
  using namespace detail;
  if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
    const Workload<Setting>& w = workloads.at(std::strtoul(argv[2], nullptr, 10));
    const Method<Setting>& m = methods.at(std::strtoul(argv[3], nullptr, 10));
    malloc_trim(0);  // free heap pages back to the system: the pass must touch its own
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {  // VmHWM := VmRSS
      std::fputs("5", f);
      std::fclose(f);
    }
    const long before = status_kib("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    one_pass(m, w);
    const double t = seconds_since(t0) / static_cast<double>(w.pairs.size());
    std::printf("%.9f %ld\n", t, std::max(0L, status_kib("VmHWM") - before));
    return 0;
  }
  const double budget = argc > 1 ? std::atof(argv[1]) : 1.0;
  std::printf("CPU: %s; one core; times per pair\n\n", cpu_name().c_str());
  std::printf("| workload | method | score | median | G cells/s | fresh process | peak memory |");
  for (const std::string& p : peers) std::printf(" %s / this |", p.c_str());
  std::printf("\n|---|---|---|---|---|---|---|");
  for (std::size_t k = 0; k < peers.size(); ++k) std::printf("---|");
  std::printf("\n");
  for (std::size_t wi = 0; wi < workloads.size(); ++wi) {
    const Workload<Setting>& w = workloads[wi];
    double cells = 0;
    for (const Pair& p : w.pairs) cells += static_cast<double>(p.a.size()) * p.b.size();
    cells /= static_cast<double>(w.pairs.size());
    // Fresh processes first, while this one holds nothing beyond the inputs.
    std::vector<std::string> skipped(methods.size());
    std::vector<Fresh> fresh_runs(methods.size());
    for (std::size_t mi = 0; mi < methods.size(); ++mi) {
      skipped[mi] = methods[mi].skip(w);
      if (skipped[mi].empty()) fresh_runs[mi] = fresh(argv[0], wi, mi);
    }
    std::vector<double> median(methods.size(), -1);
    std::vector<long> sum(methods.size(), 0);
    for (std::size_t mi = 0; mi < methods.size(); ++mi) {
      if (skipped[mi].empty()) median[mi] = median_per_pair(methods[mi], w, budget, sum[mi]);
    }
    std::vector<double> peer_best(peers.size(), -1);
    for (std::size_t k = 0; k < peers.size(); ++k) {
      for (std::size_t mi = 0; mi < methods.size(); ++mi) {
        const std::string& name = methods[mi].name;
        const bool of_peer = name == peers[k] || name.rfind(peers[k] + " ", 0) == 0;
        if (median[mi] > 0 && of_peer &&
            (peer_best[k] < 0 || median[mi] < peer_best[k])) {
          peer_best[k] = median[mi];
        }
      }
    }
    long first_sum = 0;
    bool have_first = false;
    for (std::size_t mi = 0; mi < methods.size(); ++mi) {
      if (!skipped[mi].empty()) {
        std::printf("| %s | %s | skipped: %s | | | | |", w.name.c_str(), methods[mi].name.c_str(),
                    skipped[mi].c_str());
        for (std::size_t k = 0; k < peers.size(); ++k) std::printf(" |");
        std::printf("\n");
        continue;
      }
      if (!have_first) {
        first_sum = sum[mi];
        have_first = true;
      }
      const std::string score = (w.pairs.size() == 1 ? "" : "sum ") + std::to_string(sum[mi]);
      std::printf("| %s | %s | %s%s | %s | %.3g | %s | %s |", w.name.c_str(),
                  methods[mi].name.c_str(), score.c_str(),
                  sum[mi] == first_sum ? "" : " (differs!)", human_time(median[mi]).c_str(),
                  cells / median[mi] / 1e9, human_time(fresh_runs[mi].seconds).c_str(),
                  human_kib(fresh_runs[mi].peak_kib).c_str());
      for (double best : peer_best) {
        if (best > 0) {
          std::printf(" %.2f |", best / median[mi]);
        } else {
          std::printf(" |");
        }
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace velmora_bench

#endif  // VELMORA_BENCH_HARNESS_H
