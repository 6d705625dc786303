// A large benchmark input written in blocks of 4 MB: making a file of millions
// of records neither holds it all in memory nor pays a write per record.
#pragma once

#include <cstdio>
#include <string>

class BlockFile {
 public:
  // Opens `path` for writing and writes `header` first.
  BlockFile(const std::string& path, const std::string& header) : out_(fopen(path.c_str(), "wb")) { add(header); }
  ~BlockFile() {
    flush();
    if (out_) fclose(out_);
  }
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  void add(const std::string& bytes) {
    block_ += bytes;
    if (block_.size() >= (1 << 22)) flush();
  }

 private:
  void flush() {
    if (out_) fwrite(block_.data(), 1, block_.size(), out_);
    block_.clear();
  }
  FILE* out_;
  std::string block_;
};
