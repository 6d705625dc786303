// Opening BIN (binary point record) input: not supported yet (see the header).
#include "formats/lasreader_bin.hpp"

static constexpr LASforeignTraits BIN_TRAITS = {"LASreaderBIN", 333, 2011, LASsignFlipWording::NO_LINE_BREAK,
                                                LASvariantStyle::AFTER_OPEN};

LASreaderBIN::LASreaderBIN(LASreadOpener* opener) : LASreaderForeign(opener, BIN_TRAITS) {}

void LASreaderBIN::close(const bool close_stream) {
  if (close_stream) file.reset();
}

bool LASreaderBIN::open(ByteStreamIn*) { return false; }

bool LASreaderBIN::open(const char*) { return false; }
