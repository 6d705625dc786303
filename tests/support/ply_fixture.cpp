// PLY files byte by byte (see the header).
#include "support/ply_fixture.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace plyfix {

namespace {

// Copies the value's bytes in host order and reverses them for big-endian; e.g. uint16 258 gives
// bytes 02 01, or 01 02 when big-endian.
template <typename T>
std::string packed(T value, bool big_endian) {
  unsigned char bytes[sizeof(T)];
  memcpy(bytes, &value, sizeof(T));
  std::string out;
  // The host is little-endian (x86-64).
  for (size_t i = 0; i < sizeof(T); i++) out.push_back((char)bytes[big_endian ? sizeof(T) - 1 - i : i]);
  return out;
}

// Any name that is not a float type counts as an integer, unknown names included.
bool is_integer_type(const std::string& type) {
  return type != "float" && type != "float32" && type != "double" && type != "float64";
}

}  // namespace

// The C casts cut fractions toward zero, so 1.7 stored as uchar becomes 1; a type name outside the
// list throws.
std::string encode(const std::string& type, double v, bool big_endian) {
  if (type == "char" || type == "int8") return packed<int8_t>((int8_t)v, big_endian);
  if (type == "uchar" || type == "uint8") return packed<uint8_t>((uint8_t)v, big_endian);
  if (type == "short" || type == "int16") return packed<int16_t>((int16_t)v, big_endian);
  if (type == "ushort" || type == "uint16") return packed<uint16_t>((uint16_t)v, big_endian);
  if (type == "int" || type == "int32") return packed<int32_t>((int32_t)v, big_endian);
  if (type == "uint" || type == "uint32") return packed<uint32_t>((uint32_t)v, big_endian);
  if (type == "float" || type == "float32") return packed<float>((float)v, big_endian);
  if (type == "double" || type == "float64") return packed<double>(v, big_endian);
  throw std::runtime_error("no PLY type " + type);
}

std::vector<Property> xyz(const std::string& type) { return {{type, "x"}, {type, "y"}, {type, "z"}}; }

std::string File::header() const {
  std::string h = "ply\n";
  h += form == Form::ASCII
           ? "format ascii 1.0\n"
           : (form == Form::BINARY_LE ? "format binary_little_endian 1.0\n" : "format binary_big_endian 1.0\n");
  for (const std::string& l : lines_before) h += l + "\n";
  // A set vertex_count is written instead of the real number of vertices, so a header can promise
  // more or fewer vertices than the data holds.
  h += "element vertex " + std::to_string(vertex_count ? *vertex_count : (long long)vertices.size()) + "\n";
  for (const Property& p : properties) h += "property " + p.type + " " + p.name + "\n";
  for (const std::string& l : lines_after) h += l + "\n";
  return h + "end_header\n";
}

std::string File::data() const {
  std::string d;
  for (const std::vector<double>& v : vertices) {
    // A vertex without exactly one value per property throws rather than writing a short or long
    // record.
    if (v.size() != properties.size()) throw std::runtime_error("one value per property");
    if (form == Form::ASCII) {
      for (size_t k = 0; k < v.size(); k++) {
        char text[64];
        if (is_integer_type(properties[k].type)) {
          // Integer types are printed through long long, so fractions are cut; float types use 17
          // significant digits, enough to read a double back exactly.
          snprintf(text, sizeof(text), "%lld", (long long)v[k]);
        } else {
          snprintf(text, sizeof(text), "%.17g", v[k]);
        }
        d += (k ? " " : "") + std::string(text);
      }
      d += "\n";
    } else {
      // Binary records are packed with no separators, each value in the width of its type, and
      // only BINARY_BE reverses the bytes.
      for (size_t k = 0; k < v.size(); k++) d += encode(properties[k].type, v[k], form == Form::BINARY_BE);
    }
  }
  return d;
}

}  // namespace plyfix
