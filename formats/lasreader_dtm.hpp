// Reader of DTM raster input, presenting it as a LAS point stream.
//
// Stand-in: the format is not read yet. open() answers false without a
// message of its own, so the read opener reports "cannot open lasreaderdtm with
// file name '...'"; the constructors, setters and class names are final.
#pragma once

#include "formats/lasreader_foreign.hpp"

class LASreaderDTM : public LASreaderForeign {
 public:
  explicit LASreaderDTM(LASreadOpener* opener);
  I32 get_format() const override { return 10; }
  // seek (none), get_stream (none) and close: the frame's.
  bool read_point_default() override { return false; }
  virtual bool open(const char* file_name);
  // Opens the same file again for another pass.
  bool reopen(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(const char*);
};

// The variants with new scale factors, offsets or both.
using LASreaderDTMrescale = LASreaderForeignRescale<LASreaderDTM>;
using LASreaderDTMreoffset = LASreaderForeignReoffset<LASreaderDTM>;
using LASreaderDTMrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderDTM>;
