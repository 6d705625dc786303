// Layer file fixtures: the layouts of the file header and the layer records,
// written out field by field.
#include "support/lay_fixture.hpp"

#include <cstring>
#include <stdexcept>

#include "compressor/arithmeticencoder.hpp"
#include "core/bytestreamout_array.hpp"

namespace layfix {

namespace {

void add_u8(std::string& s, uint8_t v) { s.push_back((char)v); }
// Bytes go out little-endian, low byte first, so 0x1234 appends 0x34 and then 0x12; add_u32 and
// add_u64 follow the same rule.
void add_u16(std::string& s, uint16_t v) {
  for (int i = 0; i < 2; i++) s.push_back((char)(v >> (8 * i)));
}
void add_u32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s.push_back((char)(v >> (8 * i)));
}
void add_u64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; i++) s.push_back((char)(v >> (8 * i)));
}
void add_f64(std::string& s, double v) {
  uint64_t bits;
  // The double's bit pattern is copied unchanged and written as a little-endian u64, so the eight
  // IEEE 754 bytes land in little-endian order.
  memcpy(&bits, &v, 8);
  add_u64(s, bits);
}
// A text zero-padded or cut to `n` bytes.
void add_text(std::string& s, const std::string& text, size_t n) {
  // Longer text is cut and shorter text is padded with zero bytes, so "abc" with n 4 becomes
  // "abc\0" and "abcdef" becomes "abcd".
  std::string t = text.substr(0, n);
  t.resize(n, '\0');
  s += t;
}

}  // namespace

// ------------------------------------------------------------ header values

uint32_t HeaderValues::mask() const {
  // Each optional that holds a value sets its bit. Only presence counts, not the value, so a field
  // set to 0 still sets its bit.
  uint32_t m = 0;
  if (file_source_ID) m |= 0x1;
  if (global_encoding) m |= 0x2;
  if (version) m |= 0x8;
  if (system_identifier) m |= 0x10;
  if (generating_software) m |= 0x20;
  if (file_creation) m |= 0x40;
  if (header_size) m |= 0x80;
  if (offset_to_point_data) m |= 0x100;
  if (number_of_variable_length_records) m |= 0x200;
  if (point_data_format) m |= 0x400;
  if (point_data_record_length) m |= 0x800;
  if (number_of_point_records) m |= 0x1000;
  if (number_of_points_by_return) m |= 0x2000;
  if (x_scale_factor) m |= 0x4000;
  if (y_scale_factor) m |= 0x8000;
  if (z_scale_factor) m |= 0x10000;
  if (x_offset) m |= 0x20000;
  if (y_offset) m |= 0x40000;
  if (z_offset) m |= 0x80000;
  if (x_bounds) m |= 0x100000;
  if (y_bounds) m |= 0x200000;
  if (z_bounds) m |= 0x400000;
  if (number_of_extended_variable_length_records) m |= 0x2000000;
  if (extended_number_of_point_records) m |= 0x4000000;
  if (extended_number_of_points_by_return) m |= 0x8000000;
  return m;
}

// The fields are appended in rising mask-bit order, with the widths listed in modification_bytes.
// A layer written with values.mask() therefore parses back to exactly these bytes.
std::string HeaderValues::bytes() const {
  std::string s;
  if (file_source_ID) add_u16(s, *file_source_ID);
  if (global_encoding) add_u16(s, *global_encoding);
  if (version) {
    add_u8(s, (*version)[0]);
    add_u8(s, (*version)[1]);
  }
  if (system_identifier) add_text(s, *system_identifier, 32);
  if (generating_software) add_text(s, *generating_software, 32);
  if (file_creation) {
    add_u16(s, (*file_creation)[0]);
    add_u16(s, (*file_creation)[1]);
  }
  if (header_size) add_u16(s, *header_size);
  if (offset_to_point_data) add_u32(s, *offset_to_point_data);
  if (number_of_variable_length_records) add_u32(s, *number_of_variable_length_records);
  if (point_data_format) add_u8(s, *point_data_format);
  if (point_data_record_length) add_u16(s, *point_data_record_length);
  if (number_of_point_records) add_u32(s, *number_of_point_records);
  if (number_of_points_by_return) {
    for (uint32_t v : *number_of_points_by_return) add_u32(s, v);
  }
  // Each scale and offset is an 8-byte double and is skipped on its own when empty.
  for (const auto& v : {x_scale_factor, y_scale_factor, z_scale_factor, x_offset, y_offset, z_offset}) {
    if (v) add_f64(s, *v);
  }
  // A bounds pair writes element 0 and then element 1, 16 bytes per axis.
  for (const auto& b : {x_bounds, y_bounds, z_bounds}) {
    if (b) {
      add_f64(s, (*b)[0]);
      add_f64(s, (*b)[1]);
    }
  }
  if (number_of_extended_variable_length_records) add_u32(s, *number_of_extended_variable_length_records);
  if (extended_number_of_point_records) add_u64(s, *extended_number_of_point_records);
  if (extended_number_of_points_by_return) {
    for (uint64_t v : *extended_number_of_points_by_return) add_u64(s, v);
  }
  return s;
}

// Adds up the widths of the fields whose bit is set. For example, mask 0x1000|0x2000 gives 4 + 20
// = 24 bytes. Bits missing from the table add nothing.
uint32_t modification_bytes(uint32_t mask) {
  static const std::pair<uint32_t, uint32_t> sizes[] = {
      {0x1, 2},        {0x2, 2},        {0x8, 2},        {0x10, 32},      {0x20, 32},     {0x40, 4},
      {0x80, 2},       {0x100, 4},      {0x200, 4},      {0x400, 1},      {0x800, 2},     {0x1000, 4},
      {0x2000, 20},    {0x4000, 8},     {0x8000, 8},     {0x10000, 8},    {0x20000, 8},   {0x40000, 8},
      {0x80000, 8},    {0x100000, 16},  {0x200000, 16},  {0x400000, 16},  {0x2000000, 4}, {0x4000000, 8},
      {0x8000000, 120}};
  uint32_t bytes = 0;
  for (const auto& [bit, size] : sizes) {
    if (mask & bit) bytes += size;
  }
  return bytes;
}

// ------------------------------------------------------------------ records

std::string Layer::bytes() const {
  // The bytes after the fixed fields come in this order: header values, ignore words, description,
  // specialized block, then point data.
  const std::string values_bytes = values.bytes();
  std::string tail;
  for (uint32_t w : ignore_words) add_u32(tail, w);
  tail += description;
  tail += specialized;
  tail += point_data;
  std::string s;
  // By default the size is the 44 fixed bytes plus everything after them. A layer with no values,
  // ignore words or description and a 2-byte specialized block gets size 46.
  add_u64(s, (uint64_t)(size ? *size : (int64_t)(44 + values_bytes.size() + tail.size())));
  add_u32(s, type);
  add_u32(s, fields);
  add_u32(s, compression);
  // A given mask or description size is written as is. A test can make either one disagree with
  // the bytes that follow.
  add_u32(s, modification_mask ? *modification_mask : values.mask());
  add_u32(s, ignore_mask);
  add_u32(s, description_size ? *description_size : (uint32_t)description.size());
  add_u32(s, reserved1);
  add_u32(s, reserved2);
  add_u32(s, header_size);
  return s + values_bytes + tail;
}

std::string base_specialized(uint16_t offset_to_data, const std::string& extra) {
  std::string s;
  add_u16(s, offset_to_data);
  return s + extra;
}

std::string text_specialized(const std::string& text, std::optional<uint16_t> offset_to_data,
                             const std::string& extra) {
  std::string s;
  // The default offset is the whole specialized block: 2 + 2 bytes of fields, then the text, then
  // extra. For example, "abc" with no extra gives 7.
  add_u16(s, offset_to_data ? *offset_to_data : (uint16_t)(text.size() + 4 + extra.size()));
  add_u16(s, (uint16_t)text.size());
  return s + text + extra;
}

std::string vlr_specialized(const std::string& user_id, uint16_t record_id, const std::string& data,
                            std::optional<uint32_t> offset_to_data, std::optional<uint16_t> length,
                            const std::string& extra) {
  std::string s;
  // The fixed part is 4 + 16 + 2 + 2 = 24 bytes, so by default 10 bytes of data and no extra give
  // an offset of 34.
  add_u32(s, offset_to_data ? *offset_to_data : (uint32_t)(data.size() + 24 + extra.size()));
  add_text(s, user_id, 16);
  add_u16(s, record_id);
  // The default length counts only the data, never the extra bytes.
  add_u16(s, length ? *length : (uint16_t)data.size());
  return s + data + extra;
}

Layer change_header(const HeaderValues& values) {
  Layer l;
  l.type = 8;
  l.compression = 1;
  l.values = values;
  l.specialized = base_specialized();
  return l;
}

Layer filter(const std::string& text, const HeaderValues& values) {
  Layer l;
  l.type = 64;
  l.compression = 1;
  l.values = values;
  l.description = text;
  l.specialized = text_specialized(text);
  return l;
}

Layer transform(const std::string& text, const HeaderValues& values) {
  // A transform is a filter with a different type, with the same description, values and
  // specialized block.
  Layer l = filter(text, values);
  l.type = 128;
  return l;
}

Layer add_vlr(const std::string& user_id, uint16_t record_id, const std::string& data) {
  Layer l;
  l.type = 256;
  l.compression = 1;
  l.specialized = vlr_specialized(user_id, record_id, data);
  return l;
}

Layer append(int64_t first, int64_t end, const std::vector<lasfix::Point>& points, bool gps_time) {
  Layer l;
  l.type = 32;
  l.compression = 1;
  l.specialized = base_specialized();
  // first and end are stored as 64-bit two's complement, so negative values survive the cast.
  add_u64(l.point_data, (uint64_t)first);
  add_u64(l.point_data, (uint64_t)end);
  for (const lasfix::Point& p : points) {
    // The first 20 bytes of a record of formats 0 to 5.
    std::string record = lasfix::encode_point(p, 0, 20);
    l.point_data += record;
    // With gps_time set, each point takes 28 bytes: the 20-byte record and then the 8-byte time.
    // Without it, each point takes 20.
    if (gps_time) add_f64(l.point_data, p.gps_time);
  }
  return l;
}

// The bits are coded by the arithmetic coder as the delete layer codes them:
// one adaptive bit model per value of the bit before, starting with 0.
Layer delete_points(const std::vector<bool>& deleted, uint32_t ignore_mask,
                    const std::vector<uint32_t>& ignore_words) {
  Layer l;
  l.type = 16;
  l.compression = 2;
  l.ignore_mask = ignore_mask;
  l.ignore_words = ignore_words;
  l.specialized = base_specialized();
  ByteStreamOutArrayLE out(64);
  ArithmeticEncoder encoder;
  encoder.init(&out);
  // The two models are picked by the previous bit. For example, deleted {1,1,0} codes its first
  // bit with models[0] and its second and third bits with models[1].
  ArithmeticBitModel* models[2] = {encoder.createBitModel(), encoder.createBitModel()};
  encoder.initBitModel(models[0]);
  encoder.initBitModel(models[1]);
  unsigned last = 0;
  for (bool bit : deleted) {
    encoder.encodeBit(models[last], bit ? 1 : 0);
    last = bit ? 1 : 0;
  }
  encoder.done();
  encoder.destroyBitModel(models[0]);
  encoder.destroyBitModel(models[1]);
  // The encoded bytes are copied only after done(), and they become the layer's whole point data.
  l.point_data.assign((const char*)out.getData(), (size_t)out.getSize());
  return l;
}

// ------------------------------------------------------------------- files

std::string LayFile::bytes() const {
  const FileHeader& h = header;
  const lasfix::Header& c = h.copy;
  // Only copies of LAS 1.4 or later carry the extended point count and by-return counts.
  const bool las14 = c.version_minor >= 4;
  std::string s;
  add_text(s, h.file_signature, 4);
  add_text(s, h.file_encoding, 4);
  add_u8(s, h.version_major);
  add_u8(s, h.version_minor);
  add_u16(s, h.version_release);
  add_u32(s, h.compression);
  add_u32(s, h.num_layers ? *h.num_layers : (uint32_t)layers.size());
  // The two defaults differ by 128 bytes, the 8-byte extended count plus fifteen 8-byte by-return
  // counts written for 1.4. Layers follow the header directly, whatever value is written here.
  add_u32(s, h.offset_to_layers ? *h.offset_to_layers : (las14 ? 404u : 276u));
  for (int64_t r : h.reserved) add_u64(s, (uint64_t)r);
  add_u16(s, c.file_source_ID);
  add_u16(s, c.global_encoding);
  add_u32(s, c.project_ID_GUID_data_1);
  add_u16(s, c.project_ID_GUID_data_2);
  add_u16(s, c.project_ID_GUID_data_3);
  for (uint8_t b : c.project_ID_GUID_data_4) add_u8(s, b);
  add_u8(s, c.version_major);
  add_u8(s, c.version_minor);
  add_text(s, c.system_identifier, 32);
  add_text(s, c.generating_software, 32);
  add_u16(s, c.file_creation_day);
  add_u16(s, c.file_creation_year);
  // value() throws std::bad_optional_access on an empty optional. copy must therefore have these
  // fields set, as a Built header from for_las does.
  add_u16(s, c.header_size.value());
  add_u32(s, c.number_of_variable_length_records.value());
  add_u8(s, c.point_data_format);
  // The point format is written twice. The second byte can be overridden so the two disagree.
  add_u8(s, h.point_data_format_again ? *h.point_data_format_again : c.point_data_format);
  add_u16(s, c.point_data_record_length.value());
  add_u32(s, c.number_of_point_records.value());
  for (uint32_t v : c.number_of_points_by_return.value()) add_u32(s, v);
  for (double v : {c.x_scale_factor, c.y_scale_factor, c.z_scale_factor, c.x_offset, c.y_offset, c.z_offset}) {
    add_f64(s, v);
  }
  // The bounds go out as max then min for each axis, unlike the bounds in HeaderValues, which are
  // written as given.
  for (double v : {c.max_x.value(), c.min_x.value(), c.max_y.value(), c.min_y.value(), c.max_z.value(),
                   c.min_z.value()}) {
    add_f64(s, v);
  }
  if (las14) {
    add_u64(s, c.extended_number_of_point_records.value());
    for (uint64_t v : c.extended_number_of_points_by_return.value()) add_u64(s, v);
  }
  // Layers are encoded back to back with no padding between them.
  for (const Layer& l : layers) s += l.bytes();
  return s;
}

size_t LayFile::layer_position(size_t k) const {
  // The start is the default header length, not an overridden offset_to_layers, because bytes()
  // puts the layers straight after the header either way. Each earlier layer is encoded again to
  // learn its size, so k must not exceed layers.size().
  size_t at = header.copy.version_minor >= 4 ? 404 : 276;
  for (size_t i = 0; i < k; i++) at += layers[i].bytes().size();
  return at;
}

LayFile for_las(const lasfix::Built& las) {
  LayFile f;
  // Only the header is copied, and layers start empty. A Built header has every optional set,
  // which bytes() needs.
  f.header.copy = las.header;
  return f;
}

// ------------------------------------------------------------ reading back

ParsedLayer parse_layer(const std::string& bytes, size_t at) {
  const auto need = [&](size_t from, size_t n, const char* what) {
    // n is compared with the bytes left after from rather than computing from + n, so a huge size
    // cannot overflow the check.
    if (from > bytes.size() || n > bytes.size() - from) throw std::runtime_error(std::string("layer ends in ") + what);
  };
  need(at, 44, "its fixed fields");
  ParsedLayer p;
  p.size = (int64_t)lasfix::get_u64(bytes, at);
  p.type = lasfix::get_u32(bytes, at + 8);
  p.fields = lasfix::get_u32(bytes, at + 12);
  p.compression = lasfix::get_u32(bytes, at + 16);
  p.modification_mask = lasfix::get_u32(bytes, at + 20);
  p.ignore_mask = lasfix::get_u32(bytes, at + 24);
  p.description_size = lasfix::get_u32(bytes, at + 28);
  p.reserved1 = lasfix::get_u32(bytes, at + 32);
  p.reserved2 = lasfix::get_u32(bytes, at + 36);
  p.header_size = lasfix::get_u32(bytes, at + 40);
  size_t pos = at + 44;
  // The length of the header values comes from the mask alone. Bits that modification_bytes does
  // not list add nothing.
  const uint32_t mods = modification_bytes(p.modification_mask);
  need(pos, mods, "its header values");
  p.modifications = bytes.substr(pos, mods);
  pos += mods;
  // Only the low eight mask bits take words, one per set bit in rising order. For example, mask
  // 0x5 reads two words and 0x100 reads none.
  if (p.ignore_mask & 0xFF) {
    for (int w = 0; w < 8; w++) {
      if (!(p.ignore_mask & (1u << w))) continue;
      need(pos, 4, "its ignore words");
      p.ignore_words.push_back(lasfix::get_u32(bytes, pos));
      pos += 4;
    }
  }
  need(pos, p.description_size, "its description");
  p.description = bytes.substr(pos, p.description_size);
  pos += p.description_size;
  // The size must cover everything read so far. Otherwise the remaining length below would be
  // negative.
  if (p.size < (int64_t)(pos - at)) throw std::runtime_error("layer size ends inside its header");
  need(at, (size_t)p.size, "its point data");
  // Everything after the description up to the layer's size is kept as rest, which holds the
  // specialized block and the point data. For example, size 46 with nothing else before it leaves
  // 2 bytes.
  p.rest = bytes.substr(pos, (size_t)p.size - (pos - at));
  return p;
}

}  // namespace layfix
