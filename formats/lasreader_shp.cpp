// Opening shapefile input: not supported yet (see the header).
#include "formats/lasreader_shp.hpp"

static constexpr LASforeignTraits SHP_TRAITS = {"LASreaderSHP", 111, 2011, LASsignFlipWording::NO_LINE_BREAK,
                                                LASvariantStyle::AFTER_OPEN};

LASreaderSHP::LASreaderSHP(LASreadOpener* opener) : LASreaderForeign(opener, SHP_TRAITS) {}

bool LASreaderSHP::open(const char*) { return false; }

bool LASreaderSHP::reopen(const char*) { return false; }
