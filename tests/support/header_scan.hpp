// A check of a written file's header against a scan of its points, for every
// test that reads back an output of the tool.
#pragma once

#include "support/las_fixture.hpp"

// The header must describe the points in the file: count, counts by return
// (legacy and extended) and bounds, computed here from the point records.
void expect_header_matches_points(const lasfix::Parsed& out);

// The smallest and largest raw integers X, Y and Z of the points; a box of
// no points is empty (lo above hi).
struct RawBox {
  int32_t lo[3];
  int32_t hi[3];
};
RawBox raw_box_of(const std::vector<lasfix::Point>& points);
