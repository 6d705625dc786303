// Reader of BIN (binary point record) input, presenting it as a LAS point stream.
//
// Stand-in: the format is not read yet. open() answers false without a
// message of its own, so the read opener reports "cannot open lasreaderbin with
// file name '...'"; the constructors, setters and class names are final.
#pragma once

#include "formats/lasreader_foreign.hpp"

class LASreaderBIN : public LASreaderForeign {
 public:
  explicit LASreaderBIN(LASreadOpener* opener);
  I32 get_format() const override { return 3; }
  // seek and get_stream: the frame's until the format is read.
  // The stream and the file go only when close_stream is set.
  void close(const bool close_stream = true) override;
  bool read_point_default() override { return false; }
  // Reads the header from a stream at the start of the file.
  virtual bool open(ByteStreamIn* stream);
  // Opens the file and calls open(ByteStreamIn*).
  virtual bool open(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(ByteStreamIn*);
};

// The variants with new scale factors, offsets or both.
using LASreaderBINrescale = LASreaderForeignRescale<LASreaderBIN>;
using LASreaderBINreoffset = LASreaderForeignReoffset<LASreaderBIN>;
using LASreaderBINrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderBIN>;
