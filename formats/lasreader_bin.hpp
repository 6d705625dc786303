// Reader of BIN input (the binary point format recognised by "CXYZ"),
// presenting it as a LAS point stream of format 0 to 3 by the file's time and
// colour fields. Points have one fixed size, so a point is one read of a
// record (with its time and colour) and seeking is arithmetic. There is no
// reopen: another pass opens the file again.
#pragma once

#include <memory>
#include <string>

#include "core/bytestreamin.hpp"
#include "formats/binlayout.hpp"
#include "formats/lasreader_foreign.hpp"

// Owns `stream` (and, through the frame, the file it opened).
class LASreaderBIN : public LASreaderForeign {
 public:
  explicit LASreaderBIN(LASreadOpener* opener);
  I32 get_format() const override { return 3; }
  // Onto the point of that index; false at or beyond the end.
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return stream.get(); }
  // The stream and the file go only when close_stream is set.
  void close(const bool close_stream = true) override;
  ~LASreaderBIN() override;
  bool read_point_default() override;
  // Reads the header from a stream at the start of the file; the reader owns
  // the stream from here, also when the open fails.
  virtual bool open(ByteStreamIn* stream);
  // Opens the file and calls open(ByteStreamIn*); the box then is that of
  // every point of the file. Whole records after the points counted are
  // warned about, once per file; a scaling that cannot hold the box, or whose
  // offsets its scale factors cannot serve, is refused.
  virtual bool open(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(ByteStreamIn*);

 private:
  static const FileOpening FILE_OPENING;
  std::unique_ptr<ByteStreamIn> stream;
  I32 version = 0;
  U32 record_bytes = binlayout::short_record::BYTES;
  // Bytes from one point to the next: the record, the time and the colour.
  U32 point_bytes = binlayout::short_record::BYTES;
  U8 record[binlayout::long_record::BYTES] = {};
  // Whole records after the points counted, when the stream can tell; the
  // file last warned about them (each pass opens it again).
  I64 uncounted_records = 0;
  std::string uncounted_warned;
  // Whole records in the file, -1 when the stream cannot tell.
  I64 records_present = -1;
  // The raw extremes of the points of the file last bounded, which the next
  // pass, opening it again, takes instead of reading it once more.
  struct RawBox {
    std::string file;
    I64 bytes = -1;
    I64 count = 0;
    I32 version = 0;
    I32 min[3] = {0, 0, 0};
    I32 max[3] = {0, 0, 0};
  } bounded;

  bool read_header();
  bool sample_bounding_box();
  bool bound_every_point(const char* file_name);
  void decode_short_record(U8& echo);
  void decode_long_record(U8& echo);
  void set_returns(const U8 echo);
};

// The variants with new scale factors, offsets or both.
using LASreaderBINrescale = LASreaderForeignRescale<LASreaderBIN>;
using LASreaderBINreoffset = LASreaderForeignReoffset<LASreaderBIN>;
using LASreaderBINrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderBIN>;
