// The shape of a kernel registry: one row per variant of a kernel family, and
// the dispatch rule shared by every family (the first row that this CPU can
// run and that accepts the inputs). edit.h and sw.h
// hold the two tables.
#ifndef VELMORA_CPU_REGISTRY_H
#define VELMORA_CPU_REGISTRY_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "features.h"
#include "detail.h"
#include "types.h"

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {

// One variant of a kernel whose calls look like align(a, b, setting,
// return_cigar): `Setting` is smax for the edit kernel, SWParams for the
// local one. `align` returns the reference's record for every input that
// `accepts` admits; it is never to be called with any other.
template <class Result, class Setting>
struct Variant {
  using result_type = Result;
  using setting_type = Setting;
  using AcceptsFn = bool (*)(std::string_view a, std::string_view b, const Setting& setting);
  using AlignFn = Result (*)(std::string_view a, std::string_view b, Setting setting,
                             bool return_cigar);

  const char* name;  // algorithm, then ISA and lane width: "striped_avx2_16"
  Isa isa;
  int lane_bits;       // width of one vector lane in bits; 0 for scalar code
  AcceptsFn accepts;   // the variant's bounds on lengths and setting
  AlignFn align;

  bool available() const { return cpu_has(isa); }
  bool runs(std::string_view a, std::string_view b, const Setting& setting) const {
    return available() && accepts(a, b, setting);
  }
};

template <class Setting>
bool accepts_any(std::string_view, std::string_view, const Setting&) {
  return true;
}

// The row dispatch takes: the first one this CPU can run that accepts these
// inputs. Every dispatch table ends with a portable row that accepts
// everything; oracles and rows for tests only have tables of their own.
template <class Result, class Setting>
const Variant<Result, Setting>& choose(const std::vector<Variant<Result, Setting>>& table,
                                       std::string_view a, std::string_view b,
                                       const Setting& setting) {
  for (const auto& row : table) {
    if (row.runs(a, b, setting)) return row;
  }
  raise<std::logic_error>("kernel table without a row that accepts every input");
}

// One call through the row choose() picks.
template <class Result, class Setting>
Result dispatch(const std::vector<Variant<Result, Setting>>& table, std::string_view a,
                std::string_view b, Setting setting, bool return_cigar) {
  return choose(table, a, b, setting).align(a, b, setting, return_cigar);
}

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_REGISTRY_H
