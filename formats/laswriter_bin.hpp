// Writer of BIN output (the binary point format recognised by "CXYZ"): the
// 56-byte header, then per point a 16-byte record (a 20-byte one for the
// version text "ts16"), a time when the points carry GPS time and a colour
// when they carry RGB. The header's count is corrected at close.
#pragma once

#include <cstdio>

#include "core/bytestreamout.hpp"
#include "core/laswriter.hpp"
#include "formats/binlayout.hpp"
#include "formats/laswriter_foreign.hpp"

// Owns the stream it makes and the file it opens by name.
class LASwriterBIN : public LASwriter {
 public:
  LASwriterBIN() = default;
  LASwriterBIN(const LASwriterBIN&) = delete;
  LASwriterBIN& operator=(const LASwriterBIN&) = delete;

  bool open(const char* file_name, const LASheader* header, const char* version, U32 io_buffer_size);
  // A handle the caller keeps (the standard output, for instance).
  bool open(FILE* file, const LASheader* header, const char* version);
  // A stream the caller keeps.
  bool open(ByteStreamOut* stream, const LASheader* header, const char* version);

  bool write_point(const LASpoint* point) override;
  bool chunk() override;
  // The count is set by close.
  bool update_header(const LASheader* header, bool use_inventory = false, bool update_extra_bytes = false) override;
  // With update_npoints the header takes the number of points written. The
  // bytes written, 0 when bytes were lost (an error).
  I64 close(bool update_npoints = true) override;
  ~LASwriterBIN() override;

  // Whether the header's box decides the origin: where an axis is coarser
  // than the finest scale factor, the origin of the offsets may not hold
  // every raw value of it, and only the box of the points written tells
  // whether it holds them (else the origin moves to its middle). A header
  // whose scaling cannot be written needs nothing.
  static bool needs_box_of_points(const LASheader* header);

 private:
  LASforeignOutput output;
  // The output's stream or the caller's; null while closed.
  ByteStreamOut* stream = nullptr;
  I32 version = 0;
  I32 units = 0;
  F64 origin[3] = {0.0, 0.0, 0.0};
  bool time = false;
  bool color = false;
  // The 16- or 20-byte record, time and colour of one point.
  U8 record[binlayout::long_record::BYTES + binlayout::TIME_BYTES + binlayout::COLOR_BYTES] = {};
  U32 point_bytes = 0;
  LASfieldClamps clamps;
  // Values beyond the narrow fields of the records (intensity, line and
  // classification), per field, clamped.
  I64 narrowed[3] = {0, 0, 0};

  bool patch_count();
  // A field beyond its bits in the record clamped and counted; only the
  // classification in records of 20 bytes.
  [[gnu::cold]] void narrow(U8& code, U16& intensity, U16& line, const bool short_record);
  void report_narrowed();
};
