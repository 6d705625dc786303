// Opening ESRI ASCII grid input: not supported yet (see the header).
#include "formats/lasreader_asc.hpp"

static constexpr LASforeignTraits ASC_TRAITS = {"LASreaderASC", 333, 2012, LASsignFlipWording::NO_LINE_BREAK,
                                                LASvariantStyle::AS_USER_VALUES};

LASreaderASC::LASreaderASC(LASreadOpener* opener) : LASreaderForeign(opener, ASC_TRAITS) {}

bool LASreaderASC::open(const char*, bool) { return false; }

bool LASreaderASC::reopen(const char*) { return false; }
