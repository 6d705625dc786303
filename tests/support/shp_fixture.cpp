// Point shapefiles byte by byte (see the header).
#include "support/shp_fixture.hpp"

#include <algorithm>
#include <cstring>

namespace shpfix {

namespace {

// The most significant byte comes first: 9994 is 0x270A and is written as 00 00 27 0A.
void put_be32(std::string& out, int32_t v) {
  const uint32_t u = (uint32_t)v;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((char)((u >> shift) & 0xFF));
}
void put_le32(std::string& out, int32_t v) {
  const uint32_t u = (uint32_t)v;
  for (int shift = 0; shift < 32; shift += 8) out.push_back((char)((u >> shift) & 0xFF));
}
// The bit pattern is written low byte first, so the output is little-endian whatever the host's
// byte order.
void put_double(std::string& out, double v) {
  uint64_t bits;
  memcpy(&bits, &v, 8);
  for (int shift = 0; shift < 64; shift += 8) out.push_back((char)((bits >> shift) & 0xFF));
}

// Types 8, 18 and 28 carry a box, a count and a list of points; the other nonzero types carry one
// point.
bool is_multi(int32_t type) { return type == 8 || type == 18 || type == 28; }
bool has_z(int32_t type) { return type == 11 || type == 18; }
bool has_m(int32_t type) { return type == 11 || type == 18 || type == 21 || type == 28; }

// M values that stand out from every coordinate, so that a reader taking
// them for z is seen.
double m_of(size_t i) { return -9000.0 - (double)i; }

}  // namespace

// z is kept in the record even for types that do not write it.
Record point(int32_t shape_type, double x, double y, double z) {
  Record r;
  r.shape_type = shape_type;
  r.points = {{x, y, z}};
  return r;
}

Record multipoint(int32_t shape_type, std::vector<std::array<double, 3>> points) {
  Record r;
  r.shape_type = shape_type;
  r.points = std::move(points);
  return r;
}

Record null_shape() {
  Record r;
  r.shape_type = 0;
  return r;
}

// A single point with both z and M is 4 + 8*3 + 8 = 36 bytes; the null shape is the 4-byte type
// alone.
std::string content_bytes(const Record& r) {
  std::string c;
  put_le32(c, r.shape_type);
  const int32_t type = r.shape_type;
  if (type == 0) {
    // the type alone
  } else if (!is_multi(type)) {
    // A single-point record with no points writes the origin.
    const std::array<double, 3> p = r.points.empty() ? std::array<double, 3>{0, 0, 0} : r.points[0];
    put_double(c, p[0]);
    put_double(c, p[1]);
    if (has_z(type)) put_double(c, p[2]);
    if (has_m(type) && r.with_m) put_double(c, m_of(0));
  } else {
    // The box is xmin, ymin, xmax, ymax, seeded from the first point; with no points it stays all
    // zeros.
    double box[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < r.points.size(); i++) {
      const auto& p = r.points[i];
      box[0] = i == 0 ? p[0] : std::min(box[0], p[0]);
      box[1] = i == 0 ? p[1] : std::min(box[1], p[1]);
      box[2] = i == 0 ? p[0] : std::max(box[2], p[0]);
      box[3] = i == 0 ? p[1] : std::max(box[3], p[1]);
    }
    for (double b : box) put_double(c, b);
    // A set count can differ from the number of points actually written.
    put_le32(c, r.count ? *r.count : (int32_t)r.points.size());
    for (const auto& p : r.points) {
      put_double(c, p[0]);
      put_double(c, p[1]);
    }
    if (has_z(type)) {
      // A z range that no point has, to show it is skipped.
      put_double(c, -7777.0);
      put_double(c, 7777.0);
      for (const auto& p : r.points) put_double(c, p[2]);
    }
    if (has_m(type) && r.with_m) {
      // The M range runs from m_of(n) to m_of(0); for 3 points that is -9003 to -9000, around
      // values -9000, -9001 and -9002.
      put_double(c, m_of(r.points.size()));
      put_double(c, m_of(0));
      for (size_t i = 0; i < r.points.size(); i++) put_double(c, m_of(i));
    }
  }
  c += r.trailing;
  // The trailing bytes are added before the length is measured and the cut is taken after, so the
  // length counts the first and not the second; a cut larger than the content leaves it empty.
  c.resize(c.size() - std::min(r.cut, c.size()));
  return c;
}

std::string record_bytes(const Record& r, int32_t number) {
  const std::string content = content_bytes(r);
  std::string out;
  put_be32(out, r.number ? *r.number : number);
  // The length is in 16-bit words, so a 20-byte content gives 10, and an odd byte count rounds
  // down.
  put_be32(out, r.content_words ? *r.content_words : (int32_t)(content.size() / 2));
  return out + content;
}

std::string File::bytes() const {
  std::string body;
  for (size_t i = 0; i < records.size(); i++) body += record_bytes(records[i], (int32_t)i + 1);
  // The computed box takes z from the file's shape type, not from each record's, and always leaves
  // the M range at 0, 0; with no points it is all zeros.
  std::array<double, 8> b{};
  if (box) {
    b = *box;
  } else {
    bool first = true;
    for (const Record& r : records) {
      for (const auto& p : r.points) {
        const double z = has_z(shape_type) ? p[2] : 0.0;
        if (first) {
          b = {p[0], p[1], p[0], p[1], z, z, 0, 0};
          first = false;
        }
        b[0] = std::min(b[0], p[0]);
        b[1] = std::min(b[1], p[1]);
        b[2] = std::max(b[2], p[0]);
        b[3] = std::max(b[3], p[1]);
        b[4] = std::min(b[4], z);
        b[5] = std::max(b[5], z);
      }
    }
  }
  std::string out;
  put_be32(out, file_code);
  for (int i = 0; i < 5; i++) put_be32(out, 0);
  // The length counts the 100-byte header: one point record of 8 header bytes and 20 content bytes
  // gives (100 + 28) / 2 = 64.
  put_be32(out, file_length ? *file_length : (int32_t)((100 + body.size()) / 2));
  put_le32(out, version);
  put_le32(out, shape_type);
  // Version and shape type end at byte 36, and the eight doubles fill bytes 36 to 99.
  for (double v : b) put_double(out, v);
  return out + body;
}

}  // namespace shpfix
