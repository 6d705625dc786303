// Writes copies of a LAS or VMB file with headers their writers never
// finished, for bench/unfinished_before_after.sh: "_unfinished" with every
// count 0 and the box a writer starts from (every minimum the largest
// double, every maximum its negative), "_unboxed" with that box alone,
// "_uncounted" with every count 0 alone. The fields are set by the
// independent fixture code; the points are not touched.
//
//   unfinished_copies in.las      (writes in_unfinished.las, in_unboxed.las, in_uncounted.las)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "tests/support/las_fixture.hpp"

namespace {

void zero_counts(std::string& bytes) {
  lasfix::put_u32(bytes, lasfix::header_offset("number_of_point_records"), 0);
  for (size_t r = 0; r < 5; r++) lasfix::put_u32(bytes, lasfix::header_offset("number_of_points_by_return") + 4 * r, 0);
  if (lasfix::get_u8(bytes, lasfix::header_offset("version_minor")) < 4) return;
  lasfix::put_u64(bytes, lasfix::header_offset("extended_number_of_point_records"), 0);
  for (size_t r = 0; r < 15; r++) {
    lasfix::put_u64(bytes, lasfix::header_offset("extended_number_of_points_by_return") + 8 * r, 0);
  }
}

void starting_box(std::string& bytes) {
  const double largest = std::numeric_limits<double>::max();
  for (const char* field : {"min_x", "min_y", "min_z"}) lasfix::put_f64(bytes, lasfix::header_offset(field), largest);
  for (const char* field : {"max_x", "max_y", "max_z"}) lasfix::put_f64(bytes, lasfix::header_offset(field), -largest);
}

bool write(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
  if (!out) std::fprintf(stderr, "cannot write '%s'\n", name.c_str());
  return (bool)out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: unfinished_copies in.las\n");
    return 1;
  }
  const std::string name = argv[1];
  std::ifstream in(name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in || bytes.size() < 227) {
    std::fprintf(stderr, "cannot read '%s'\n", name.c_str());
    return 1;
  }
  const size_t dot = name.rfind('.');
  const std::string base = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot);
  std::string unfinished = bytes, unboxed = bytes, uncounted = bytes;
  zero_counts(unfinished);
  starting_box(unfinished);
  starting_box(unboxed);
  zero_counts(uncounted);
  return write(base + "_unfinished" + extension, unfinished) && write(base + "_unboxed" + extension, unboxed) &&
                 write(base + "_uncounted" + extension, uncounted)
             ? 0
             : 1;
}
