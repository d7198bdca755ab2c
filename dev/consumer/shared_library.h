// The function the shared library built from shared_library.cpp exports.
#ifndef VELMORA_CONSUMER_SHARED_LIBRARY_H
#define VELMORA_CONSUMER_SHARED_LIBRARY_H

#include <string>

// The op string of the local alignment of a and b (the README's parameters).
std::string local_report(const std::string& a, const std::string& b);

#endif  // VELMORA_CONSUMER_SHARED_LIBRARY_H
