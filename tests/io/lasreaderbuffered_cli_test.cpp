// Tiles with neighbour buffers through the built binary: three tiles side by
// side whose borders cut through voxels. With a buffer every tile decides its
// edge voxels with all their points and writes only its own survivors, so the
// three outputs together are the output of one file holding all three tiles.
// Files are built and outputs parsed by the independent fixture code; every
// output's header is checked against a scan of its points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/header_scan.hpp"
#include "support/las_attribute.hpp"
#include "support/las_fixture.hpp"
#include "support/ply_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using lasfix::LasFile;
using lasfix::Point;

constexpr double BUFFER = 10;

// A point at world x and y (scale 0.01, offset 0); GPS time and intensity tell
// the points apart. Heights (scale 0.001) differ from point to point, so that
// the highest and lowest point of a voxel do not depend on the order the
// points come in, and lie within one 2 m layer.
Point at(double x, double y, uint32_t id) {
  Point p;
  p.X = (int32_t)std::lround(x * 100);
  p.Y = (int32_t)std::lround(y * 100);
  p.Z = (int32_t)(id * 7919 % 1300);
  p.intensity = (uint16_t)id;
  p.gps_time = id;
  return p;
}

double x_of(const Point& p) { return p.X * 0.01; }
double y_of(const Point& p) { return p.Y * 0.01; }

struct Tile {
  double min_x, max_x;
  LasFile file;
};

// Tiles x 0-31, 31-61 and 61-90 (y 0-20), whose borders at 31 and 61 cut
// through 2 m voxels. Each tile has a point at its lower corner, and no tile
// has points with x in [21, 22) or [51, 52), so that the box of each tile with
// its buffer starts on the 2 m grid of the three tiles together (x 0, 22 and
// 52): the voxels of a buffered tile are those of one file.
std::vector<Tile> three_tiles() {
  const double borders[4] = {0, 31, 61, 90};
  std::vector<Tile> tiles(3);
  uint32_t id = 0;
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xFFFF;
  };
  for (int t = 0; t < 3; t++) {
    Tile& tile = tiles[t];
    tile.min_x = borders[t];
    tile.max_x = 0;
    tile.file.header.point_data_format = 1;
    tile.file.header.z_scale_factor = 0.001;
    tile.file.points.push_back(at(borders[t], 0, id++));
    while (tile.file.points.size() < 400) {
      const double x = std::floor(borders[t] * 100 + next() % (uint32_t)((borders[t + 1] - borders[t]) * 100)) / 100;
      if ((x >= 21 && x < 22) || (x >= 51 && x < 52)) continue;
      const double y = (next() % 2000) / 100.0;
      tile.file.points.push_back(at(x, y, id++));
    }
    for (const Point& p : tile.file.points) tile.max_x = std::max(tile.max_x, x_of(p));
  }
  tiles[0].file.points.push_back(at(22, 5, id++));
  tiles[1].file.points.push_back(at(52, 5, id++));
  return tiles;
}

// Points of the other tiles within the buffer of tile t.
std::vector<Point> buffer_of(const std::vector<Tile>& tiles, size_t t) {
  std::vector<Point> points;
  for (size_t o = 0; o < tiles.size(); o++) {
    if (o == t) continue;
    for (const Point& p : tiles[o].file.points) {
      const double x = x_of(p), y = y_of(p);
      if (x >= tiles[t].min_x - BUFFER && x < tiles[t].max_x + BUFFER && y >= -BUFFER && y < 20 + BUFFER) {
        points.push_back(p);
      }
    }
  }
  return points;
}

std::vector<Point> sorted(std::vector<Point> points) {
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.gps_time < b.gps_time; });
  return points;
}

// The run's INFO lines with the timings taken out.
std::string without_times(const std::string& err) {
  std::string out;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("total time");
    const size_t sec = line.rfind(" sec");
    if (at != std::string::npos && sec != std::string::npos && sec > at) {
      const size_t number = line.rfind(' ', sec - 1);  // the seconds are the last word before " sec"
      line.replace(number + 1, sec - number - 1, "T");
    }
    out += line + '\n';
  }
  if (!err.empty() && err.back() != '\n') out.pop_back();
  return out;
}

class BufferedCliTest : public ::testing::Test {
 protected:
  std::vector<std::string> write_all(const std::vector<Tile>& tiles) {
    std::vector<std::string> names;
    for (size_t i = 0; i < tiles.size(); i++) {
      const std::string name = "t" + std::to_string(i + 1) + ".las";
      dir.write(name, tiles[i].file.bytes());
      names.push_back(dir.file(name));
    }
    return names;
  }
  // The output of each tile ("t1_b.las" for the appendix "_b"), parsed and
  // checked against its header.
  std::vector<lasfix::Parsed> outputs(const std::string& appendix) {
    std::vector<lasfix::Parsed> parsed;
    for (int i = 1; i <= 3; i++) {
      const std::string name = "t" + std::to_string(i) + appendix + ".las";
      if (!dir.exists(name)) {
        ADD_FAILURE() << name << " not written";
        continue;
      }
      parsed.push_back(lasfix::parse(dir.read(name)));
      expect_header_matches_points(parsed.back());
    }
    return parsed;
  }
  ToolResult run(const std::vector<std::string>& names, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-i"};
    all.insert(all.end(), names.begin(), names.end());
    all.insert(all.end(), args.begin(), args.end());
    return run_voxsifter(all);
  }
  TempDir dir;
};

TEST_F(BufferedCliTest, EachTileWritesItsOwnPointsOnly) {
  const std::vector<Tile> tiles = three_tiles();
  const ToolResult r = run(write_all(tiles), {"-buffered", "10", "-step", "2", "-odix", "_b", "-silent"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<lasfix::Parsed> out = outputs("_b");
  ASSERT_EQ(out.size(), 3u);
  for (size_t t = 0; t < 3; t++) {
    SCOPED_TRACE("tile " + std::to_string(t + 1));
    EXPECT_FALSE(out[t].points.empty());
    for (const Point& p : out[t].points) {
      EXPECT_NE(std::find(tiles[t].file.points.begin(), tiles[t].file.points.end(), p), tiles[t].file.points.end());
    }
  }
}

class SameSurvivorsTest : public BufferedCliTest, public ::testing::WithParamInterface<const char*> {};

// The rules whose survivor does not depend on the order of the points.
TEST_P(SameSurvivorsTest, TilesWithBuffersThinLikeOneFile) {
  const std::vector<Tile> tiles = three_tiles();
  const std::vector<std::string> names = write_all(tiles);
  LasFile one = tiles[0].file;
  for (size_t t = 1; t < 3; t++)
    one.points.insert(one.points.end(), tiles[t].file.points.begin(), tiles[t].file.points.end());
  dir.write("one.las", one.bytes());
  ToolResult r =
      run_voxsifter({"-i", dir.file("one.las"), "-step", "2", GetParam(), "-o", dir.file("one_out.las"), "-silent"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<Point> expected = sorted(lasfix::parse(dir.read("one_out.las")).points);

  r = run(names, {"-buffered", "10", "-step", "2", GetParam(), "-odix", "_b", "-silent"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Point> survivors;
  for (const lasfix::Parsed& p : outputs("_b")) survivors.insert(survivors.end(), p.points.begin(), p.points.end());
  EXPECT_EQ(sorted(survivors), expected);

  // Without the buffer the voxels cut by the borders get a survivor on each
  // side: the fixture does reach the edges.
  r = run(names, {"-step", "2", GetParam(), "-odix", "_n", "-silent"});
  survivors.clear();
  for (const lasfix::Parsed& p : outputs("_n")) survivors.insert(survivors.end(), p.points.begin(), p.points.end());
  EXPECT_NE(sorted(survivors), expected);
}

INSTANTIATE_TEST_SUITE_P(Buffered, SameSurvivorsTest, ::testing::Values("-highest", "-lowest", "-closest"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param + 1); });

// With -remain_buffered the buffer points are written after the tile's own,
// and each tile says how many it added.
TEST_F(BufferedCliTest, RemainBufferedWritesTheBufferToo) {
  const std::vector<Tile> tiles = three_tiles();
  const std::vector<std::string> names = write_all(tiles);
  const ToolResult r = run(names, {"-buffered", "10", "-remain_buffered", "-every_nth", "1", "-odix", "_r"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string expected_err;
  const std::vector<lasfix::Parsed> out = outputs("_r");
  ASSERT_EQ(out.size(), 3u);
  for (size_t t = 0; t < 3; t++) {
    SCOPED_TRACE("tile " + std::to_string(t + 1));
    std::vector<Point> expected = tiles[t].file.points;
    const std::vector<Point> buffer = buffer_of(tiles, t);
    expected.insert(expected.end(), buffer.begin(), buffer.end());
    EXPECT_EQ(out[t].points, expected);
    // The tile's own counts and bounds go along for a later removal.
    ASSERT_EQ(out[t].vlrs.size(), 1u);
    const lasfix::Original original = lasfix::parse_original(out[t].vlrs[0].payload);
    EXPECT_EQ(original.number_of_point_records, (int64_t)tiles[t].file.points.size());
    EXPECT_DOUBLE_EQ(original.min_x, tiles[t].min_x);
    EXPECT_DOUBLE_EQ(original.max_x, tiles[t].max_x);
    expected_err += "LASreaderBuffered: adding " + std::to_string(buffer.size()) + " buffer points.\ndone with '" +
                    dir.file("t" + std::to_string(t + 1) + "_r.las") + "'. total time T sec.\n";
  }
  expected_err += "done with all files. total time for 3 files T sec.\n";
  EXPECT_EQ(without_times(r.err), expected_err);
}

// Tiles of other point formats: each tile is written in its own format, the
// buffer points in the tile's layout, as merged files are not: the
// neighbours' points go into the tile's records. That is said once a tile,
// naming its format and the first other one among its neighbours.
TEST_F(BufferedCliTest, EachTileKeepsItsOwnPointFormat) {
  std::vector<Tile> tiles = three_tiles();
  const uint8_t formats[3] = {1, 3, 7};
  for (size_t t = 0; t < 3; t++) {
    LasFile& f = tiles[t].file;
    f.header.point_data_format = formats[t];
    f.header.version_minor = formats[t] >= 6 ? 4 : 2;
    for (Point& p : f.points) p.red = formats[t] == 1 ? 0 : (uint16_t)(p.intensity + 1);
  }
  const ToolResult r =
      run(write_all(tiles), {"-buffered", "10", "-remain_buffered", "-every_nth", "1", "-odix", "_r", "-silent"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err,
            "WARNING: files have different point types: 1 vs 3\n"
            "WARNING: files have different point types: 3 vs 1\n"
            "WARNING: files have different point types: 7 vs 1\n");
  const std::vector<lasfix::Parsed> out = outputs("_r");
  ASSERT_EQ(out.size(), 3u);
  for (size_t t = 0; t < 3; t++) {
    SCOPED_TRACE("tile " + std::to_string(t + 1));
    EXPECT_EQ(out[t].header.point_data_format, formats[t]);
    const std::vector<Point> own(out[t].points.begin(), out[t].points.begin() + (long)tiles[t].file.points.size());
    EXPECT_EQ(own, tiles[t].file.points);
  }
}

// Attributes named like a field of the tiles' own points (extra bytes
// 'Intensity' beside the intensity) keep their names in tile and buffer, as
// a tile read alone has them, without a word.
TEST_F(BufferedCliTest, AttributesNamedLikeFieldsKeepTheirNames) {
  std::vector<Tile> tiles = three_tiles();
  for (Tile& tile : tiles) {
    LasFile& f = tile.file;
    f.header.point_data_format = 3;
    lasfix::ExtraBytesAttribute intensity;
    intensity.data_type = 3;  // u16
    intensity.name = "Intensity";
    f.extra_bytes = 2;
    f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload({intensity})});
    for (Point& p : f.points) p.extra_bytes = std::string((const char*)&p.intensity, 2);
  }
  const ToolResult r =
      run(write_all(tiles), {"-buffered", "10", "-remain_buffered", "-every_nth", "1", "-odix", "_r", "-silent"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<lasfix::Parsed> out = outputs("_r");
  ASSERT_EQ(out.size(), 3u);
  for (size_t t = 0; t < 3; t++) {
    SCOPED_TRACE("tile " + std::to_string(t + 1));
    EXPECT_EQ(attributes_of(out[t]), (std::vector<std::pair<int, std::string>>{{3, "Intensity"}}));
    std::vector<Point> expected = tiles[t].file.points;
    const std::vector<Point> buffer = buffer_of(tiles, t);
    expected.insert(expected.end(), buffer.begin(), buffer.end());
    EXPECT_EQ(out[t].points, expected);
  }
}

// Tiles far from the origin (x near -234900, y near 4849000 at scale 0.01)
// whose header boxes hold the raw integers of their points, as some writers
// leave them: the box of each tile and of its neighbours is taken from their
// points (each file warned of once), so the buffer is the one true boxes give
// and every point keeps its place.
TEST_F(BufferedCliTest, HeaderBoxesOfRawIntegersAreTakenFromThePoints) {
  const std::vector<Tile> tiles = three_tiles();
  constexpr int32_t DX = -23490000, DY = 484900000;
  auto moved = [](Point p) {
    p.X += DX;
    p.Y += DY;
    return p;
  };
  std::vector<Tile> far = tiles;
  for (Tile& tile : far) {
    for (Point& p : tile.file.points) p = moved(p);
    lasfix::Header& h = tile.file.header;
    for (const Point& p : tile.file.points) {
      h.min_x = std::min(h.min_x.value_or(p.X), (double)p.X);
      h.max_x = std::max(h.max_x.value_or(p.X), (double)p.X);
      h.min_y = std::min(h.min_y.value_or(p.Y), (double)p.Y);
      h.max_y = std::max(h.max_y.value_or(p.Y), (double)p.Y);
      h.min_z = std::min(h.min_z.value_or(p.Z), (double)p.Z);
      h.max_z = std::max(h.max_z.value_or(p.Z), (double)p.Z);
    }
  }
  const std::vector<std::string> names = write_all(far);
  const ToolResult r = run(names, {"-buffered", "10", "-remain_buffered", "-every_nth", "1", "-odix", "_r"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::string expected_err;
  for (const std::string& name : names) {
    expected_err += "WARNING: the bounding box in the header of '" + name +
                    "' is not that of its points. the box of the points is used\n";
  }
  const std::vector<lasfix::Parsed> out = outputs("_r");
  ASSERT_EQ(out.size(), 3u);
  for (size_t t = 0; t < 3; t++) {
    SCOPED_TRACE("tile " + std::to_string(t + 1));
    std::vector<Point> expected = tiles[t].file.points;
    const std::vector<Point> buffer = buffer_of(tiles, t);
    expected.insert(expected.end(), buffer.begin(), buffer.end());
    for (Point& p : expected) p = moved(p);
    EXPECT_EQ(out[t].points, expected);
    EXPECT_EQ(out[t].header.x_scale_factor, 0.01);
    EXPECT_EQ(out[t].header.x_offset, 0);
    ASSERT_EQ(out[t].vlrs.size(), 1u);
    const lasfix::Original original = lasfix::parse_original(out[t].vlrs[0].payload);
    EXPECT_NEAR(original.min_x, tiles[t].min_x + DX * 0.01, 1e-6);
    EXPECT_NEAR(original.max_x, tiles[t].max_x + DX * 0.01, 1e-6);
  }
  for (size_t t = 0; t < 3; t++) {
    expected_err += "LASreaderBuffered: adding " + std::to_string(buffer_of(tiles, t).size()) +
                    " buffer points.\ndone with '" + dir.file("t" + std::to_string(t + 1) + "_r.las") +
                    "'. total time T sec.\n";
  }
  expected_err += "done with all files. total time for 3 files T sec.\n";
  EXPECT_EQ(without_times(r.err), expected_err);
}

// The middle tile listed among its neighbours under another name (a path
// from elsewhere, a link) is no neighbour of itself, and a neighbour listed
// twice gives its points once: the buffer is that of the other tiles, and the
// voxel counts are those of a run that names each neighbour once.
TEST_F(BufferedCliTest, TheTileAndEachNeighbourAreReadOnce) {
  const std::vector<Tile> tiles = three_tiles();
  const std::vector<std::string> names = write_all(tiles);
  ASSERT_EQ(link(names[1].c_str(), dir.file("hard.las").c_str()), 0);
  ASSERT_EQ(symlink("t2.las", dir.file("soft.las").c_str()), 0);
  // As `find "$PWD" -name "*.las"` lists them.
  dir.write("found.txt", names[0] + "\n" + names[1] + "\n" + names[2] + "\n");
  const ToolResult reference =
      run_voxsifter_in(dir.path(), {"-i", "t2.las", "-neighbors", "t1.las", "t3.las", "-buffered", "10",
                                    "-count_to_intensity", "-o", "reference.las"});
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  const std::string counted = dir.read("reference.las");
  std::vector<Point> expected = tiles[1].file.points;
  const std::vector<Point> buffer = buffer_of(tiles, 1);
  expected.insert(expected.end(), buffer.begin(), buffer.end());
  const std::string adding = "LASreaderBuffered: adding " + std::to_string(buffer.size()) + " buffer points.\n";
  struct Case {
    const char* name;
    std::vector<std::string> input;
  } cases[] = {
      {"another_spelling", {"-i", "t2.las", "-neighbors", "./t1.las", "./t2.las", "./t3.las"}},
      {"absolute_list", {"-i", "t2.las", "-neighbors_lof", "found.txt"}},
      {"tile_by_another_spelling", {"-i", "./t2.las", "-neighbors", "t1.las", "t2.las", "t3.las"}},
      {"hard_link", {"-i", "t2.las", "-neighbors", "t1.las", "hard.las", "t3.las"}},
      {"symbolic_link", {"-i", "soft.las", "-neighbors", "t1.las", "t2.las", "t3.las"}},
      {"neighbour_twice", {"-i", "t2.las", "-neighbors", "t1.las", "t3.las", "./t3.las", "t1.las"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.input;
    args.insert(args.end(), {"-buffered", "10", "-remain_buffered", "-every_nth", "1", "-o", "remain.las"});
    ToolResult r = run_voxsifter_in(dir.path(), args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), adding);
    ASSERT_TRUE(dir.exists("remain.las"));
    const lasfix::Parsed remain = lasfix::parse(dir.read("remain.las"));
    expect_header_matches_points(remain);
    EXPECT_EQ(remain.points, expected);

    args = c.input;
    args.insert(args.end(), {"-buffered", "10", "-count_to_intensity", "-o", "counted.las"});
    r = run_voxsifter_in(dir.path(), args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(dir.read("counted.las") == counted);
    std::remove(dir.file("remain.las").c_str());
    std::remove(dir.file("counted.las").c_str());
  }
}

// A single neighbour of a format whose reader reads the whole file to open it
// is read by that reader alone, as often as a file of its own: the warning
// its reading gives comes as often as it always came.
TEST_F(BufferedCliTest, ASingleNeighbourIsReadByItsOwnReader) {
  plyfix::File tile_ply;
  tile_ply.properties = plyfix::xyz("double");
  plyfix::File neighbour_ply = tile_ply;
  neighbour_ply.properties.push_back({"uchar", "red"});
  neighbour_ply.properties.push_back({"uchar", "diffuse_red"});
  std::string tile_txt, neighbour_txt = "a line of no numbers\n";
  for (int k = 0; k < 10; k++) {
    tile_ply.vertices.push_back({1.0 + k, 2, 3});
    neighbour_ply.vertices.push_back({15.0 + k, 2, 3, 9, 9});
    tile_txt += std::to_string(1 + k) + " 2 3\n";
    neighbour_txt += std::to_string(15 + k) + " 2 3\n";
  }
  dir.write("tile.txt", tile_txt);
  dir.write("neighbour.txt", neighbour_txt);
  dir.write("tile.ply", tile_ply.bytes());
  dir.write("neighbour.ply", neighbour_ply.bytes());
  struct Case {
    const char* extension;
    std::string warning;
    size_t times;  // once: a line that does not parse is said once, however many passes read it
  } cases[] = {
      {"txt", "WARNING: cannot parse 'a line of no numbers' with 'xyz'. skipping ...\n", 1},
      {"ply",
       "WARNING: vertex property 'diffuse_red' of 'neighbour.ply' is a second red channel after 'red': kept as an "
       "attribute\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string ext = c.extension;
    const ToolResult r =
        run_voxsifter_in(dir.path(), {"-i", "tile." + ext, "-neighbors", "neighbour." + ext, "-buffered", "10",
                                      "-remain_buffered", "-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    size_t times = 0;
    for (size_t at = r.err.find(c.warning); at != std::string::npos; at = r.err.find(c.warning, at + 1)) times++;
    EXPECT_EQ(times, c.times) << r.err;
    // The neighbour's points within 10 of the tile's box (x 1 to 10), 20 excluded.
    EXPECT_NE(r.err.find("LASreaderBuffered: adding 5 buffer points.\n"), std::string::npos) << r.err;
    EXPECT_EQ(lasfix::parse(dir.read("out.las")).points.size(), 15u);
  }
}

// A PLY tile and its PLY neighbours keep their colours in one layout, as
// merged files do: where one of them holds a colour beyond 16 bits, the
// colour properties of all are attributes, and the tile's points and the
// buffer's keep their colours. With one neighbour (its own reader) and two
// (read as one, whose red ranges differ, as any attribute's ranges are
// compared), the value in the tile or in a neighbour.
TEST_F(BufferedCliTest, PlyColoursAreLaidOutAlikeInTileAndBuffer) {
  const std::vector<plyfix::Property> colours = {{"uint", "red"}, {"uint", "green"}, {"uint", "blue"}};
  // Three files side by side along x; the one named `big` holds 70000 in the
  // red of its second vertex.
  const auto file = [&](double x, bool big) {
    plyfix::File f;
    f.properties = plyfix::xyz("double");
    f.properties.insert(f.properties.end(), colours.begin(), colours.end());
    f.vertices = {{x, 2, 3, 10, 20, 30}, {x + 1, 2, 3, big ? 70000.0 : 40, 50, 60}};
    return f;
  };
  struct Case {
    const char* name;
    std::vector<std::string> neighbours;
    const char* big;  // the file with the value beyond 16 bits
    std::string more;  // said after the value
  } cases[] = {
      {"in the neighbour", {"n1.ply"}, "n1.ply", ""},
      {"in the tile", {"n1.ply"}, "tile.ply", ""},
      {"in the second of two neighbours", {"n1.ply", "n2.ply"}, "n2.ply",
       "WARNING: files have different attribute 0 in 'n1.ply' and 'n2.ply'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::pair<std::string, double>> files = {{"tile.ply", 1}, {"n1.ply", 5}, {"n2.ply", 9}};
    std::vector<std::vector<double>> expected;  // colours: the tile's points, then its neighbours'
    for (const auto& [name, x] : files) {
      const plyfix::File f = file(x, name == c.big);
      dir.write(name, f.bytes());
      const bool read = name == "tile.ply" ||
                        std::find(c.neighbours.begin(), c.neighbours.end(), name) != c.neighbours.end();
      for (const std::vector<double>& v : f.vertices) {
        if (read) expected.push_back({v[3], v[4], v[5]});
      }
    }
    std::vector<std::string> args = {"-i", "tile.ply", "-neighbors"};
    args.insert(args.end(), c.neighbours.begin(), c.neighbours.end());
    args.insert(args.end(), {"-buffered", "10", "-remain_buffered", "-every_nth", "1", "-silent", "-o", "out.las"});
    const ToolResult r = run_voxsifter_in(dir.path(), args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "WARNING: vertex 1 of '" + std::string(c.big) +
                         "' has 70000 in property 'red', beyond the 16 bits of a colour channel: the colour "
                         "properties are kept as attributes with their values\n" +
                         c.more);
    ASSERT_TRUE(dir.exists("out.las"));
    const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
    EXPECT_EQ(out.header.point_data_format, 0);
    ASSERT_EQ(out.points.size(), expected.size());
    for (size_t k = 0; k < expected.size(); k++) {
      std::string bytes;
      for (double value : expected[k]) bytes += plyfix::encode("uint", value, false);
      EXPECT_EQ(out.points[k].extra_bytes, bytes) << k;
    }
  }
}

// A PLY tile and a neighbour whose colours are of an integer and a float
// type: every point's colours, the tile's and the buffer's, are the same
// 32-bit float attributes, which hold the values of both exactly, whichever
// of them is the tile; the float colour that decided is said.
TEST_F(BufferedCliTest, PlyColoursOfIntegerAndFloatTypesAreOneAttributeEach) {
  const auto file = [](double x, const char* type, const std::vector<double>& colour) {
    plyfix::File f;
    f.properties = plyfix::xyz("double");
    for (const char* channel : {"red", "green", "blue"}) f.properties.push_back({type, channel});
    f.vertices = {{x, 2, 3, colour[0], colour[1], colour[2]}, {x + 1, 2, 3, colour[2], colour[1], colour[0]}};
    return f;
  };
  const plyfix::File whole = file(1, "uchar", {255, 128, 0});
  const plyfix::File fraction = file(5, "float", {1.0, 0.5, 0.125});
  for (const bool whole_tile : {true, false}) {
    SCOPED_TRACE(whole_tile ? "uchar tile" : "float tile");
    dir.write("tile.ply", (whole_tile ? whole : fraction).bytes());
    dir.write("n1.ply", (whole_tile ? fraction : whole).bytes());
    const ToolResult r = run_voxsifter_in(dir.path(), {"-i", "tile.ply", "-neighbors", "n1.ply", "-buffered", "10",
                                                       "-remain_buffered", "-every_nth", "1", "-silent", "-o",
                                                       "out.las"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string("WARNING: vertex property 'red' of '") + (whole_tile ? "n1.ply" : "tile.ply") +
                         "' is of type float, which no colour channel holds: the colour properties of every file "
                         "read with it are kept as attributes\n");
    ASSERT_TRUE(dir.exists("out.las"));
    const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
    EXPECT_EQ(out.header.point_data_format, 0);
    EXPECT_EQ(attributes_of(out), (std::vector<std::pair<int, std::string>>{{9, "red"}, {9, "green"}, {9, "blue"}}));
    std::vector<std::string> expected, got;
    for (const plyfix::File* f : {whole_tile ? &whole : &fraction, whole_tile ? &fraction : &whole}) {
      for (const std::vector<double>& v : f->vertices) {
        expected.push_back(plyfix::encode("float", v[3], false) + plyfix::encode("float", v[4], false) +
                           plyfix::encode("float", v[5], false));
      }
    }
    for (const lasfix::Point& p : out.points) got.push_back(p.extra_bytes);
    EXPECT_EQ(got, expected);
  }
}

// A list file with bounds decides the neighbours by the listed rectangles: a
// tile listed far away is no neighbour of any, nor has it any.
TEST_F(BufferedCliTest, ListedBoundsPickTheNeighbours) {
  const std::vector<Tile> tiles = three_tiles();
  const std::vector<std::string> names = write_all(tiles);
  struct Case {
    const char* name;
    bool far;
  } cases[] = {{"true_bounds", false}, {"second_listed_far", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string list;
    for (size_t t = 0; t < 3; t++) {
      const double shift = c.far && t == 1 ? 1000 : 0;
      char line[256];
      snprintf(line, sizeof(line), "%zu,%zu,%g,0,%g,20,", t + 7, tiles[t].file.points.size(), tiles[t].min_x + shift,
               tiles[t].max_x + shift);
      list += line + names[t] + "\n";
    }
    dir.write("tiles.txt", list);
    const ToolResult r = run_voxsifter(
        {"-lof", dir.file("tiles.txt"), "-buffered", "10", "-remain_buffered", "-every_nth", "1", "-odix", "_l"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string expected_err;
    const std::vector<lasfix::Parsed> out = outputs("_l");
    ASSERT_EQ(out.size(), 3u);
    for (size_t t = 0; t < 3; t++) {
      std::vector<Point> expected = tiles[t].file.points;
      if (!c.far) {
        const std::vector<Point> buffer = buffer_of(tiles, t);
        expected.insert(expected.end(), buffer.begin(), buffer.end());
        expected_err += "LASreaderBuffered: adding " + std::to_string(buffer.size()) + " buffer points.\n";
      }
      EXPECT_EQ(out[t].points, expected) << "tile " << t + 1;
      expected_err += "done with '" + dir.file("t" + std::to_string(t + 1) + "_l.las") + "'. total time T sec.\n";
    }
    expected_err += "done with all files. total time for 3 files T sec.\n";
    EXPECT_EQ(without_times(r.err), expected_err);
  }
}

// An area keeps to its points, buffer points included.
TEST_F(BufferedCliTest, AreaLimitsBufferPointsToo) {
  const std::vector<Tile> tiles = three_tiles();
  const ToolResult r = run(write_all(tiles), {"-buffered", "10", "-remain_buffered", "-every_nth", "1", "-inside", "32",
                                              "5", "40", "15", "-odix", "_a", "-silent"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<lasfix::Parsed> out = outputs("_a");
  ASSERT_EQ(out.size(), 3u);
  for (size_t t = 0; t < 3; t++) {
    std::vector<Point> expected = tiles[t].file.points;
    const std::vector<Point> buffer = buffer_of(tiles, t);
    expected.insert(expected.end(), buffer.begin(), buffer.end());
    expected.erase(
        std::remove_if(expected.begin(), expected.end(),
                       [](const Point& p) { return !(x_of(p) >= 32 && x_of(p) < 40 && y_of(p) >= 5 && y_of(p) < 15); }),
        expected.end());
    EXPECT_EQ(out[t].points, expected) << "tile " << t + 1;
  }
  EXPECT_FALSE(out[0].points.empty());  // tile 1 reaches into the area through its buffer only
  EXPECT_TRUE(out[2].points.empty());
}

TEST_F(BufferedCliTest, TilesAndNeighboursThatCannotBeRead) {
  const std::vector<Tile> tiles = three_tiles();
  const std::vector<std::string> names = write_all(tiles);
  dir.write("broken.las", "no header here");
  const std::string broken = dir.file("broken.las");
  const std::string missing = dir.file("missing.las");
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::string err;
    std::vector<std::string> written;
  } cases[] = {
      {"missing_tile",
       {missing, names[0]},
       "ERROR: file '" + missing +
           "' cannot be opened\nERROR: no input name\n"
           "ERROR: cannot open lasreaderbuffered with 2 file names\nERROR: could not open lasreader\n"
           "ERROR: file '" +
           missing + "' cannot be opened\n",
       {"t1_e.las"}},
      // LAS neighbours, even one, are read through a merged reader.
      {"broken_neighbor",
       {names[0], broken},
       "ERROR: reading header.project_ID_GUID_data_3 for '" + broken +
           "': it is not a LAS file\nERROR: could not open lasreaderlas for file '" + broken +
           "'\nERROR: cannot open lasreadermerged with 1 file names\nERROR: opening neighbor '" + broken +
           "'\nERROR: cannot open lasreaderbuffered with 2 file names\nERROR: could not open lasreader\n"
           "ERROR: reading header.project_ID_GUID_data_3 for '" + broken +
           "': it is not a LAS file\nERROR: cannot open lasreaderlas with file name '" + broken + "'\nERROR: opening '" +
           broken +
           "'\nERROR: cannot open lasreaderbuffered with 2 file names\n"
           "ERROR: could not open lasreader\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult r = run(c.input, {"-buffered", "10", "-odix", "_e", "-silent", "-errors_ignore"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, c.err);
    for (const std::string& name : c.written) {
      EXPECT_TRUE(dir.exists(name)) << name;
      std::remove(dir.file(name).c_str());
    }
    EXPECT_FALSE(dir.exists("t1_e.las"));
  }
}

// Each later tile reads the others again: no output may land on any of them.
TEST_F(BufferedCliTest, OutputIsNeverWrittenOverATileOrNeighbour) {
  const std::vector<std::string> names = write_all(three_tiles());
  const std::string before = read_file(names[2]);
  const ToolResult r = run({names[0], names[1], names[2]}, {"-buffered", "10", "-o", names[2], "-silent"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "WARNING: '-o' names the output of the first input only: the other 2 outputs are named after "
                   "their inputs, '" +
                       names[1].substr(0, names[1].size() - 4) + "_1.las' for '" + names[1] +
                       "' ...\nERROR: output '" + names[2] + "' for '" + names[0] + "' would overwrite the input '" +
                       names[2] + "'\n");
  EXPECT_EQ(read_file(names[2]), before);
}

}  // namespace
