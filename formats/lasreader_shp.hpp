// Reader of shapefile input, presenting it as a LAS point stream.
//
// Stand-in: the format is not read yet. open() answers false without a
// message of its own, so the read opener reports "cannot open lasreadershp with
// file name '...'"; the constructors, setters and class names are final.
#pragma once

#include "formats/lasreader_foreign.hpp"

class LASreaderSHP : public LASreaderForeign {
 public:
  explicit LASreaderSHP(LASreadOpener* opener);
  I32 get_format() const override { return 7; }
  // seek (none), get_stream (none) and close: the frame's.
  bool read_point_default() override { return false; }
  virtual bool open(const char* file_name);
  // Opens the same file again for another pass.
  bool reopen(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(const char*);
};

// The variants with new scale factors, offsets or both.
using LASreaderSHPrescale = LASreaderForeignRescale<LASreaderSHP>;
using LASreaderSHPreoffset = LASreaderForeignReoffset<LASreaderSHP>;
using LASreaderSHPrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderSHP>;
