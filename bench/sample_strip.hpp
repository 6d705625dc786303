// The records of the generated airborne strip of make_sample (format 1, 28
// bytes each) for benchmarks of the point coders: written to a temporary file
// by the sample program, read back without its header, and removed. Empty when
// the program cannot run. MAKE_SAMPLE names the program.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/mydefs.hpp"

inline std::vector<U8> sample_strip_records(U32 points, const char* name) {
  const std::string path = "/tmp/" + std::string(name) + "_" + std::to_string(getpid()) + ".las";
  const std::string command = std::string(MAKE_SAMPLE) + " " + path + " " + std::to_string(points) + " 7";
  std::vector<U8> bytes;
  if (system(command.c_str()) != 0) return bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return bytes;
  for (int c; (c = fgetc(file)) != EOF;) bytes.push_back((U8)c);
  fclose(file);
  remove(path.c_str());
  U32 offset = 0;
  if (bytes.size() > 100) memcpy(&offset, &bytes[96], 4);  // offset to point data
  bytes.erase(bytes.begin(), bytes.begin() + std::min<size_t>(offset, bytes.size()));
  return bytes;
}

// A strip record (format 1) as the first 30 bytes of a POINT14 record: the
// same coordinates, intensity, returns, classification, user data, source
// and time, the scan direction kept, the angle in the finer unit.
inline void strip_record_as_point14(const U8* s, U8* r) {
  memcpy(r, s, 14);  // X, Y, Z, intensity
  const U8 returns = s[14];
  const U8 direction = (returns >> 6) & 1;
  r[14] = (U8)((returns & 7) | (((returns >> 3) & 7) << 4));
  r[15] = (U8)((s[15] >> 5) | (direction << 4) | (returns & 0xC0));
  r[16] = (U8)(s[15] & 31);
  r[17] = s[17];
  const I16 angle = (I16)std::lround((I8)s[16] / 0.006);
  memcpy(r + 18, &angle, 2);
  memcpy(r + 20, s + 18, 2);
  memcpy(r + 22, s + 20, 8);
}
