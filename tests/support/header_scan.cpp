// The header check against the points, shared by the tests of whole runs.
#include "support/header_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>

RawBox raw_box_of(const std::vector<lasfix::Point>& points) {
  RawBox box = {{INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MIN}};
  for (const lasfix::Point& p : points) {
    const int32_t v[3] = {p.X, p.Y, p.Z};
    for (int a = 0; a < 3; a++) {
      box.lo[a] = std::min(box.lo[a], v[a]);
      box.hi[a] = std::max(box.hi[a], v[a]);
    }
  }
  return box;
}

void expect_header_matches_points(const lasfix::Parsed& out) {
  using lasfix::Point;
  const lasfix::Header& h = out.header;
  const uint64_t n = out.points.size();
  const bool extended = (h.point_data_format & 0x3F) >= 6;
  EXPECT_EQ(out.point_count(), n);
  if (h.version_minor >= 4) {
    EXPECT_EQ(*h.extended_number_of_point_records, n);
  }
  std::array<uint64_t, 16> by_return{};
  for (const Point& p : out.points) by_return[p.return_number & (extended ? 15 : 7)]++;
  // Point formats 6 to 10 leave the legacy counts at 0 where the extended
  // counts carry the points; before LAS 1.4 only the legacy counts can.
  const bool legacy_zero = extended && h.version_minor >= 4;
  if (legacy_zero) {
    EXPECT_EQ(*h.number_of_point_records, 0u);
  } else {
    EXPECT_EQ(*h.number_of_point_records, n);
  }
  for (int r = 1; r <= 5; r++) {
    SCOPED_TRACE("return " + std::to_string(r));
    EXPECT_EQ((*h.number_of_points_by_return)[r - 1], legacy_zero ? 0 : by_return[r]);
  }
  if (h.version_minor >= 4) {
    for (int r = 1; r <= 15; r++) EXPECT_EQ((*h.extended_number_of_points_by_return)[r - 1], by_return[r]);
  }
  if (n == 0) return;
  const RawBox box = raw_box_of(out.points);
  const int32_t* lo = box.lo;
  const int32_t* hi = box.hi;
  // The bounds are coordinates: under a negative scale factor the smallest
  // integer gives the largest one.
  const double scale[3] = {h.x_scale_factor, h.y_scale_factor, h.z_scale_factor};
  const double offset[3] = {h.x_offset, h.y_offset, h.z_offset};
  const double min[3] = {*h.min_x, *h.min_y, *h.min_z};
  const double max[3] = {*h.max_x, *h.max_y, *h.max_z};
  for (int a = 0; a < 3; a++) {
    SCOPED_TRACE("axis " + std::to_string(a));
    const double from_lo = lo[a] * scale[a] + offset[a];
    const double from_hi = hi[a] * scale[a] + offset[a];
    EXPECT_EQ(min[a], std::min(from_lo, from_hi));
    EXPECT_EQ(max[a], std::max(from_lo, from_hi));
  }
}
