// Layer file fixtures, built and read back byte by byte.
//
// A second reading of the layer file layout (file header "LAYF" with its copy
// of the point file's header, layer records with their header values, ignore
// class words, description, the kinds' own headers and point data). It shares
// no code with layers/ (it does not include its headers), so a test of the
// applying reader fed by it is not our writer agreeing with itself. Only the
// coded bits of a delete layer come from the arithmetic coder, which has tests
// of its own.
//
// Build a layer file for a point file:
//   lasfix::Built las = f.build();
//   layfix::LayFile lay = layfix::for_las(las);
//   lay.layers.push_back(layfix::filter("-keep_class 2"));
//   layfix::HeaderValues v;
//   v.file_source_ID = 7;
//   lay.layers.push_back(layfix::change_header(v));
//   temp.write("in.lay", lay.bytes());
// Corrupt it: set the optional sizes and counts, or cut the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/las_fixture.hpp"

namespace layfix {

// The header values a record carries, one optional per bit of the
// modification mask; set ones are stored, in ascending bit order.
struct HeaderValues {
  std::optional<uint16_t> file_source_ID;                          // 0x1
  std::optional<uint16_t> global_encoding;                         // 0x2
  std::optional<std::array<uint8_t, 2>> version;                   // 0x8 major, minor
  std::optional<std::string> system_identifier;                    // 0x10, 32 bytes
  std::optional<std::string> generating_software;                  // 0x20, 32 bytes
  std::optional<std::array<uint16_t, 2>> file_creation;            // 0x40 day, year
  std::optional<uint16_t> header_size;                             // 0x80
  std::optional<uint32_t> offset_to_point_data;                    // 0x100
  std::optional<uint32_t> number_of_variable_length_records;       // 0x200
  std::optional<uint8_t> point_data_format;                        // 0x400
  std::optional<uint16_t> point_data_record_length;                // 0x800
  std::optional<uint32_t> number_of_point_records;                 // 0x1000
  std::optional<std::array<uint32_t, 5>> number_of_points_by_return;  // 0x2000
  std::optional<double> x_scale_factor;                            // 0x4000
  std::optional<double> y_scale_factor;                            // 0x8000
  std::optional<double> z_scale_factor;                            // 0x10000
  std::optional<double> x_offset;                                  // 0x20000
  std::optional<double> y_offset;                                  // 0x40000
  std::optional<double> z_offset;                                  // 0x80000
  std::optional<std::array<double, 2>> x_bounds;                   // 0x100000 max, min
  std::optional<std::array<double, 2>> y_bounds;                   // 0x200000 max, min
  std::optional<std::array<double, 2>> z_bounds;                   // 0x400000 max, min
  std::optional<uint32_t> number_of_extended_variable_length_records;  // 0x2000000
  std::optional<uint64_t> extended_number_of_point_records;        // 0x4000000
  std::optional<std::array<uint64_t, 15>> extended_number_of_points_by_return;  // 0x8000000

  uint32_t mask() const;
  std::string bytes() const;
};

// Bytes the values of a mask take (bits that store nothing add none).
uint32_t modification_bytes(uint32_t mask);

// One layer record. Sizes and counts left empty are computed.
struct Layer {
  std::optional<int64_t> size;  // from the record start to the end of the point data
  uint32_t type = 8;
  uint32_t fields = 0;
  uint32_t compression = 1;
  HeaderValues values;
  std::optional<uint32_t> modification_mask;  // values.mask()
  uint32_t ignore_mask = 0;
  std::vector<uint32_t> ignore_words;  // written as given
  std::string description;
  std::optional<uint32_t> description_size;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint32_t header_size = 44;
  std::string specialized;  // the kind's own header, from offset_to_data on
  std::string point_data;
  // Bytes of the record up to the end of its point data.
  std::string bytes() const;
};

// The kinds' own headers.
std::string base_specialized(uint16_t offset_to_data = 2, const std::string& extra = "");
// Filter and transform: offset_to_data (length + 4 unless given), length, text.
std::string text_specialized(const std::string& text, std::optional<uint16_t> offset_to_data = {},
                             const std::string& extra = "");
// Add VLR: offset_to_data (length + 24 unless given), user id (16 bytes),
// record id, length (of the data unless given), data.
std::string vlr_specialized(const std::string& user_id, uint16_t record_id, const std::string& data,
                            std::optional<uint32_t> offset_to_data = {}, std::optional<uint16_t> length = {},
                            const std::string& extra = "");

// Records of the structural kinds.
Layer change_header(const HeaderValues& values);
Layer filter(const std::string& text, const HeaderValues& values = {});
Layer transform(const std::string& text, const HeaderValues& values = {});
Layer add_vlr(const std::string& user_id, uint16_t record_id, const std::string& data);
// first and end, then the points numbered first to end - 1 (core 20 bytes,
// and the GPS time with `gps_time`).
Layer append(int64_t first, int64_t end, const std::vector<lasfix::Point>& points, bool gps_time);
// One coded bit per point the ignore rules leave, with the two models the
// bit before chooses.
Layer delete_points(const std::vector<bool>& deleted, uint32_t ignore_mask = 0,
                    const std::vector<uint32_t>& ignore_words = {});

// The file header; the copy comes from a point file's header as written.
struct FileHeader {
  std::string file_signature = "LAYF";  // 4 bytes, zero-padded or cut
  std::string file_encoding = "BIN\n";
  uint8_t version_major = 0;
  uint8_t version_minor = 0;
  uint16_t version_release = 0;
  uint32_t compression = 0;
  std::optional<uint32_t> num_layers;        // layers.size()
  std::optional<uint32_t> offset_to_layers;  // 276, or 404 with the LAS 1.4 part
  std::array<int64_t, 4> reserved{};
  lasfix::Header copy;  // every optional set; version_minor >= 4 adds the LAS 1.4 part
  std::optional<uint8_t> point_data_format_again;  // byte 153
};

struct LayFile {
  FileHeader header;
  std::vector<Layer> layers;
  std::string bytes() const;
  // Where record k starts in bytes().
  size_t layer_position(size_t k) const;
};

// A layer file belonging to the point file.
LayFile for_las(const lasfix::Built& las);

// ------------------------------------------------------------ reading back

struct ParsedLayer {
  int64_t size = 0;
  uint32_t type = 0, fields = 0, compression = 0, modification_mask = 0, ignore_mask = 0;
  uint32_t description_size = 0, reserved1 = 0, reserved2 = 0, header_size = 0;
  std::string modifications;  // the stored header values
  std::vector<uint32_t> ignore_words;
  std::string description;
  std::string rest;  // the kind's own header and point data, up to size
};

// The record at `at`. Throws std::runtime_error when it does not fit.
ParsedLayer parse_layer(const std::string& bytes, size_t at);

}  // namespace layfix
