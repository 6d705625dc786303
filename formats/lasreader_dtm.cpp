// Opening DTM raster input: not supported yet (see the header).
#include "formats/lasreader_dtm.hpp"

static constexpr LASforeignTraits DTM_TRAITS = {"LASreaderDTM", 111, 2013, LASsignFlipWording::DTM,
                                                LASvariantStyle::AS_USER_VALUES};

LASreaderDTM::LASreaderDTM(LASreadOpener* opener) : LASreaderForeign(opener, DTM_TRAITS) {}

bool LASreaderDTM::open(const char*) { return false; }

bool LASreaderDTM::reopen(const char*) { return false; }
