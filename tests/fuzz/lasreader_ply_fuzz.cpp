// Arbitrary bytes read as a PLY file, with and without the populate pass and
// point types chosen by the input's size: every vertex, seeks back and
// forward, then every vertex again after a reopen. Halting is off and
// messages are silenced.
#include <cstddef>
#include <cstdint>

#include "formats/lasreader_ply.hpp"
#include "fuzz_file.hpp"
#include "fuzz_quiet.hpp"

static void read_everything(LASreaderPLY& reader, const char* name, U8 point_type, bool populate) {
  if (!reader.open(name, point_type, populate)) return;
  while (reader.read_point()) {
  }
  if (reader.seek(1)) reader.read_point();
  if (reader.seek(0)) reader.read_point();
  if (reader.seek(3)) reader.read_point();
  reader.close();
  if (!reader.reopen(name)) return;
  while (reader.read_point()) {
  }
  reader.close();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet();
  const char* name = fuzz_file(data, size, ".ply");
  static const U8 POINT_TYPES[4] = {0, 3, 6, 8};
  {
    LASreaderPLY reader(nullptr);
    reader.set_translate_intensity(10);
    read_everything(reader, name, POINT_TYPES[size % 4], true);
  }
  {
    LASreaderPLYrescale reader(nullptr, 0.01, 0, 0.01);
    read_everything(reader, name, 0, false);
  }
  return 0;
}
