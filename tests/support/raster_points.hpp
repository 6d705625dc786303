// The points a raster reader delivers, as real coordinates and as the raw
// integers, read to the end of the pass; the synthetic header's fields and
// its raster record, as the raster tests check them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/lasreader.hpp"
#include "support/raster_fixture.hpp"
#include "support/today.hpp"

namespace rasterpoints {

using XYZ = std::array<double, 3>;

inline std::vector<XYZ> read_coordinates(LASreader& reader) {
  std::vector<XYZ> points;
  while (reader.read_point()) points.push_back({reader.point.get_x(), reader.point.get_y(), reader.point.get_z()});
  return points;
}

inline std::vector<std::array<I32, 3>> read_integers(LASreader& reader) {
  std::vector<std::array<I32, 3>> points;
  while (reader.read_point()) points.push_back({reader.point.X, reader.point.Y, reader.point.Z});
  return points;
}

// The raster record "Raster VMB" 7113 of the header, when there is one.
inline std::optional<rasterfix::RasterRecord> raster_record_of(const LASheader& header) {
  const LASvlrRecord* record = header.get_vlr("Raster VMB", 7113);
  if (record == nullptr) return std::nullopt;
  return rasterfix::parse_raster_record(std::string((const char*)record->data, record->record_length_after_header));
}

// What a reader's synthetic header says of itself and of its points.
struct SyntheticHeader {
  std::string generating_software;
  U32 number_of_point_records;
  std::array<double, 6> box;  // min x, max x, min y, max y, min z, max z
};
inline void expect_synthetic_header(const LASheader& h, const SyntheticHeader& expected) {
  EXPECT_EQ(h.generating_software, expected.generating_software);
  // Created the day it is converted.
  EXPECT_TRUE(today::made_today(h.file_creation_day, h.file_creation_year))
      << today::shown(h.file_creation_day, h.file_creation_year);
  EXPECT_EQ(h.point_data_format, 0);
  EXPECT_EQ(h.point_data_record_length, 20);
  EXPECT_EQ(h.number_of_point_records, expected.number_of_point_records);
  EXPECT_EQ((std::array<double, 6>{h.min_x, h.max_x, h.min_y, h.max_y, h.min_z, h.max_z}), expected.box);
}

}  // namespace rasterpoints
