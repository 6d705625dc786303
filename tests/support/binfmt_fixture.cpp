// The QFIT and BIN fixture builder (see the header): bytes packed and parsed
// here by hand, independent of the readers and writers under test.
#include "support/binfmt_fixture.hpp"

#include <cstring>
#include <stdexcept>

namespace binfix {

namespace {

// Appends the low `bytes` bytes of `value`, least significant first, or most significant first
// when `big_endian`; for 0x01020304 over 4 bytes, little-endian gives 04 03 02 01, and big-endian
// starts at shift 24, so 01 comes first.
void put(std::string& out, uint64_t value, int bytes, bool big_endian = false) {
  for (int i = 0; i < bytes; i++) {
    const int shift = 8 * (big_endian ? bytes - 1 - i : i);
    out += (char)(uint8_t)(value >> shift);
  }
}

// Always reads little-endian, and throws before reading when the span would run past the end, so
// every parser below fails on short input instead of reading out of range.
uint64_t get(const std::string& in, size_t at, int bytes) {
  if (at + bytes > in.size()) throw std::runtime_error("bytes end at " + std::to_string(at));
  uint64_t value = 0;
  for (int i = 0; i < bytes; i++) value |= (uint64_t)(uint8_t)in[at + i] << (8 * i);
  return value;
}

// Cuts `text` to `size` and pads the rest with NUL bytes; "fixture" at size 36 becomes 7
// characters followed by 29 zeros.
std::string padded(const std::string& text, size_t size) {
  std::string out = text.substr(0, size);
  out.resize(size, '\0');
  return out;
}

// Copies the raw IEEE bits through memcpy, so the origins go out as 8 plain little-endian bytes
// and come back unchanged through double_of.
uint64_t bits_of(double value) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  return bits;
}

double double_of(uint64_t bits) {
  double value;
  memcpy(&value, &bits, 8);
  return value;
}

}  // namespace

// ------------------------------------------------------------------ QFIT

std::string QfitFile::bytes() const {
  // Lays out two header records of L bytes, then the gap, then the records, then the tail, with
  // each word in the chosen byte order.
  const size_t length = (size_t)record_length;
  std::string out;
  put(out, (uint32_t)record_length, 4, big_endian);
  out += padded(first_text, length - 4);
  put(out, (uint32_t)marker, 4, big_endian);
  // By default the offset skips both header records and the gap; with L = 40 and an empty gap it
  // is 80.
  const int32_t offset = point_offset ? *point_offset : (int32_t)(2 * length + gap.size());
  put(out, (uint32_t)offset, 4, big_endian);
  // The second record holds only the marker and offset words; its other L - 8 bytes are zero.
  out += std::string(length - 8, '\0');
  out += gap;
  for (const QfitWords& words : records) {
    // Only the first L / 4 of the 14 words are written: words 0 to 9 for L = 40, all 14 for L =
    // 56.
    for (size_t w = 0; w < length / 4; w++) put(out, (uint32_t)words[w], 4, big_endian);
  }
  out += tail;
  return out;
}

QfitWords qfit_record(uint32_t index) {
  QfitWords words{};
  const int32_t i = (int32_t)index;
  words[0] = 1000 * i + 17;                     // time
  words[1] = -72000000 + 12345 * i;             // latitude
  // Longitude: east of 0 for even indexes, west of it (above 180) for odd ones.
  words[2] = (i % 2 == 0) ? 10000000 + 1234 * i : 350000000 + 1234 * i;
  words[3] = 1500 + 7 * i;                      // elevation
  words[4] = 99;                                // not used
  // The low 16 bits are 100 + i and the upper half cycles with i % 3; i = 4 gives 0x10000 + 104.
  words[5] = (int32_t)(0x10000 * (i % 3) + 100 + i);  // intensity in the low 16 bits
  words[6] = (73 * i) % 360000;                 // scan azimuth
  words[7] = -5000 + 11 * i;                    // pitch
  words[8] = 2500 - 13 * i;                     // roll
  words[9] = 98;
  words[10] = 0x300 + i % 200;                  // pulse width in the low byte
  words[11] = 97;
  words[12] = 96;
  words[13] = 95;
  return words;
}

QfitParsed parse_qfit(const std::string& bytes) {
  QfitParsed p;
  p.record_length = (int32_t)get(bytes, 0, 4);
  const size_t length = (size_t)p.record_length;
  // 40, 48 and 56 bytes are the only record lengths accepted; anything else throws before any
  // other field is read.
  if (length != 40 && length != 48 && length != 56) throw std::runtime_error("record length");
  get(bytes, 2 * length - 1, 1);
  p.first_record = bytes.substr(4, length - 4);
  p.marker = (int32_t)get(bytes, length, 4);
  p.point_offset = (int32_t)get(bytes, length + 4, 4);
  p.second_record = bytes.substr(length + 8, length - 8);
  if (p.point_offset < 0 || (size_t)p.point_offset > bytes.size()) throw std::runtime_error("point offset");
  const size_t data = bytes.size() - (size_t)p.point_offset;
  // Every byte after the offset must belong to whole records; 100 bytes with L = 40 leave 20 and
  // throw.
  if (data % length != 0) throw std::runtime_error("partial record");
  for (size_t at = (size_t)p.point_offset; at < bytes.size(); at += length) {
    QfitWords words{};
    // Only L / 4 words are read, so words beyond the record length keep the zero from `words{}`.
    for (size_t w = 0; w < length / 4; w++) words[w] = (int32_t)get(bytes, at + 4 * w, 4);
    p.records.push_back(words);
  }
  return p;
}

// ------------------------------------------------------------------ BIN

static size_t bin_record_size(int32_t version) { return version == 20020715 ? 20 : 16; }

// The 20-byte layout keeps full fields plus two zero bytes; the 16-byte layout keeps 8 bits of
// line and packs echo into the top 2 bits of intensity, so intensity 5 with echo 3 gives 0xC005.
std::string encode_bin_point(const BinFile& file, const BinPoint& p) {
  std::string out;
  if (file.version == 20020715) {
    put(out, (uint32_t)p.X, 4);
    put(out, (uint32_t)p.Y, 4);
    put(out, (uint32_t)p.Z, 4);
    put(out, p.code, 1);
    put(out, p.echo, 1);
    put(out, 0, 2);
    put(out, p.line, 2);
    put(out, p.intensity, 2);
  } else {
    put(out, p.code, 1);
    put(out, (uint8_t)p.line, 1);
    put(out, (uint16_t)((p.intensity & 0x3FFF) | ((p.echo & 3) << 14)), 2);
    put(out, (uint32_t)p.X, 4);
    put(out, (uint32_t)p.Y, 4);
    put(out, (uint32_t)p.Z, 4);
  }
  if (file.time) put(out, p.time, 4);
  if (file.color) {
    put(out, p.red, 1);
    put(out, p.green, 1);
    put(out, p.blue, 1);
    put(out, p.unused, 1);
  }
  return out;
}

std::string BinFile::bytes() const {
  std::string out;
  put(out, (uint32_t)header_size, 4);
  put(out, (uint32_t)version, 4);
  put(out, (uint32_t)recognition, 4);
  out += padded(recognition_text, 4);
  // An explicit count lets a test write a header that disagrees with the points that follow.
  put(out, (uint32_t)(number_of_points ? *number_of_points : (int32_t)points.size()), 4);
  put(out, (uint32_t)units, 4);
  put(out, bits_of(origin_x), 8);
  put(out, bits_of(origin_y), 8);
  put(out, bits_of(origin_z), 8);
  put(out, (uint32_t)time, 4);
  put(out, (uint32_t)color, 4);
  for (const BinPoint& p : points) out += encode_bin_point(*this, p);
  out += tail;
  return out;
}

// Each field is reduced to the range of the 16-byte layout: code below 32, line below 256,
// intensity masked to 14 bits, echo below 4.
BinPoint bin_point(uint32_t index) {
  BinPoint p;
  const int32_t i = (int32_t)index;
  p.X = 12000 + 37 * i;
  p.Y = -3000 - 29 * i;
  p.Z = 500 + (i % 17) * 3;
  p.code = (uint8_t)(i % 32);
  p.echo = (uint8_t)(i % 4);
  p.line = (uint16_t)(i % 256);
  p.intensity = (uint16_t)((211 * index) & 0x3FFF);
  p.time = 5000 + 13 * index;
  p.red = (uint8_t)index;
  p.green = (uint8_t)(index * 3);
  p.blue = (uint8_t)(255 - index);
  return p;
}

// Header fields come from fixed offsets, and points are read from byte 56 whatever `header_size`
// says.
BinFile parse_bin(const std::string& bytes) {
  BinFile f;
  f.header_size = (int32_t)get(bytes, 0, 4);
  f.version = (int32_t)get(bytes, 4, 4);
  f.recognition = (int32_t)get(bytes, 8, 4);
  f.recognition_text = bytes.substr(12, 4);
  f.number_of_points = (int32_t)get(bytes, 16, 4);
  f.units = (int32_t)get(bytes, 20, 4);
  f.origin_x = double_of(get(bytes, 24, 8));
  f.origin_y = double_of(get(bytes, 32, 8));
  f.origin_z = double_of(get(bytes, 40, 8));
  f.time = (int32_t)get(bytes, 48, 4);
  f.color = (int32_t)get(bytes, 52, 4);
  size_t at = 56;
  // The count was just set from the header, so the dereference always has a value; the header
  // decides how many points must be present.
  for (int32_t n = 0; n < *f.number_of_points; n++) {
    BinPoint p;
    if (f.version == 20020715) {
      p.X = (int32_t)get(bytes, at, 4);
      p.Y = (int32_t)get(bytes, at + 4, 4);
      p.Z = (int32_t)get(bytes, at + 8, 4);
      p.code = (uint8_t)get(bytes, at + 12, 1);
      p.echo = (uint8_t)get(bytes, at + 13, 1);
      // The two padding bytes of a 20-byte record must be zero, or the parse fails for that point.
      if (get(bytes, at + 14, 2) != 0) throw std::runtime_error("unused bytes of point " + std::to_string(n));
      p.line = (uint16_t)get(bytes, at + 16, 2);
      p.intensity = (uint16_t)get(bytes, at + 18, 2);
    } else {
      p.code = (uint8_t)get(bytes, at, 1);
      p.line = (uint8_t)get(bytes, at + 1, 1);
      const uint16_t packed = (uint16_t)get(bytes, at + 2, 2);
      p.intensity = packed & 0x3FFF;
      p.echo = (uint8_t)(packed >> 14);
      p.X = (int32_t)get(bytes, at + 4, 4);
      p.Y = (int32_t)get(bytes, at + 8, 4);
      p.Z = (int32_t)get(bytes, at + 12, 4);
    }
    // Steps past the base record first, then past the time and colour parts only when the header
    // flags them.
    at += bin_record_size(f.version);
    if (f.time) {
      p.time = (uint32_t)get(bytes, at, 4);
      at += 4;
    }
    if (f.color) {
      p.red = (uint8_t)get(bytes, at, 1);
      p.green = (uint8_t)get(bytes, at + 1, 1);
      p.blue = (uint8_t)get(bytes, at + 2, 1);
      p.unused = (uint8_t)get(bytes, at + 3, 1);
      at += 4;
    }
    f.points.push_back(p);
  }
  // Whatever follows the counted points is returned as the tail, so extra bytes are kept rather
  // than rejected.
  f.tail = bytes.substr(at);
  return f;
}

}  // namespace binfix
