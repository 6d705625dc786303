// Arbitrary bytes read as a point shapefile: every point, then once more after
// a reopen, with and without a re-quantising variant. Halting is off and
// messages are silenced.
#include <cstddef>
#include <cstdint>

#include "formats/lasreader_shp.hpp"
#include "fuzz_file.hpp"
#include "fuzz_quiet.hpp"

static void read_everything(LASreaderSHP& reader, const char* name) {
  if (!reader.open(name)) return;
  while (reader.read_point()) {
  }
  reader.close();
  if (!reader.reopen(name)) return;
  while (reader.read_point()) {
  }
  reader.close();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet();
  const char* name = fuzz_file(data, size, ".shp");
  {
    LASreaderSHP reader(nullptr);
    read_everything(reader, name);
  }
  {
    LASreaderSHPrescalereoffset reader(nullptr, 0.001, 0.001, 0.001, 10, 20, 30);
    read_everything(reader, name);
  }
  return 0;
}
