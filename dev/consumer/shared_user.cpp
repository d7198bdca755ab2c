// Calls velmora through the shared library: prints the local op string.
#include <iostream>

#include "shared_library.h"

int main() {
  std::cout << "shared library: " << local_report("ACGTACGTTGCA", "ACGACGTTGGCA") << "\n";
}
