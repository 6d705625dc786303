// Readers that open their input by name get the fuzz bytes in a file of the
// process, written anew for every input and removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The file holding `data`; its name ends in `extension` (the same one for
// every call of a process).
inline const char* fuzz_file(const uint8_t* data, size_t size, const char* extension) {
  static std::string name;
  if (name.empty()) {
    std::string pattern = "/tmp/voxsifter_fuzz_XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) abort();
    close(descriptor);
    unlink(pattern.c_str());
    name = pattern + extension;
    atexit([] { unlink(name.c_str()); });
  }
  FILE* file = fopen(name.c_str(), "wb");
  if (file == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, file) != size) abort();
  fclose(file);
  return name.c_str();
}
