// Aligns two strings with velmora's C++ core and prints both records.
#include <iostream>
#include <string>

#include "velmora_cpu.h"

int main(int argc, char** argv) {
  const std::string a = argc > 2 ? argv[1] : "ACGTACGTTGCA";
  const std::string b = argc > 2 ? argv[2] : "ACGACGTTGGCA";

  // Edit distance, reported when at most smax (0..511), with one alignment.
  velmora_cpu::EditResult e = velmora_cpu::align_edit(a, b, /*smax=*/10, /*return_cigar=*/true);
  std::cout << "edit:  score " << e.score << ", resolved " << e.resolved << ", cigar "
            << e.cigar << ", rescore_ok " << e.rescore_ok << ", wellformed_ok "
            << e.wellformed_ok << "\n";

  // Local alignment: +2 a match, -1 a mismatch, a gap of k costs 3 + (k - 1) * 1.
  velmora_cpu::SWParams p{/*match=*/2, /*mismatch=*/-1, /*gap_open=*/3, /*gap_extend=*/1};
  velmora_cpu::SWResult s = velmora_cpu::align_sw(a, b, p, /*return_cigar=*/true);
  std::cout << "local: score " << s.score << ", a[" << s.start_i << ".." << s.end_i
            << "], b[" << s.start_j << ".." << s.end_j << "] (0-based), cigar " << s.cigar
            << ", rescore_ok " << s.rescore_ok << ", wellformed_ok " << s.wellformed_ok
            << "\n";
  return e.rescore_ok && s.rescore_ok ? 0 : 1;
}
