// Readers that open files by name are fuzzed through files: one temporary
// directory per process, removed when the process ends; each reader opens
// its file, reads every point, reopens and reads again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Never destroyed, so that the removal at exit still finds the name.
inline const std::string& fuzz_directory() {
  static const std::string* directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "voxsifter_fuzz_XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    auto* path = new std::string(made ? made : std::filesystem::temp_directory_path().string());
    if (made) {
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(fuzz_directory(), ignored);
      });
    }
    return path;
  }();
  return *directory;
}

// `size` bytes at `data` as the file `name` in the fuzz directory; its path.
inline std::string fuzz_file(const char* name, const uint8_t* data, size_t size) {
  const std::string path = fuzz_directory() + "/" + name;
  FILE* file = fopen(path.c_str(), "wb");
  if (file) {
    if (size > 0) fwrite(data, 1, size, file);
    fclose(file);
  }
  return path;
}

// open(name, args...), every point, reopen(name), every point.
template <class Reader, class... Args>
void read_twice(Reader& reader, const std::string& name, Args... args) {
  if (!reader.open(name.c_str(), args...)) return;
  while (reader.read_point()) {
  }
  reader.close();
  if (!reader.reopen(name.c_str())) return;
  while (reader.read_point()) {
  }
  reader.close();
}
