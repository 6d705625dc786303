// Reader of BIL raster input, presenting it as a LAS point stream.
//
// Stand-in: the format is not read yet. open() answers false without a
// message of its own, so the read opener reports "cannot open lasreaderbil with
// file name '...'"; the constructors, setters and class names are final.
#pragma once

#include "formats/lasreader_foreign.hpp"

class LASreaderBIL : public LASreaderForeign {
 public:
  explicit LASreaderBIL(LASreadOpener* opener);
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
using LASreaderBILrescale = LASreaderForeignRescale<LASreaderBIL>;
using LASreaderBILreoffset = LASreaderForeignReoffset<LASreaderBIL>;
using LASreaderBILrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderBIL>;
