// Writer of QFIT output: two header records, then one little-endian record of
// fixed length per point, in geographic coordinates (degrees, metres). Points
// read from QFIT input come back word for word: coordinates on the format's
// own scaling are copied as integers, the attitude attributes as bytes.
#pragma once

#include <cstdio>

#include "core/bytestreamout.hpp"
#include "core/laswriter.hpp"
#include "formats/laswriter_foreign.hpp"
#include "formats/qfitlayout.hpp"

// Owns the stream it makes and the file it opens by name.
class LASwriterQFIT : public LASwriter {
 public:
  LASwriterQFIT() = default;
  LASwriterQFIT(const LASwriterQFIT&) = delete;
  LASwriterQFIT& operator=(const LASwriterQFIT&) = delete;

  // Record length 0 chooses 48 for a header with a "pulse width" attribute,
  // else 40; a length other than 40, 48 or 56 warns and takes 48.
  bool open(const char* file_name, const LASheader* header, I32 version, U32 io_buffer_size);
  // A handle the caller keeps (the standard output, for instance).
  bool open(FILE* file, const LASheader* header, I32 version);
  // A stream the caller keeps.
  bool open(ByteStreamOut* stream, const LASheader* header, I32 version);

  bool write_point(const LASpoint* point) override;
  bool chunk() override;
  // A QFIT file holds no count and no box: nothing to update.
  bool update_header(const LASheader* header, bool use_inventory = false, bool update_extra_bytes = false) override;
  // The bytes written, 0 when bytes were lost (an error).
  I64 close(bool update_npoints = true) override;
  ~LASwriterQFIT() override;

 private:
  LASforeignOutput output;
  // The output's stream or the caller's; null while closed.
  ByteStreamOut* stream = nullptr;
  I32 version = 0;
  bool endian_swap = !Endian::IS_LITTLE_ENDIAN;
  // Coordinates not on the format's scaling are converted through their values.
  bool rescale_reoffset = false;
  U8 buffer[qfitlayout::LONGEST_RECORD] = {};
  // Where the points' extra bytes hold the attributes of QFIT input; -1 none.
  I32 scan_azimuth_start = -1;
  I32 pitch_start = -1;
  I32 roll_start = -1;
  I32 pulse_width_start = -1;
  LASfieldClamps clamps;

  bool write_header_records();
  void find_attributes(const LASheader* header);
};
