// Arbitrary bytes as the layer file of a small point file: the header is
// checked against the point file's, the layers are loaded (all of them, and
// all but the last) and every point is read through them. The point file is
// LAS 1.4 of format 6 when the copied version minor (byte 77) says 4 or more,
// else LAS 1.2 of format 1. Errors must not end the process here: halting is
// off and messages are silenced.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/bytestreamin_array.hpp"
#include "core/bytestreamout_array.hpp"
#include "formats/lasreader_las.hpp"
#include "formats/laswriter_las.hpp"
#include "fuzz_quiet.hpp"
#include "layers/lasapply.hpp"

// Sixteen points with four classes and two returns each.
static std::string make_point_file(bool las14) {
  LASheader header;
  if (las14) {
    header.version_minor = 4;
    header.header_size = 375;
    header.offset_to_point_data = 375;
    header.point_data_format = 6;
    header.point_data_record_length = 30;
  } else {
    header.point_data_format = 1;
    header.point_data_record_length = 28;
  }
  ByteStreamOutArrayLE out(4096);
  LASwriterLAS writer;
  writer.delete_stream = false;  // the bytes are read from it afterwards
  if (!writer.open(&out, &header)) abort();
  LASpoint point;
  if (!point.init(&header, header.point_data_format, header.point_data_record_length)) abort();
  for (int i = 0; i < 16; i++) {
    point.X = 100 * i;
    point.Y = -50 * i;
    point.Z = 7 * i;
    point.intensity = (U16)i;
    point.set_classification((U8)(i % 4));
    point.extended_classification = (U8)(i % 4);
    point.set_return_number((U8)(1 + i % 2));
    point.set_number_of_returns(2);
    point.set_extended_return_number((U8)(1 + i % 2));
    point.set_extended_number_of_returns(2);
    point.gps_time = i;
    writer.write_point(&point);
    writer.update_inventory(&point);
  }
  writer.update_header(&header, true);
  writer.close();
  return std::string((const char*)out.getData(), (size_t)out.getSize());
}

// The point file's name (never written: the reader reads it from memory) and
// the layer file beside it, in a directory of this process.
struct Files {
  std::string directory;
  std::string point_file;
  std::string layer_file;
  Files() {
    char name[] = "/tmp/lasapply_fuzz_XXXXXX";
    if (mkdtemp(name) == nullptr) abort();
    directory = name;
    point_file = directory + "/points.las";
    layer_file = directory + "/points.lay";
  }
  ~Files() {
    unlink(layer_file.c_str());
    rmdir(directory.c_str());
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet();
  static const Files files;
  static const std::string points[2] = {make_point_file(false), make_point_file(true)};
  FILE* lay = fopen(files.layer_file.c_str(), "wb");
  if (lay == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, lay);
  fclose(lay);
  const std::string& point_file = points[size > 77 && data[77] >= 4 ? 1 : 0];
  for (const I32 layers : {I32_MAX, -1}) {
    LASreaderLAS* inner = new LASreaderLAS(nullptr);
    if (!inner->open(new ByteStreamInArrayLE((const U8*)point_file.data(), (I64)point_file.size()))) abort();
    LASapply apply(nullptr);
    // Without layers applied the inner reader stays the caller's.
    if (!apply.open(files.point_file.c_str(), inner, 4096) || !apply.load_layers(layers)) {
      inner->close(true);
      delete inner;
      continue;
    }
    while (apply.read_point()) {
    }
  }
  return 0;
}
