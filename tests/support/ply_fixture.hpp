// PLY files for the tests, written from the PLY layout: a text header ending
// in "end_header", then the vertices as lines of numbers (ascii) or as packed
// records in either byte order. Shares no code with the reader.
//
//   plyfix::File f;                                   // ascii
//   f.form = plyfix::Form::BINARY_BE;
//   f.properties = {{"float", "x"}, {"float", "y"}, {"float", "z"}, {"uchar", "red"}};
//   f.vertices = {{1.5, 2, 3, 200}, {4, 5, 6, 7}};
//   temp.write("in.ply", f.bytes());
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plyfix {

enum class Form { ASCII, BINARY_LE, BINARY_BE };

struct Property {
  std::string type;  // char/int8, uchar/uint8, short/int16, ushort/uint16, int/int32, uint/uint32, float/float32,
                     // double/float64
  std::string name;
};

struct File {
  Form form = Form::ASCII;
  std::vector<std::string> lines_before;  // header lines before the vertex element
  std::string data_before;                // the data of the elements they declare
  std::vector<Property> properties;
  std::vector<std::string> lines_after;       // header lines after the vertex properties
  std::optional<long long> vertex_count;      // vertices.size()
  std::vector<std::vector<double>> vertices;  // one value per property
  std::string tail;                           // bytes after the vertex data

  std::string header() const;
  // The vertex data: ascii lines, or records by the property types.
  std::string data() const;
  std::string bytes() const { return header() + data_before + data() + tail; }
};

// The value as stored by a PLY type in the file's byte order.
std::string encode(const std::string& type, double value, bool big_endian);

// The usual vertex: float x, y, z.
std::vector<Property> xyz(const std::string& type = "float");

}  // namespace plyfix
