// Reader of QFIT input (records of an airborne scanning laser in geographic
// coordinates), presenting it as a LAS point stream of format 1 with the scan
// azimuth, pitch, roll and, in 48-byte records, the pulse width as extra-bytes
// attributes. Records have one fixed length, so a point is one read of a
// record and seeking is arithmetic.
#pragma once

#include <memory>

#include "core/bytestreamin.hpp"
#include "formats/lasreader_foreign.hpp"
#include "formats/qfitlayout.hpp"

// Owns `stream` (and, through the frame, the file it opened).
class LASreaderQFIT : public LASreaderForeign {
 public:
  explicit LASreaderQFIT(LASreadOpener* opener);
  I32 get_format() const override { return 4; }
  // Onto the record of that index; false at or beyond the end.
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return stream.get(); }
  // The stream and the file go only when close_stream is set.
  void close(const bool close_stream = true) override;
  ~LASreaderQFIT() override;
  bool read_point_default() override;
  // Reads the header records from a stream at the start of the file; the
  // reader owns the stream from here, also when the open fails.
  virtual bool open(ByteStreamIn* stream);
  // Opens the file and calls open(ByteStreamIn*); the box then is that of
  // every record of the file. A file that ends in a partial record is warned
  // about; new scale factors or offsets that cannot hold the box are refused.
  virtual bool open(const char* file_name);
  // Opens the same file again for another pass, on the first record; the
  // header stays as the first open made it. False without one.
  bool reopen(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(ByteStreamIn*);

 private:
  static const FileOpening FILE_OPENING;
  std::unique_ptr<ByteStreamIn> stream;
  I32 version = 0;  // the record length
  bool little_endian = true;
  bool endian_swap = false;
  I64 offset = 0;  // of the first point record
  I64 file_size = 0;
  U8 buffer[qfitlayout::LONGEST_RECORD] = {};
  // The header describes the file: reopen may read it again.
  bool opened = false;
  // Until the data ends once, every point read widens the header's box.
  bool end_reached = false;
  I32 scan_azimuth_start = -1;
  I32 pitch_start = -1;
  I32 roll_start = -1;
  I32 pulse_width_start = -1;
  // The record decoder of the file's byte order, chosen at open.
  void (LASreaderQFIT::*decode)() = &LASreaderQFIT::decode_record<false>;

  bool read_header_records();
  void add_geo_keys();
  bool add_attributes();
  bool sample_bounding_box();
  bool bound_every_point();
  template <bool swap>
  void decode_record();
};

// The variants with new scale factors, offsets or both.
using LASreaderQFITrescale = LASreaderForeignRescale<LASreaderQFIT>;
using LASreaderQFITreoffset = LASreaderForeignReoffset<LASreaderQFIT>;
using LASreaderQFITrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderQFIT>;
