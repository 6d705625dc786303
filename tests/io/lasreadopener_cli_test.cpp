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

}  // namespace
