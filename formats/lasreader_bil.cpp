// Opening BIL raster input: not supported yet (see the header).
#include "formats/lasreader_bil.hpp"

static constexpr LASforeignTraits BIL_TRAITS = {"LASreaderBIL", 333, 2019, LASsignFlipWording::LINE_BREAK,
                                                LASvariantStyle::AS_USER_VALUES};

LASreaderBIL::LASreaderBIL(LASreadOpener* opener) : LASreaderForeign(opener, BIL_TRAITS) {}

bool LASreaderBIL::open(const char*) { return false; }

bool LASreaderBIL::reopen(const char*) { return false; }
