// Hand-checked alignments shared by every test of the kernels, from the tables
// that the R tests read too (tests/testthat/cases).
#ifndef VELMORA_TESTS_CASES_H
#define VELMORA_TESTS_CASES_H

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "inputs.h"
#include "velmora_cpu.h"

namespace velmora_test {

struct EditCase {
  EditInput in;
  velmora_cpu::EditResult want;
};

inline velmora_cpu::EditResult edit_record(int32_t score, bool resolved, std::string cigar,
                                           bool rescore_ok, bool wellformed_ok) {
  velmora_cpu::EditResult r;
  r.score = score;
  r.resolved = resolved;
  r.cigar = std::move(cigar);
  r.rescore_ok = rescore_ok;
  r.wellformed_ok = wellformed_ok;
  return r;
}

// The tables hold one case a line, fields separated by tabs, a header first;
// tests/testthat/cases/README.md gives the notation of the string fields.
inline std::vector<std::vector<std::string>> read_cases(const std::string& file) {
  const std::string path = std::string(VELMORA_CASES_DIR) + "/" + file;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> fields(1);
    for (char c : line) {
      if (c == '\t') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

// "\xNN" is a byte in hexadecimal, "c{n}" n copies of the byte before the
// brace, "NA" no string (an empty one in the records).
inline std::string decode_case(const std::string& field) {
  if (field == "NA") return "";
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field.compare(i, 2, "\\x") == 0) {
      out += static_cast<char>(std::stoi(field.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (field[i] == '{' && !out.empty()) {
      const std::size_t close = field.find('}', i);
      const std::size_t copies = std::stoul(field.substr(i + 1, close - i - 1));
      out.append(copies - 1, out.back());
      i = close;
    } else {
      out += field[i];
    }
  }
  return out;
}

inline int32_t case_number(const std::string& field) {
  return field == "NA" ? -1 : static_cast<int32_t>(std::stoll(field));
}

inline bool case_flag(const std::string& field) { return field == "TRUE"; }

inline std::vector<EditCase> edit_cases() {
  std::vector<EditCase> cases;
  for (const std::vector<std::string>& f : read_cases("edit.tsv")) {
    cases.push_back({{decode_case(f[0]), decode_case(f[1]), case_number(f[2]), case_flag(f[3])},
                     edit_record(case_number(f[4]), case_flag(f[5]), decode_case(f[6]),
                                 case_flag(f[7]), case_flag(f[8]))});
  }
  return cases;
}

struct SWCase {
  SWInput in;
  velmora_cpu::SWResult want;
};

// A resolved local record: score, op string, start and end in a and b, and
// the two self-check flags.
inline velmora_cpu::SWResult sw_record(int32_t score, std::string cigar, int32_t start_i,
                                       int32_t start_j, int32_t end_i, int32_t end_j,
                                       bool rescore_ok, bool wellformed_ok) {
  velmora_cpu::SWResult r;
  r.score = score;
  r.resolved = true;
  r.cigar = std::move(cigar);
  r.start_i = start_i;
  r.start_j = start_j;
  r.end_i = end_i;
  r.end_j = end_j;
  r.rescore_ok = rescore_ok;
  r.wellformed_ok = wellformed_ok;
  return r;
}

// All with return_cigar; every one resolves. The last case holds bytes R
// strings cannot (NUL), so it lives here only.
inline std::vector<SWCase> sw_cases() {
  std::vector<SWCase> cases;
  for (const std::vector<std::string>& f : read_cases("local.tsv")) {
    const velmora_cpu::SWParams params{case_number(f[2]), case_number(f[3]), case_number(f[4]),
                                       case_number(f[5])};
    cases.push_back({{decode_case(f[0]), decode_case(f[1]), params, true},
                     sw_record(case_number(f[6]), decode_case(f[7]), case_number(f[8]),
                               case_number(f[9]), case_number(f[10]), case_number(f[11]),
                               case_flag(f[12]), case_flag(f[13]))});
  }
  cases.push_back({{std::string("\x00\x01\xff", 3), std::string("\x01\xff\x00", 3), {1, -1, 2, 1}, true},
                   sw_record(2, "MM", 1, 0, 2, 1, true, true)});
  return cases;
}

}  // namespace velmora_test

#endif  // VELMORA_TESTS_CASES_H
