// Aligns two strings with velmora's C++ core and prints both records; views
// of the strings and the program's other unit must give the same ones.
#include <velmora/velmora_cpu.h>

#include <iostream>
#include <string>
#include <string_view>

#include "units.h"

int main(int argc, char** argv) {
  const std::string a = argc > 2 ? argv[1] : "ACGTACGTTGCA";
  const std::string b = argc > 2 ? argv[2] : "ACGACGTTGGCA";

  std::cout << "velmora " << VELMORA_VERSION_STRING << "\n";

  // Edit distance, reported when at most smax (0..511), with one alignment.
  const velmora_cpu::EditResult e = velmora_cpu::align_edit(a, b, /*smax=*/10, /*return_cigar=*/true);
  std::cout << "edit:  score " << e.score << ", resolved " << e.resolved << ", cigar "
            << e.cigar << ", rescore_ok " << e.rescore_ok << ", wellformed_ok "
            << e.wellformed_ok << "\n";

  // Local alignment: +2 a match, -1 a mismatch, a gap of k costs 3 + (k - 1) * 1.
  const velmora_cpu::SWParams p{/*match=*/2, /*mismatch=*/-1, /*gap_open=*/3, /*gap_extend=*/1};
  const velmora_cpu::SWResult s = velmora_cpu::align_sw(a, b, p, /*return_cigar=*/true);
  std::cout << "local: score " << s.score << ", a[" << s.start_i << ".." << s.end_i
            << "], b[" << s.start_j << ".." << s.end_j << "] (0-based), cigar " << s.cigar
            << ", rescore_ok " << s.rescore_ok << ", wellformed_ok " << s.wellformed_ok
            << "\n";

  // Views into a larger buffer: no copy, the same records.
  const std::string buffer = "xx" + a + "yy" + b + "zz";
  const std::string_view va(buffer.data() + 2, a.size());
  const std::string_view vb(buffer.data() + 4 + a.size(), b.size());
  bool agree = same_edit(velmora_cpu::align_edit(va, vb, 10, true), e) &&
               same_local(velmora_cpu::align_sw(va, vb, p, true), s);

  // Where the CPU has AVX2, the unit built for it.
#ifdef CONSUMER_WIDE_UNIT
  if (__builtin_cpu_supports("avx2")) {
    agree = agree && same_edit(edit_wide(a, b), e) && same_local(local_wide(a, b), s);
  }
#endif
  std::cout << "views and other unit agree " << agree << "\n";
  return agree && e.rescore_ok && s.rescore_ok ? 0 : 1;
}
