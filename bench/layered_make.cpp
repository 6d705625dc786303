// Makes a LAS 1.4 file of layered points (format 6 or 8) from a LAS file of
// the generated airborne strip (format 1): the same coordinates, time,
// intensity, returns, classes, user data and source, the scan angle in the
// finer unit, the scan direction kept, the edge of each flight line marked,
// and for format 8 colours and near infrared that follow height, class and
// intensity, so that every field stream of the layered coder carries data.
// The tool then compresses it into VMB. Written by our own writer: this file
// serves benchmarks only, never a test.
//
//   layered_make in.las out.las [6|8]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "formats/lasreader_las.hpp"
#include "formats/laswriter_las.hpp"

int main(int argc, char* argv[]) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s in.las out.las [6|8]\n", argv[0]);
    return 1;
  }
  const U8 format = argc > 3 ? (U8)atoi(argv[3]) : 8;
  if (format != 6 && format != 8) {
    fprintf(stderr, "format %d: only 6 and 8\n", format);
    return 1;
  }
  LASreaderLAS reader(nullptr);
  if (!reader.open(argv[1])) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const LASheader& in = reader.header;
  LASheader header;
  header.version_major = 1;
  header.version_minor = 4;
  header.header_size = 375;
  header.offset_to_point_data = 375;
  header.point_data_format = format;
  header.point_data_record_length = format == 6 ? 30 : 38;
  header.global_encoding = 1;
  header.x_scale_factor = in.x_scale_factor;
  header.y_scale_factor = in.y_scale_factor;
  header.z_scale_factor = in.z_scale_factor;
  header.x_offset = in.x_offset;
  header.y_offset = in.y_offset;
  header.z_offset = in.z_offset;
  header.min_x = in.min_x;
  header.min_y = in.min_y;
  header.min_z = in.min_z;
  header.max_x = in.max_x;
  header.max_y = in.max_y;
  header.max_z = in.max_z;
  strncpy(header.generating_software, "layered_make", sizeof(header.generating_software) - 1);
  LASpoint point;
  if (!point.init(&header, format, header.point_data_record_length)) {
    fprintf(stderr, "cannot make points of format %d\n", format);
    return 1;
  }
  LASwriterLAS writer;
  if (!writer.open(argv[2], &header)) {
    fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  U8 last_direction = 2;
  const LASpoint& p = reader.point;
  while (reader.read_point()) {
    point.X = p.X;
    point.Y = p.Y;
    point.Z = p.Z;
    point.intensity = p.intensity;
    point.set_extended_return_number(p.get_return_number());
    point.set_extended_number_of_returns(p.get_number_of_returns());
    point.set_return_number(p.get_return_number());
    point.set_number_of_returns(p.get_number_of_returns());
    const U8 klass = p.get_classification();
    point.extended_classification = klass;
    point.set_classification(klass);
    const U8 direction = p.get_scan_direction_flag();
    point.set_scan_direction_flag(direction);
    // The first point of each line after a turn lies on the edge.
    point.set_edge_of_flight_line(direction != last_direction ? 1 : 0);
    last_direction = direction;
    point.extended_scan_angle = LASpoint::extended_scan_angle_of(p.scan_angle_rank);
    point.scan_angle_rank = p.scan_angle_rank;
    point.user_data = p.user_data;
    point.point_source_ID = p.point_source_ID;
    point.gps_time = p.gps_time;
    if (format == 8) {
      const U32 height = (U32)(p.Z > 0 ? p.Z : 0);
      point.rgb[0] = (U16)(height * 7 + klass * 1024);
      point.rgb[1] = (U16)(p.intensity * 3 + height);
      point.rgb[2] = (U16)(klass * 8000 + (height & 255));
      point.rgb[3] = (U16)(p.intensity * 5 + klass * 512);
    }
    if (!writer.write_point(&point)) {
      fprintf(stderr, "cannot write a point to %s\n", argv[2]);
      return 1;
    }
    writer.update_inventory(&point);
  }
  writer.update_header(&header, true);
  writer.close(true);
  reader.close();
  return 0;
}
