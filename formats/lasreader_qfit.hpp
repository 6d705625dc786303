// Reader of QFIT input, presenting it as a LAS point stream.
//
// Stand-in: the format is not read yet. open() answers false without a
// message of its own, so the read opener reports "cannot open lasreaderqfit with
// file name '...'"; the constructors, setters and class names are final.
#pragma once

#include "formats/lasreader_foreign.hpp"

class LASreaderQFIT : public LASreaderForeign {
 public:
  explicit LASreaderQFIT(LASreadOpener* opener);
  I32 get_format() const override { return 4; }
  // seek and get_stream: the frame's until the format is read.
  // The stream and the file go only when close_stream is set.
  void close(const bool close_stream = true) override;
  bool read_point_default() override { return false; }
  // Reads the header from a stream at the start of the file.
  virtual bool open(ByteStreamIn* stream);
  // Opens the file and calls open(ByteStreamIn*).
  virtual bool open(const char* file_name);
  // Opens the same file again for another pass.
  bool reopen(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(ByteStreamIn*);
};

// The variants with new scale factors, offsets or both.
using LASreaderQFITrescale = LASreaderForeignRescale<LASreaderQFIT>;
using LASreaderQFITreoffset = LASreaderForeignReoffset<LASreaderQFIT>;
using LASreaderQFITrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderQFIT>;
