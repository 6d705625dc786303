// The input options' values through the built voxsifter: numbers are read
// whole and within their range, an option word where a value must stand is a
// value missing, and either ends the run naming the option and the text
// given, before anything is written.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "support/binfmt_fixture.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

class ReadOptionsCli : public ::testing::Test {
 protected:
  TempDir temp;
  void SetUp() override { temp.write("p.txt", "exported by hand\n1.5 2.5 3.5 0.25\n4.5 5.5 6.5 0.75\n"); }
  ToolResult run(const std::vector<std::string>& args) { return run_voxsifter_in(temp.path(), args); }
};

TEST_F(ReadOptionsCli, ValuesThatDoNotReadWholeEndTheRun) {
  struct Case {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"-iskip", "-1"}, "'-iskip' needs 1 argument: number_of_lines but '-1' is not a valid number."},
      {{"-iskip", "1.5"}, "'-iskip' needs 1 argument: number_of_lines but '1.5' is not a valid number."},
      {{"-iskip", "4294967296"}, "'-iskip' needs 1 argument: number_of_lines but '4294967296' is not a valid number."},
      // More lines than the reader counts.
      {{"-iskip", "3000000000"}, "'-iskip' needs 1 argument: number_of_lines but '3000000000' is not a valid number."},
      {{"-io_ibuffer", "65536k"}, "'-io_ibuffer' needs 1 argument: size but '65536k' is not a valid size."},
      {{"-max_depth", "2.5"}, "'-max_depth' needs 1 argument: depth, but '2.5' is not a valid depth"},
      {{"-faf_index", "two"}, "'-faf_index' needs 1 argument: index, but 'two' is not a valid index"},
      {{"-rescale", "0.01", "0.01m", "0.01"},
       "'-rescale' needs 3 arguments: rescale_x rescale_y rescale_z, but '0.01m' is not a valid rescale_y"},
      {{"-iadd_extra", "abc", "width", "w"},
       "'-iadd_extra' needs 3 arguments: data_type name description, but 'abc' is not a valid data_type"},
      {{"-iadd_attribute", "1.5", "width", "w"},
       "'-iadd_attribute' needs 3 arguments: data_type name description, but '1.5' is not a valid data_type"},
      // An option where a value must stand: the values end there.
      {{"-iadd_extra", "1", "-o", "other.las"}, "'-iadd_extra' needs 3 arguments: data_type name description"},
      {{"-iskip", "-o", "other.las"}, "'-iskip' needs 1 argument: number_of_lines"},
      {{"-iparse", "-o", "other.las"}, "'-iparse' needs 1 argument: string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = {"-i", "p.txt", "-every_nth", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "ERROR: " + c.err + "\n");
    // Nothing written, not under a name the run would have made either.
    for (const char* name : {"other.las", "p_1.las", "p.las"}) EXPECT_FALSE(temp.exists(name)) << name;
  }
}

// A scale factor below 0 mirrors the integers, and coordinates were rounded
// the other way (text and BIN input gave 0.99 for 1). Each option that sets
// one refuses it before anything is read or written.
TEST_F(ReadOptionsCli, ScaleFactorsBelowZeroEndTheRun) {
  binfix::BinFile bin;
  bin.points = {binfix::bin_point(0), binfix::bin_point(1)};
  temp.write("p.bin", bin.bytes());
  struct Case {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"-rescale", "-0.01", "0.01", "0.01"},
       "'-rescale' needs 3 arguments: rescale_x rescale_y rescale_z, but -0.010000 is not a valid rescale_x"},
      {{"-rescale_xy", "0.01", "-0.01"},
       "'-rescale_xy' needs 2 argument: rescale_x rescale_y, but -0.010000 is not a valid rescale_y"},
      {{"-rescale_z", "-1e-3"}, "'-rescale_z' needs 1 argument: rescale_z, but -0.001000 is not a valid rescale_z"},
  };
  for (const char* input : {"p.txt", "p.bin"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(input) + ": " + c.err);
      std::vector<std::string> args = {"-i", input, "-every_nth", "1"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {"-o", "out.txt"});
      const ToolResult r = run(args);
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.err, "ERROR: " + c.err + "\n");
      EXPECT_FALSE(temp.exists("out.txt"));
    }
  }
}

// Values that read whole are taken as before, negative numbers too.
TEST_F(ReadOptionsCli, WholeValuesAreTaken) {
  const ToolResult r = run({"-i", "p.txt", "-iskip", "1", "-iparse", "xyz0", "-iadd_extra", "9", "width", "w", "0.5",
                            "-2", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "counted 2 points in populate pass.\ndone with 'out.las'. total time T sec.\n");
  const lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
  ASSERT_EQ(out.points.size(), 2u);
  float width[2];
  for (int k = 0; k < 2; k++) std::memcpy(&width[k], out.points[k].extra_bytes.data(), 4);
  EXPECT_EQ(width[0], 0.25f);
  EXPECT_EQ(width[1], 0.75f);
  EXPECT_EQ(out.points[1].X * out.header.x_scale_factor + out.header.x_offset, 4.5);
}

// Points written as text under ".asc", as point-cloud programs write their
// ASCII clouds by default: "-itxt" reads them as text, as the same lines are
// read under ".txt", alone or merged; without it the file is read as a grid,
// and the error says it is none and names "-itxt". Points this tool writes
// under ".asc" are text too, and read back so.
TEST_F(ReadOptionsCli, TextUnderTheNameOfAGridIsReadWithItxt) {
  const std::string cloud =
      "630000.00 4830000.00 100.00\n630010.00 4830005.00 101.50\n630020.00 4830010.00 103.25\n";
  for (const char* name : {"cloud.asc", "cloud2.asc", "cloud.txt", "cloud2.txt"}) temp.write(name, cloud);
  const auto same_run = [&](const std::vector<std::string>& asc, const std::vector<std::string>& txt) {
    SCOPED_TRACE(testing::PrintToString(asc));
    const ToolResult a = run(asc);
    const ToolResult t = run(txt);
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(a.exit_code, t.exit_code);
    std::string err = t.err;
    for (size_t at; (at = err.find("txt")) != std::string::npos;) err.replace(at, 3, "asc");
    EXPECT_EQ(a.err, err);
    EXPECT_TRUE(temp.read("from_asc.las") == temp.read("from_txt.las"));
  };
  same_run({"-itxt", "-i", "cloud.asc", "-every_nth", "1", "-o", "from_asc.las"},
           {"-i", "cloud.txt", "-every_nth", "1", "-o", "from_txt.las"});
  same_run({"-itxt", "-i", "cloud.asc", "cloud2.asc", "-merged", "-every_nth", "1", "-o", "from_asc.las"},
           {"-i", "cloud.txt", "cloud2.txt", "-merged", "-every_nth", "1", "-o", "from_txt.las"});
  // A voxel run reads the file twice.
  same_run({"-itxt", "-i", "cloud.asc", "-step", "5", "-o", "from_asc.las"},
           {"-i", "cloud.txt", "-step", "5", "-o", "from_txt.las"});

  const ToolResult grid = run({"-i", "cloud.asc", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(grid.exit_code, 3);
  EXPECT_EQ(grid.err,
            "ERROR: was not able to find header in 'cloud.asc': none of its lines holds a keyword of a grid's header "
            "(ncols, nrows, xllcorner, cellsize, ...), so it is not an ESRI ASCII grid. to read its lines as points, "
            "give '-itxt'\n");
  EXPECT_FALSE(temp.exists("out.las"));

  const ToolResult written = run({"-i", "from_txt.las", "-every_nth", "1", "-oparse", "xyz", "-o", "back.asc"});
  EXPECT_EQ(written.exit_code, 0);
  EXPECT_EQ(written.err, "done with 'back.asc'. total time T sec.\n");
  EXPECT_EQ(temp.read("back.asc"), "630000.00 4830000.00 100.00\n630010.00 4830005.00 101.50\n"
                                   "630020.00 4830010.00 103.25\n");
  const ToolResult back = run({"-itxt", "-i", "back.asc", "-every_nth", "1", "-o", "back.las"});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_TRUE(temp.read("back.las") == temp.read("from_txt.las"));

  // LAS bytes that "-itxt" would read as text are refused, as under a name
  // of text.
  lasfix::LasFile las;
  las.points = {lasfix::Point{}};
  temp.write("las_bytes.asc", las.bytes());
  for (const bool merged : {false, true}) {
    std::vector<std::string> args = {"-itxt", "-every_nth", "1", "-o", "out.las", "-i", "las_bytes.asc"};
    if (merged) args.insert(args.end(), {"cloud.asc", "-merged"});
    const ToolResult refused = run(args);
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1),
              "ERROR: 'las_bytes.asc' begins with 'LASF' as a LAS file does, but a name that does not end in .las or "
              ".vmb is read as text. name it 'las_bytes.las' (a link will do), or give it through standard input: "
              "'-stdin < las_bytes.asc'\n");
    EXPECT_FALSE(temp.exists("out.las"));
  }
}

// Standard input is read as LAS unless "-itxt" says text: text, or a PLY
// file, given without it is refused naming how it is read, nothing written.
TEST_F(ReadOptionsCli, StandardInputOfTextOrPlyNamesHowItIsRead) {
  const struct {
    const char* bytes;
    const char* err;
  } cases[] = {
      {"630000.00 4830000.00 100.00\n630010.00 4830005.00 101.50\n",
       "ERROR: standard input begins with text, not with 'LASF' as a LAS file does. give '-itxt' to read it as text\n"},
      {"x,y,z\r\n1,2,3\r\n",
       "ERROR: standard input begins with text, not with 'LASF' as a LAS file does. give '-itxt' to read it as text\n"},
      {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
       "end_header\n1 2 3\n",
       "ERROR: standard input begins with 'ply' as a PLY file does, but it is read as LAS. PLY is read from a name "
       "that ends in .ply: save it to a file, or feed a named pipe so named ('-i points.ply')\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ToolResult r = run_voxsifter_in(temp.path(), {"-stdin", "-every_nth", "1", "-o", "out.las"}, c.bytes);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(temp.exists("out.las"));
  }
  const ToolResult text = run_voxsifter_in(temp.path(), {"-stdin", "-itxt", "-every_nth", "1", "-o", "out.las"},
                                           "630000.00 4830000.00 100.00\n630010.00 4830005.00 101.50\n");
  EXPECT_EQ(text.exit_code, 0) << text.err;
}

}  // namespace
