// The format table: every row complete for what it claims to do (a written
// format with its help line), no name, option or word claimed twice, names
// and numbers led to their rows by the input rule and the two output rules,
// and the format options of the usage text in the order of the rows.
#include "formats/lasformats.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/laswriteopener.hpp"
#include "support/binfmt_fixture.hpp"
#include "support/las_fixture.hpp"
#include "support/ply_fixture.hpp"
#include "support/raster_fixture.hpp"
#include "support/shp_fixture.hpp"

namespace {

TEST(LasFormats, EveryRowIsCompleteAndClaimsWhatNoOtherDoes) {
  std::set<std::string> names, extensions, reader_words, options, output_extensions;
  std::set<U32> numbers;
  int fallback_readers = 0;
  for (const LASformat& format : las_formats()) {
    SCOPED_TRACE(format.name ? format.name : format.option);
    EXPECT_TRUE(format.reader_word || format.option) << "a row that neither reads nor writes";
    if (format.reader_word) {
      EXPECT_TRUE(format.name && format.make && format.open && format.reopen);
      EXPECT_TRUE(names.insert(format.name).second);
      EXPECT_TRUE(reader_words.insert(format.reader_word).second);
      if (format.extensions[0] == nullptr) fallback_readers++;
      for (const char* extension : format.extensions) {
        if (extension == nullptr) continue;
        EXPECT_TRUE(extensions.insert(extension[0] == '.' ? extension + 1 : extension).second);
      }
    } else {
      EXPECT_FALSE(format.make || format.open || format.reopen || format.las);
    }
    if (format.option) {
      EXPECT_EQ(std::string(format.option).rfind("-o", 0), 0u);
      EXPECT_TRUE(options.insert(format.option).second);
      EXPECT_TRUE(numbers.insert(format.number).second);
      ASSERT_NE(format.extension, nullptr);
      EXPECT_TRUE(output_extensions.insert(format.extension).second);
      // A format that can be written names its writer in messages.
      EXPECT_EQ(format.open_writer != nullptr, format.writer_word != nullptr);
      // Its option has its line of the extended help in the row.
      EXPECT_TRUE(format.help && format.help[0]);
    } else {
      EXPECT_FALSE(format.open_writer || format.writer_word || format.listed || format.compressed || format.help);
    }
  }
  EXPECT_EQ(fallback_readers, 1) << "one format takes every name no other claims";
  EXPECT_EQ(numbers.count(LASwriteOpener::FORMAT_DEFAULT), 0u) << "0 stands for none chosen";
}

TEST(LasFormats, InputNamesFindTheirReaders) {
  const struct {
    const char* file;
    const char* reader_word;
  } cases[] = {
      {"a.las", "lasreaderlas"},  {"dir.x/A.LAS", "lasreaderlas"}, {"a.vmb", "lasreaderlas"},
      {"a.Vmb", "lasreaderlas"},  {"a.bin", "lasreaderbin"},       {"a.BIN", "lasreaderbin"},
      {"a.shp", "lasreadershp"},  {"a.asc", "lasreaderasc"},       {"a.bil", "lasreaderbil"},
      {"a.dtm", "lasreaderdtm"},  {"a.ply", "lasreaderply"},       {"a.QI", "lasreaderqfit"},
      {"a.txt", "lasreadertxt"},  {"a.xyz", "lasreadertxt"},       {"atlas", "lasreadertxt"},
      {"a.las.gz", "lasreadertxt"}, {"noext", "lasreadertxt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_STREQ(las_input_format(c.file).reader_word, c.reader_word);
  }
  EXPECT_STREQ(las_stream_input_format(true).reader_word, "lasreadertxt");
  EXPECT_STREQ(las_stream_input_format(false).reader_word, "lasreaderlas");
}

// The first bytes of a held pipe: a file of each format that tests them
// passes its test (the pipe is held whole and read as the file), whatever
// follows; bytes of no format fail it, and are held no further than the
// first bytes. Text and BIL have no such test. (Standard input is held the
// same way, LAS and VMB tested as a named pipe of theirs is.)
TEST(LasFormats, HeldPipesKeepTheFirstBytesOfTheirFormat) {
  plyfix::File ply;
  ply.properties = plyfix::xyz();
  ply.vertices = {{1, 2, 3}};
  plyfix::File ply_binary = ply;
  ply_binary.form = plyfix::Form::BINARY_BE;
  rasterfix::DtmHeader dtm;
  dtm.ncols = dtm.nrows = 1;
  binfix::QfitFile qfit;
  qfit.records.push_back(binfix::qfit_record(0));
  binfix::QfitFile qfit_big = qfit;
  qfit_big.big_endian = true;
  qfit_big.record_length = 56;
  binfix::BinFile bin;
  bin.points.push_back(binfix::bin_point(0));
  shpfix::File shp;
  shp.records = {shpfix::point(1, 1, 2)};
  const std::string asc = "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n5\n";
  const std::string las = lasfix::points_along_x(2, 1, 3).bytes();
  const struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"a.ply", ply.bytes()},   {"b.ply", ply_binary.bytes()},       {"a.dtm", rasterfix::dtm_file(dtm, {1})},
      {"a.qi", qfit.bytes()},   {"b.qi", qfit_big.bytes()},          {"a.bin", bin.bytes()},
      {"a.shp", shp.bytes()},   {"a.asc", asc},                      {"b.asc", "\xEF\xBB\xBF" + asc},
      {"c.asc", "# comment\r\n" + asc}, {"a.las", las},                     {"a.vmb", las},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LASleadingBytes leading = las_input_format(c.name).leading_bytes;
    ASSERT_NE(leading, nullptr);
    for (const char fill : {'\0', '\xFF'}) {
      std::string start = c.file.substr(0, LAS_LEADING_BYTES);
      start.resize(LAS_LEADING_BYTES, fill);
      size_t refused = LAS_LEADING_BYTES;
      EXPECT_TRUE(leading((const U8*)start.data(), start.size(), &refused));
    }
    const std::string zeros(LAS_LEADING_BYTES, '\0');
    size_t refused = LAS_LEADING_BYTES + 1;
    EXPECT_FALSE(leading((const U8*)zeros.data(), zeros.size(), &refused));
    EXPECT_LE(refused, zeros.size());
  }
  for (const char* name : {"a.txt", "a.pts", "a.bil"}) {
    EXPECT_EQ(las_input_format(name).leading_bytes, nullptr) << name;
  }
}

// An output extension names its format whole, without regard to case; text
// is written under the extensions of text, ".asc" among them, and under any
// extension that names no format (null here: the writer warns).
TEST(LasFormats, OutputNamesAndNumbersFindTheirWriters) {
  constexpr U32 NONE = 99;
  const struct {
    const char* extension;
    U32 number;
  } cases[] = {
      {"las", LASwriteOpener::FORMAT_LAS},   {"Las", LASwriteOpener::FORMAT_LAS},
      {"LAS", LASwriteOpener::FORMAT_LAS},   {"VMB", LASwriteOpener::FORMAT_VMB},
      {"bin", LASwriteOpener::FORMAT_BIN},   {"qi", LASwriteOpener::FORMAT_QFIT},
      {"wrl", LASwriteOpener::FORMAT_VRML},  {"json", LASwriteOpener::FORMAT_JSON},
      {"txt", LASwriteOpener::FORMAT_TXT},   {"xyz", LASwriteOpener::FORMAT_TXT},
      {"CSV", LASwriteOpener::FORMAT_TXT},   {"asc", LASwriteOpener::FORMAT_TXT},
      {"dat", LASwriteOpener::FORMAT_TXT},
      // A word within the extension is no name of its format.
      {"lasx", NONE},                        {"las2", NONE},
      {"xbin", NONE},                        {"vmbx", NONE},
      {"xyzrgb", NONE},                      {"e57", NONE},
      {"ply", NONE},                         {"", NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const LASformat* format = las_output_format_of_extension(c.extension);
    EXPECT_EQ(format ? format->number : NONE, c.number);
  }
  // Format 0, none chosen, is written as LAS; numbers of no output format
  // have no row, and their names' extension is text's.
  ASSERT_NE(las_output_format(LASwriteOpener::FORMAT_DEFAULT), nullptr);
  EXPECT_STREQ(las_output_format(LASwriteOpener::FORMAT_DEFAULT)->option, "-olas");
  EXPECT_EQ(las_output_format(7), nullptr);
  EXPECT_STREQ(las_output_extension(7), "txt");
  EXPECT_STREQ(las_output_extension(LASwriteOpener::FORMAT_DEFAULT), "las");
  EXPECT_STREQ(las_output_extension(LASwriteOpener::FORMAT_QFIT), "qi");
  // JSON is named and chosen, but no writer is made for it.
  EXPECT_EQ(las_output_format(LASwriteOpener::FORMAT_JSON)->open_writer, nullptr);
  EXPECT_EQ(las_output_format_of_option("-obin")->number, LASwriteOpener::FORMAT_BIN);
  EXPECT_EQ(las_output_format_of_option("-o"), nullptr);
  EXPECT_TRUE(las_output_format(LASwriteOpener::FORMAT_VMB)->compressed);
  EXPECT_FALSE(las_output_format(LASwriteOpener::FORMAT_LAS)->compressed);
  EXPECT_EQ(las_output_format_options(), "-olas -ovmb -otxt -obin -oqi");
}

}  // namespace
