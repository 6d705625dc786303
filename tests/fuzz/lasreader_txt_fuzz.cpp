// Arbitrary text read by the text reader. Byte 0 chooses the setting: bits
// 0-2 the parse string, bit 3 PTS, bit 4 PTX, bit 5 a populate pass over a
// file (else a stream in memory), bit 6 one skipped line, bit 7 two
// attributes. Every point is read, then the reader seeks to the middle and to
// the start and reads again, and a file is reopened. Errors must not end the
// process here: halting is off and messages are silenced.
//
// The seeds in corpus/lasreader_txt are made from the text fixtures, with
// this file built as a program (from the repository root, after a build in
// build/):
//   g++ -std=c++20 -I. -Itests -DLASREADER_TXT_MAKE_SEEDS tests/fuzz/lasreader_txt_fuzz.cpp
//       tests/support/txt_fixture.cpp build/libpelkarts.a -o make_seeds
//   ./make_seeds tests/fuzz/corpus/lasreader_txt
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/lasreader_txt.hpp"

namespace {

const char* const PARSE_STRINGS[8] = {nullptr, "xyz", "xyzi", "txyzRGBa", "xyzo(HSV)c", "xyzHJrnE", "xyz01s", "(hsl)xyz(1)"};

// A file the populate pass can open again, made once per process.
const std::string& scratch_file() {
  static const std::string name = [] {
    char pattern[] = "/tmp/lasreader_txt_fuzz_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return std::string(pattern);
  }();
  return name;
}

void exercise(LASreaderTXT& reader, bool opened, bool named) {
  if (!opened) return;
  I64 count = 0;
  while (reader.read_point() && count < 100000) count++;
  if (reader.seek(count / 2)) reader.read_point();
  if (reader.seek(0)) reader.read_point();
  reader.close();
  if (named && reader.reopen(scratch_file().c_str())) {
    while (reader.read_point()) {
    }
    reader.close();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    halt_on_error(false);
    set_message_log_level(QUIET);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const uint8_t setting = data[0];
  const std::string text((const char*)data + 1, size - 1);
  LASreaderTXT reader(nullptr);
  if (setting & 0x08) reader.set_pts(true);
  if (setting & 0x10) reader.set_ptx(true);
  if (setting & 0x80) {
    reader.add_attribute(3, "a", "d", 0.01);
    reader.add_attribute(9, "b", "d");
  }
  const char* parse_string = PARSE_STRINGS[setting & 7];
  const I32 skip = (setting & 0x40) ? 1 : 0;
  if (setting & 0x20) {
    FILE* file = fopen(scratch_file().c_str(), "wb");
    if (file == nullptr) return 0;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    exercise(reader, reader.open(scratch_file().c_str(), 0, parse_string, skip, true), true);
  } else {
    FILE* stream = text.empty() ? fopen("/dev/null", "r") : fmemopen((void*)text.data(), text.size(), "r");
    if (stream == nullptr) return 0;
    exercise(reader, reader.open(stream, nullptr, 0, parse_string, skip, false), false);
  }
  return 0;
}

#ifdef LASREADER_TXT_MAKE_SEEDS
#include "support/txt_fixture.hpp"

static void seed(const std::string& dir, const char* name, uint8_t setting, const std::string& text) {
  FILE* file = fopen((dir + "/" + name).c_str(), "wb");
  if (file == nullptr) exit(1);
  fputc(setting, file);
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  seed(dir, "xyzi_lines", 0x02, txtfix::xyzi_lines(50));
  seed(dir, "xyzi_populated", 0x22, txtfix::xyzi_lines(50, 7));
  seed(dir, "description", 0x00, "x,y,z,intensity,classification\n" + txtfix::xyzi_lines(10, 3));
  seed(dir, "description_hsv", 0x40, "scan\nx y z HSV_H HSV_S HSV_V\n1 2 3 120 100 100\n4 5 6 360 50 0\n");
  seed(dir, "pts", 0x0A, "20\n" + txtfix::xyzi_lines(20, 5));
  seed(dir, "ptx", 0x12, txtfix::ptx_header({4, 5}) + txtfix::xyzi_lines(20, 9));
  seed(dir, "colours_and_returns", 0x03, "1 1 2 3 10 20 30 -5.5\n2 2 3 4 65535 0 1 12\n");
  seed(dir, "hex_and_echo", 0x05, "1 2 3 \"FF8000\" 800000 2 3 1\n4 5 6 00ff00 ffffff 1 1 3\n");
  seed(dir, "attributes", 0x86, "1 2 3 4.5 6.25 skip\n7 8 9 10 11 x\n");
  seed(dir, "attributes_bracket", 0xA7, "0.5 0 1 1 2 3 7\n0.25 1 0.5 4 5 6 8\n");
  return 0;
}
#endif
