// Reader of ESRI ASCII grid input, presenting it as a LAS point stream.
//
// Stand-in: the format is not read yet. open() answers false without a
// message of its own, so the read opener reports "cannot open lasreaderasc with
// file name '...'"; the constructors, setters and class names are final.
#pragma once

#include "formats/lasreader_foreign.hpp"

class LASreaderASC : public LASreaderForeign {
 public:
  explicit LASreaderASC(LASreadOpener* opener);
  I32 get_format() const override { return 9; }
  // seek (none), get_stream (none) and close: the frame's.
  bool read_point_default() override { return false; }
  // With comma_not_point a comma is the decimal separator.
  virtual bool open(const char* file_name, bool comma_not_point = false);
  // Opens the same file again for another pass.
  bool reopen(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(const char*, bool);
};

// The variants with new scale factors, offsets or both.
using LASreaderASCrescale = LASreaderForeignRescale<LASreaderASC>;
using LASreaderASCreoffset = LASreaderForeignReoffset<LASreaderASC>;
using LASreaderASCrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderASC>;
