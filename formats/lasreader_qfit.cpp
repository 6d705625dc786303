// Opening QFIT input: not supported yet (see the header).
#include "formats/lasreader_qfit.hpp"

static constexpr LASforeignTraits QFIT_TRAITS = {"LASreaderQFIT", 333, 2011, LASsignFlipWording::NO_LINE_BREAK,
                                                 LASvariantStyle::AFTER_OPEN};

LASreaderQFIT::LASreaderQFIT(LASreadOpener* opener) : LASreaderForeign(opener, QFIT_TRAITS) {}

void LASreaderQFIT::close(const bool close_stream) {
  if (close_stream) file.reset();
}

bool LASreaderQFIT::open(ByteStreamIn*) { return false; }

bool LASreaderQFIT::open(const char*) { return false; }

bool LASreaderQFIT::reopen(const char*) { return false; }
