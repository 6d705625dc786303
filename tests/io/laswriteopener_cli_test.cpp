// The output a user names, through the built voxsifter: a name whose extension
// is no format and not usual for text still gets text, with a warning that
// says so, and one of a format that is only read is refused; the output
// options' numbers are read whole and within their range; "-o -" is the
// standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

class WriteOptionsCli : public ::testing::Test {
 protected:
  TempDir temp;
  void SetUp() override {
    lasfix::LasFile las;
    las.header.point_data_format = 2;
    lasfix::Point a, b;
    a.X = 150, a.Y = 225, a.Z = 300, a.red = 200, a.green = 400, a.blue = 65535;
    b.X = 400, b.Y = 500, b.Z = 600;
    las.points = {a, b};
    temp.write("in.las", las.bytes());
  }
  ToolResult run(const std::vector<std::string>& args) { return run_voxsifter_in(temp.path(), args); }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// The points as text, with their colours.
const std::string POINTS_TEXT = "1.50 2.25 3.00 200 400 65535\n4.00 5.00 6.00 0 0 0\n";
const std::string POINTS_CSV = "1.50,2.25,3.00,200,400,65535\n4.00,5.00,6.00,0,0,0\n";
const std::string POINTS_TAB = "1.50\t2.25\t3.00\t200\t400\t65535\n4.00\t5.00\t6.00\t0\t0\t0\n";

TEST_F(WriteOptionsCli, TextUnderANameOtherProgramsDoNotReadAsText) {
  struct Case {
    std::vector<std::string> output;
    std::string name;
    std::string warning;  // empty: none
    std::string text = POINTS_TEXT;
  } cases[] = {
      {{"-o", "out.e57"}, "out.e57", "extension 'e57' of output file 'out.e57' names no output format"},
      {{"-o", "out.lsa"}, "out.lsa", "extension 'lsa' of output file 'out.lsa' names no output format"},
      {{"-o", "out.e57", "-odix", "_thin"}, "out_thin.e57",
       "extension 'e57' of output file 'out_thin.e57' names no output format"},
      // An extension that holds a format's word, or is as long as five
      // letters, is no format's: text under the name as given.
      {{"-o", "out.las2"}, "out.las2", "extension 'las2' of output file 'out.las2' names no output format"},
      {{"-o", "out.vmbx"}, "out.vmbx", "extension 'vmbx' of output file 'out.vmbx' names no output format"},
      {{"-o", "out.bin2"}, "out.bin2", "extension 'bin2' of output file 'out.bin2' names no output format"},
      {{"-o", "out.a_b"}, "out.a_b", "extension 'a_b' of output file 'out.a_b' names no output format"},
      {{"-o", "scan.xyzrgb", "-oparse", "xyzRGB"}, "scan.xyzrgb",
       "extension 'xyzrgb' of output file 'scan.xyzrgb' names no output format",
       "1.50 2.25 3.00 200 400 65535\n4.00 5.00 6.00 0 0 0\n"},
      // Usual names for text, and text asked for.
      {{"-o", "out.txt"}, "out.txt", ""},
      {{"-o", "out.csv"}, "out.csv", "", POINTS_CSV},
      {{"-o", "OUT.XYZ"}, "OUT.XYZ", ""},
      {{"-o", "out.tab"}, "out.tab", "", POINTS_TAB},
      {{"-o", "OUT.DAT"}, "OUT.DAT", ""},
      // ASCII clouds are written under ".asc" as often as grids are.
      {{"-o", "out.asc"}, "out.asc", ""},
      {{"-otxt", "-o", "out.e57"}, "out.e57", ""},
      {{"-o", "out.e57", "-otxt"}, "out.e57", ""},
      {{"-otxt", "-o", "o.abcde"}, "o.abcde", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i", "in.las", "-every_nth", "1"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    const ToolResult r = run(args);
    const std::string done = "done with '" + c.name + "'. total time T sec.\n";
    if (c.warning.empty()) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, done);
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "WARNING: " + c.warning + ". writing points as text\n" + done);
    }
    EXPECT_EQ(temp.read(c.name), c.text);
    EXPECT_EQ(files(), (std::set<std::string>{"in.las", c.name}));
    std::filesystem::remove(temp.file(c.name));
  }
}

// The format of a name is its whole extension, in any case; a format option
// that says another format puts its own extension on the name, before the
// name or after it, as "done with" says: never one format under the
// extension of another, nor a second extension.
TEST_F(WriteOptionsCli, AFormatOptionAgainstTheNamePutsItsOwnExtension) {
  const struct {
    std::vector<std::string> output;
    std::string name;
    std::string begins;  // the first bytes written
  } cases[] = {
      {{"-o", "thinned.las", "-otxt"}, "thinned.txt", "1.50 "},
      {{"-otxt", "-o", "thinned.las"}, "thinned.txt", "1.50 "},
      {{"-o", "thinned.vmb", "-otxt"}, "thinned.txt", "1.50 "},
      {{"-otxt", "-o", "thinned.bin"}, "thinned.txt", "1.50 "},
      {{"-obin", "-o", "thinned.las"}, "thinned.bin", std::string("\x38\0\0\0", 4)},  // its header size
      {{"-ovmb", "-o", "thinned.las"}, "thinned.vmb", "LASF"},
      {{"-olas", "-o", "thinned.csv"}, "thinned.las", "LASF"},
      {{"-olas", "-o", "thinned.abcde"}, "thinned.abcde", "LASF"},
      {{"-o", "thinned.Las"}, "thinned.Las", "LASF"},
      {{"-o", "thinned.LAS"}, "thinned.LAS", "LASF"},
      {{"-o", "thinned.Vmb"}, "thinned.Vmb", "LASF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.output));
    std::vector<std::string> args = {"-i", "in.las", "-every_nth", "1"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "done with '" + c.name + "'. total time T sec.\n");
    EXPECT_EQ(files(), (std::set<std::string>{"in.las", c.name}));
    EXPECT_EQ(temp.read(c.name).substr(0, c.begins.size()), c.begins);
    std::filesystem::remove(temp.file(c.name));
  }
  // Compressed where the name says VMB.
  run({"-i", "in.las", "-o", "thinned.Vmb"});
  EXPECT_NE(temp.read("thinned.Vmb")[104] & 0x80, 0);
}

// A name of a format that is read but not written (PLY, shapefiles, the
// rasters) is refused before anything is read or written, whatever format
// the options ask for and whatever the halting setting: the file would be
// one that no reader of that format opens, this program's own included.
TEST_F(WriteOptionsCli, NamesOfFormatsOnlyReadAreRefused) {
  const std::string written =
      ". the output formats are .las, .vmb, .txt, .bin, .qi and .wrl (text under any other name)";
  struct Case {
    std::vector<std::string> output;
    std::string name;    // as refused
    std::string format;  // as named
  } cases[] = {
      {{"-o", "out.ply"}, "out.ply", "PLY"},
      {{"-o", "OUT.PLY"}, "OUT.PLY", "PLY"},
      {{"-o", "out.shp"}, "out.shp", "SHP"},
      {{"-o", "out.bil"}, "out.bil", "BIL"},
      {{"-o", "out.dtm"}, "out.dtm", "DTM"},
      {{"-otxt", "-o", "out.ply"}, "out.ply", "PLY"},
      {{"-olas", "-o", "out.ply"}, "out.ply", "PLY"},
      {{"-o", "out.ply", "-odix", "_thin"}, "out_thin.ply", "PLY"},
      {{"-o", "out.ply", "-errors_ignore"}, "out.ply", "PLY"},
      {{"-o", "out.ply", "-cores", "2"}, "out.ply", "PLY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output[1] + " " + c.output.back());
    std::vector<std::string> args = {"-i", "in.las", "in.las", "-every_nth", "1"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "ERROR: cannot write points to '" + c.name + "': " + c.format +
                         " files are read but not written" + written + "\n");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
      files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"in.las"});
  }
}

// What a text output's name says of its form when no option does: a CSV
// file's commas, a TAB file's tabs, a PTS file's count line (and a PTX
// file's header, which a LAS input has no record for: PTS then).
TEST_F(WriteOptionsCli, TextNamesChooseTheirForm) {
  const std::string pts = "2       \n1.50 2.25 3.00 -2048 200 400 65535\n4.00 5.00 6.00 -2048 0 0 0\n";
  struct Case {
    std::vector<std::string> output;
    std::string name;
    std::string warning;
    std::string text;
  } cases[] = {
      {{"-o", "out.csv"}, "out.csv", "", POINTS_CSV},
      {{"-o", "OUT.CSV"}, "OUT.CSV", "", POINTS_CSV},
      {{"-o", "out.tab"}, "out.tab", "", POINTS_TAB},
      {{"-o", "out.csv", "-osep", "semicolon"}, "out.csv", "",
       "1.50;2.25;3.00;200;400;65535\n4.00;5.00;6.00;0;0;0\n"},
      {{"-o", "out.pts"}, "out.pts", "", pts},
      {{"-o", "OUT.PTS"}, "OUT.PTS", "", pts},
      {{"-o", "out.csv", "-opts"}, "out.csv", "", pts},
      {{"-o", "out.ptx"}, "out.ptx", "WARNING: found no VLR with PTX info. outputting PTS instead ...\n", pts},
      {{"-o", "out.pts", "-oparse", "xyz"}, "out.pts", "", "2       \n1.50 2.25 3.00\n4.00 5.00 6.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.output.back());
    std::vector<std::string> args = {"-i", "in.las", "-every_nth", "1"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, c.warning.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.warning + "done with '" + c.name + "'. total time T sec.\n");
    EXPECT_EQ(temp.read(c.name), c.text);
  }
}

TEST_F(WriteOptionsCli, NumbersAreReadWhole) {
  struct Case {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"-oscale_rgb", "abc"}, "'-oscale_rgb' needs 1 argument: scale but 'abc' is no valid scale"},
      {{"-oscale_rgb", "-1"}, "'-oscale_rgb' needs 1 argument: scale but '-1' is no valid scale"},
      {{"-oscale_rgb", "nan"}, "'-oscale_rgb' needs 1 argument: scale but 'nan' is no valid scale"},
      {{"-oscale_rgb", "0"}, "'-oscale_rgb' needs 1 argument: scale but '0' is no valid scale"},
      {{"-oscale_rgb", "-o", "out.txt"}, "'-oscale_rgb' needs 1 argument: scale"},
      {{"-chunk_size", "1e3"}, "'-chunk_size' needs 1 argument: number_points but '1e3' is no valid number_points"},
      {{"-io_obuffer", "-5"}, "'-io_obuffer' needs 1 argument: size but '-5' is no valid size"},
      {{"-ocut", "2x"}, "'-ocut' needs 1 argument: number of characters to cut but '2x' is no valid number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = {"-i", "in.las", "-every_nth", "1", "-oparse", "xyzRGB"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.options.back() != "out.txt") args.insert(args.end(), {"-o", "out.txt"});
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "ERROR: " + c.err + "\n");
    for (const char* name : {"out.txt", "in_1.las", "in_1.txt"}) EXPECT_FALSE(temp.exists(name)) << name;
  }

  const ToolResult r = run({"-i", "in.las", "-every_nth", "1", "-oparse", "xyzRGB", "-oscale_rgb", "0.5", "-o", "out.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "done with 'out.txt'. total time T sec.\n");
  // Scaled colours are whole numbers: 65535 by 1/2 is the top of 15 bits.
  EXPECT_EQ(temp.read("out.txt"), "1.50 2.25 3.00 100 200 32767\n4.00 5.00 6.00 0 0 0\n");
}

// x.lay and x.lax hold the layers and the index of x.las: no points go under
// such a name, whatever the format; -nil writes no file and is not refused.
TEST_F(WriteOptionsCli, NoPointsUnderTheNameOfALayerOrIndexFile) {
  temp.write("keep.lay", "the layers of keep.las");
  temp.write("keep.lax", "the index of keep.las");
  struct Case {
    std::vector<std::string> output;
    std::string name;
    const char* files;
  } cases[] = {
      {{"-o", "keep.lay"}, "keep.lay", "layer"},
      {{"-o", "keep.lax"}, "keep.lax", "index"},
      {{"-olas", "-o", "keep.lay"}, "keep.lay", "layer"},
      {{"-otxt", "-o", "keep.lax"}, "keep.lax", "index"},
      {{"-o", "keep.lay", "-odir", "."}, "./keep.lay", "layer"},
      {{"-o", "new.lay"}, "new.lay", "layer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string extension = c.name.substr(c.name.size() - 4);
    const std::string refused =
        "ERROR: cannot write points to '" + c.name + "': '" + extension + "' names the " + c.files + " files of point files\n";
    std::vector<std::string> args = {"-i", "in.las", "-every_nth", "1"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, refused);
    args.push_back("-errors_ignore");
    r = run(args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, refused + "ERROR: could not open laswriter\n");
    EXPECT_EQ(temp.read("keep.lay"), "the layers of keep.las");
    EXPECT_EQ(temp.read("keep.lax"), "the index of keep.las");
    EXPECT_FALSE(temp.exists("new.lay"));
  }
  const ToolResult r = run({"-i", "in.las", "-every_nth", "1", "-nil", "-o", "keep.lay"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(temp.read("keep.lay"), "the layers of keep.las");
}

// "-o -" writes to the standard output as "-stdout" does, in the format the
// options choose (LAS when none), and leaves no file; "-stdout" beside a file
// name is refused, as one of the two would get nothing.
TEST_F(WriteOptionsCli, DashIsTheStandardOutput) {
  ASSERT_EQ(run({"-i", "in.las", "-every_nth", "1", "-o", "file.las"}).exit_code, 0);
  const std::string las = temp.read("file.las");
  // VMB as written where the chunk table cannot be placed after the fact.
  const std::string vmb = run({"-i", "in.las", "-every_nth", "1", "-ovmb", "-stdout"}).out;
  ASSERT_EQ(vmb.substr(0, 4), "LASF");
  struct Case {
    const char* name;
    std::vector<std::string> output;
    std::string out;
  } cases[] = {
      {"las", {"-o", "-"}, las},
      {"vmb_after", {"-o", "-", "-ovmb"}, vmb},
      {"vmb_before", {"-ovmb", "-o", "-"}, vmb},
      {"text", {"-otxt", "-oparse", "xyzRGB", "-o", "-"}, POINTS_TEXT},
      {"with_stdout", {"-stdout", "-o", "-"}, las},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i", "in.las", "-every_nth", "1"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "done with 'stdout'. total time T sec.\n");
    EXPECT_EQ(r.out, c.out);
  }
  for (const auto& refused : {std::vector<std::string>{"-stdout", "-o", "out.las"}, {"-o", "out.las", "-stdout"}}) {
    std::vector<std::string> args = {"-i", "in.las", "-every_nth", "1"};
    args.insert(args.end(), refused.begin(), refused.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "ERROR: '-stdout' cannot be combined with '-o out.las': give the output one way only\n");
    EXPECT_TRUE(r.out.empty());
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"file.las", "in.las"}));
}

}  // namespace
