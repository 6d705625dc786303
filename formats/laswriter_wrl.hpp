// Writer of VRML 2.0 output for a quick look at points in 3-D: the header
// line, then one Shape node whose geometry is a PointSet, the coordinates as
// text, then one colour per point or a fixed material colour. VRML lists the
// colours after all coordinates, so they are held in memory: three bytes per
// point while every channel fits 8 bits, six once one does not. Their depth
// is decided at close for the whole output: 16 bits, as LAS colours are,
// unless no channel of any point exceeds 255.
#pragma once

#include <cstdio>

#include "core/laswriter.hpp"
#include "formats/laswriter_foreign.hpp"

class LASheader;

// Owns the file it opens by name and the colour array; borrows the header,
// which must outlive it.
class LASwriterWRL : public LASwriter {
 public:
  LASwriterWRL() = default;
  LASwriterWRL(const LASwriterWRL&) = delete;
  LASwriterWRL& operator=(const LASwriterWRL&) = delete;

  // `parse_string` decides on colours: none, or one with "RGB", writes them
  // for the point formats that carry them (2, 3, 5, 7, 8 and 10).
  bool open(const char* file_name, const LASheader* header, const char* parse_string);
  // A handle the caller keeps (the standard output, for instance).
  bool open(FILE* file, const LASheader* header, const char* parse_string);

  bool write_point(const LASpoint* point) override;
  bool chunk() override;
  bool update_header(const LASheader* header, bool use_inventory = false, bool update_extra_bytes = false) override;
  // The bytes written, 0 when bytes were lost (an error).
  I64 close(bool update_npoints = true) override;
  ~LASwriterWRL() override;

 protected:
  // A block for the colours of `points` points, a byte a channel or two when
  // `wide`, or null; the writer frees it. Tests make it fail.
  virtual U8* allocate_colors(U64 points, bool wide);

 private:
  LASforeignOutput output;
  FILE* file = nullptr;
  const LASheader* header = nullptr;
  // Red, green and blue of each point written while colours are kept: bytes,
  // or 16-bit values (U16 in the host's order) once `wide_colors`.
  LASmallocated<U8> colors;
  U64 color_capacity = 0;
  bool wide_colors = false;
  // The colour array could not grow: the fixed colour follows the geometry.
  bool colors_dropped = false;
  char number[512] = {};
  int write_error = 0;  // the system's reason of the first failed write
  I64 bytes_written = 0;

  bool keep_color(const LASpoint* point);
  bool widen_colors(U64 kept);
  // Colours beyond the `kept` ones have no room: none are written.
  void drop_colors(U64 kept);
  void put(const char* text, size_t length);
  void put(const char* text);
  void write_number(F64 value, F64 precision, char end);
};
