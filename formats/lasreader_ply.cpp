// PLY input: the settings are kept; reading is not supported yet (see the header).
#include "formats/lasreader_ply.hpp"

static constexpr LASforeignTraits PLY_TRAITS = {"LASreaderPLY", 1, 2018, LASsignFlipWording::NO_LINE_BREAK,
                                                LASvariantStyle::AFTER_OPEN};

LASreaderPLY::LASreaderPLY(LASreadOpener* opener) : LASreaderForeign(opener, PLY_TRAITS) {}

bool LASreaderPLY::open(const char*, U8, bool) { return false; }

bool LASreaderPLY::open(FILE*, const char*, U8, bool) { return false; }
