// Arbitrary bytes opened as a QFIT file through the memory stream, by the
// reader and by a variant that re-expresses the points; every point is read,
// then the reader seeks into the middle and back. Errors must not end the
// process here: halting is off and messages are silenced.
//
// The seeds in corpus/lasreader_qfit are made by the fixture builder, with
// this file built as a program (from the repository root):
//   g++ -std=c++20 -I. -Itests -DLASREADER_QFIT_MAKE_SEEDS tests/fuzz/lasreader_qfit_fuzz.cpp
//       tests/support/binfmt_fixture.cpp -o make_seeds
//   ./make_seeds tests/fuzz/corpus/lasreader_qfit
#ifndef LASREADER_QFIT_MAKE_SEEDS
#include <cstddef>
#include <cstdint>

#include "formats/lasreader_qfit.hpp"
#include "fuzz_quiet.hpp"
#include "read_everything.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet();
  {
    LASreaderQFIT reader(nullptr);
    read_everything(reader, data, size);
  }
  {
    LASreaderQFITrescalereoffset reader(nullptr, 0.01, 0.01, 0.01, 10, -20, 0);
    read_everything(reader, data, size);
  }
  return 0;
}

#else
#include <cstdio>
#include <string>

#include "support/binfmt_fixture.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const auto write = [&](const char* name, const binfix::QfitFile& file) {
    const std::string bytes = file.bytes();
    FILE* out = fopen((std::string(argv[1]) + "/" + name).c_str(), "wb");
    if (out == nullptr) return;
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
  };
  for (const int length : {40, 48, 56}) {
    for (const bool big_endian : {false, true}) {
      binfix::QfitFile f;
      f.record_length = length;
      f.big_endian = big_endian;
      for (uint32_t i = 0; i < 60; i++) f.records.push_back(binfix::qfit_record(i));
      f.tail = "partial";
      write(("records_" + std::to_string(length) + (big_endian ? "_be" : "_le") + ".qi").c_str(), f);
    }
  }
  binfix::QfitFile gap;
  gap.gap = std::string(9, '\x11');
  gap.records.push_back(binfix::qfit_record(3));
  write("gap.qi", gap);
  return 0;
}
#endif
