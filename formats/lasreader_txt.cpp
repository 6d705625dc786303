// Text input: the settings are kept; reading is not supported yet (see the header).
#include "formats/lasreader_txt.hpp"

static constexpr LASforeignTraits TXT_TRAITS = {"LASreaderTXT", 1, 2019, LASsignFlipWording::LINE_BREAK,
                                                LASvariantStyle::AFTER_OPEN};

LASreaderTXT::LASreaderTXT(LASreadOpener* opener) : LASreaderForeign(opener, TXT_TRAITS) {}

bool LASreaderTXT::add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset,
                                 F64 pre_scale, F64 pre_offset, F64 no_data) {
  attributes.push_back(
      {data_type, name ? name : "", description ? description : "", scale, offset, pre_scale, pre_offset, no_data});
  return true;
}

bool LASreaderTXT::open(const char*, U8, const char*, I32, bool) { return false; }

bool LASreaderTXT::open(FILE*, const char*, U8, const char*, I32, bool) { return false; }

bool LASreaderTXT::reopen(const char*) { return false; }
