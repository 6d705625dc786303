// Text input fixtures (see the header).
#include "support/txt_fixture.hpp"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace txtfix {

namespace {

// memcpy reads values at any offset without alignment, in the host's byte order.
template <typename T>
T load(const std::string& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

// Bytes 0 to 15 hold the two floats and eight reserved bytes; bytes 16 to 31 hold the string.
void read_common(const std::string& payload, PtsRecord& record) {
  record.translate_intensity = load<float>(payload, 0);
  record.scale_intensity = load<float>(payload, 4);
  record.reserved_zero = payload.substr(8, 8) == std::string(8, '\0');
  const std::string field = payload.substr(16, 16);
  // With no zero, substr(0, npos) keeps all 16 bytes and terminated stays false.
  const size_t zero = field.find('\0');
  record.terminated = zero != std::string::npos;
  record.parse_string = field.substr(0, zero);
}

}  // namespace

std::string xyzi_lines(uint64_t count, uint32_t seed, uint64_t first) {
  std::string text;
  // About 36 bytes per line is only a first guess; append grows the string past it.
  text.reserve(count * 36);
  // A seed of 0 runs as 1.
  uint32_t state = seed ? seed : 1;
  char line[96];
  for (uint64_t i = first; i < first + count; i++) {
    state = state * 1664525u + 1013904223u;
    // x advances 0.25 per point and wraps every 100000 points, while y steps 0.5 per wrap; for
    // example, point 100001 gives x 500000.25 and y 4000000.5, each plus up to 0.099 of jitter.
    const double x = 500000.0 + (double)(i % 100000) * 0.25 + (state % 100) * 0.001;
    const double y = 4000000.0 + (double)(i / 100000) * 0.5 + ((state >> 8) % 100) * 0.001;
    const double z = 100.0 + (double)((state >> 16) % 5000) * 0.01;
    const unsigned intensity = (state >> 4) % 1024;
    const int n = std::snprintf(line, sizeof(line), "%.3f %.3f %.2f %u\n", x, y, z, intensity);
    text.append(line, (size_t)n);
  }
  return text;
}

std::string ptx_header(const PtxHeader& h) {
  char line[256];
  std::string text = std::to_string(h.cols) + "\n" + std::to_string(h.rows) + "\n";
  // %.17g prints enough digits for each double to read back exactly.
  std::snprintf(line, sizeof(line), "%.17g %.17g %.17g\n", h.scanner[0], h.scanner[1], h.scanner[2]);
  text += line;
  for (int r = 0; r < 3; r++) {
    std::snprintf(line, sizeof(line), "%.17g %.17g %.17g\n", h.rotation[3 * r], h.rotation[3 * r + 1],
                  h.rotation[3 * r + 2]);
    text += line;
  }
  for (int r = 0; r < 4; r++) {
    std::snprintf(line, sizeof(line), "%.17g %.17g %.17g %.17g\n", h.transformation[4 * r],
                  h.transformation[4 * r + 1], h.transformation[4 * r + 2], h.transformation[4 * r + 3]);
    text += line;
  }
  return text;
}

PtsRecord parse_pts_record(const std::string& payload) {
  if (payload.size() != 32) throw std::runtime_error("PTS record of " + std::to_string(payload.size()) + " bytes");
  PtsRecord record;
  read_common(payload, record);
  return record;
}

PtxRecord parse_ptx_record(const std::string& payload) {
  // The 272 bytes are the 32 common bytes, then 16 for the two counts, 24 for the scanner, 72 for
  // the rotation and 128 for the transformation.
  if (payload.size() != 272) throw std::runtime_error("PTX record of " + std::to_string(payload.size()) + " bytes");
  PtxRecord record;
  read_common(payload, record);
  record.ncols = load<int64_t>(payload, 32);
  record.nrows = load<int64_t>(payload, 40);
  for (int k = 0; k < 3; k++) record.scanner[k] = load<double>(payload, 48 + 8 * k);
  for (int k = 0; k < 9; k++) record.rotation[k] = load<double>(payload, 72 + 8 * k);
  for (int k = 0; k < 16; k++) record.transformation[k] = load<double>(payload, 144 + 8 * k);
  return record;
}

}  // namespace txtfix
