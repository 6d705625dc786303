/*
 * Makes a new private directory per instance with mkdtemp under the system temporary directory and
 * removes it with all its content on destruction. The name-based members resolve a name inside it
 * and hand over to the whole-file binary helpers. files_in walks the tree and lists every
 * non-directory entry by its path relative to the root.
 */
#include "support/temp_dir.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  std::error_code error;
  std::string base = std::filesystem::temp_directory_path(error).string();
  // Falls back to /tmp when the library reports no usable temporary directory.
  if (error || base.empty()) base = "/tmp";
  std::string pattern = base + "/voxsifter_test_XXXXXX";
  // mkdtemp fills in the six X's in place, so the string's own buffer is passed.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir, error);
}

void TempDir::write(const std::string& name, const std::string& bytes) const { write_file(file(name), bytes); }
std::string TempDir::read(const std::string& name) const { return read_file(file(name)); }
bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::set<std::string> files_in(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    // A link to a directory counts as a non-directory, so it is listed and not descended into.
    if (std::filesystem::is_directory(entry.symlink_status())) continue;
    names.insert(entry.path().lexically_relative(dir.path()).string());
  }
  return names;
}
