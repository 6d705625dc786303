// The points a raster reader delivers, as real coordinates and as the raw
// integers, read to the end of the pass.
#pragma once

#include <array>
#include <vector>

#include "core/lasreader.hpp"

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

}  // namespace rasterpoints
