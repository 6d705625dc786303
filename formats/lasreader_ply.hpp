// Reader of PLY input (ASCII or binary vertices), presenting it as a LAS point
// stream.
//
// Stand-in: PLY is not read yet. open() answers false without a message of its
// own, so the read opener reports "cannot open lasreaderply with file name
// '...'"; the constructor, setters and open signatures are final.
#pragma once

#include <cstdio>

#include "formats/lasreader_foreign.hpp"

class LASreaderPLY : public LASreaderForeign {
 public:
  explicit LASreaderPLY(LASreadOpener* opener);
  I32 get_format() const override { return 8; }
  // seek (until PLY is read), get_stream (none) and close: the frame's.
  bool read_point_default() override { return false; }
  virtual bool open(const char* file_name, U8 point_type = 0, bool populate_header = false);
  virtual bool open(FILE* file, const char* file_name = nullptr, U8 point_type = 0, bool populate_header = false);

  void set_translate_intensity(F32 translate_intensity) { this->translate_intensity = translate_intensity; }
  void set_scale_intensity(F32 scale_intensity) { this->scale_intensity = scale_intensity; }
  // Three values are copied; null clears.
  using LASreaderForeign::set_offset;
  using LASreaderForeign::set_scale_factor;

  F32 translate_intensity = 0.0f;
  F32 scale_intensity = 1.0f;

  // The open the variants wrap.
  using VariantOpen = bool(const char*, U8, bool);
};

// The variants with new scale factors, offsets or both.
using LASreaderPLYrescale = LASreaderForeignRescale<LASreaderPLY>;
using LASreaderPLYreoffset = LASreaderForeignReoffset<LASreaderPLY>;
using LASreaderPLYrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderPLY>;
