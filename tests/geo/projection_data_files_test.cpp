// The projection data files as the build puts them beside the program: every
// line in the layout the converter reads, only the units, methods and
// ellipsoids it takes, and every state-plane zone defined as its list says.
// The files are read here by this test's own small parser, not the converter's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionconverter_stateplane.hpp"
#include "support/geo_keys.hpp"
#include "support/halting_off.hpp"

namespace {

std::string program_dir() {
  std::string exe = VOXSIFTER_BINARY;
  return exe.substr(0, exe.rfind('/') + 1);
}
std::string data_dir() { return program_dir() + "serf/geo/"; }
std::string source_data_dir() { return std::string(TEST_SOURCE_DIR) + "/../geo/serf/geo/"; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool to_int(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}
bool to_double(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(value);
}

// Splits a line (without its line feed) at commas. The fields whose 1-based
// numbers are in `quotable` may be quoted: then they run from after the opening
// quote to the next quote, searched from the field's second character on, and
// a comma or the line's end must follow. An empty string says why not.
bool split(const std::string& line, const std::set<int>& quotable, std::vector<std::string>& fields, std::string& why) {
  fields.clear();
  size_t pos = 0;
  for (int number = 1;; number++) {
    if (quotable.count(number) && pos < line.size() && line[pos] == '"') {
      size_t close = line.find('"', pos + 2);
      if (close == std::string::npos) {
        why = "field " + std::to_string(number) + " has no closing quote";
        return false;
      }
      fields.push_back(line.substr(pos + 1, close - pos - 1));
      pos = close + 1;
      if (pos < line.size() && line[pos] != ',') {
        why = "field " + std::to_string(number) + " goes on after its closing quote";
        return false;
      }
    } else {
      size_t comma = std::min(line.find(',', pos), line.size());
      fields.push_back(line.substr(pos, comma - pos));
      if (fields.back().find('"') != std::string::npos) {
        why = "quote inside plain field " + std::to_string(number);
        return false;
      }
      pos = comma;
    }
    if (pos >= line.size()) return true;
    pos++;  // the comma
  }
}

TEST(ProjectionDataFiles, TheTestsSplitterFollowsTheLayout) {
  struct Case {
    const char* name;
    const char* line;
    bool ok;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"plain name", "1,abc,9001", true, {"1", "abc", "9001"}},
      {"quoted name with comma", "1,\"a, b\",9001", true, {"1", "a, b", "9001"}},
      {"quoted name at the end", "1,\"a\"", true, {"1", "a"}},
      {"closing quote searched from the name's second character", "1,\"\"x\",2", true, {"1", "\"x", "2"}},
      {"no closing quote", "1,\"abc,9001", false, {}},
      {"text after the closing quote", "1,\"a\"b,9001", false, {}},
      {"quote in a plain field", "1,a,9\"001", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> fields;
    std::string why;
    EXPECT_EQ(split(c.line, {2}, fields, why), c.ok) << why;
    if (c.ok) {
      EXPECT_EQ(fields, c.fields);
    }
  }
}

// The data lines of a file, each split; a line whose first field is not a
// decimal integer (a header or comment) is skipped, as the converter skips it.
struct DataLine {
  long code;
  std::string text;
  std::vector<std::string> fields;
};

std::vector<DataLine> data_lines(const std::string& file, const std::set<int>& quotable) {
  std::string bytes = read_file(data_dir() + file);
  EXPECT_FALSE(bytes.empty()) << data_dir() + file;
  EXPECT_EQ(bytes.back(), '\n') << file << " ends inside a line";
  std::vector<DataLine> lines;
  std::set<long> codes;
  std::istringstream in(bytes);
  std::string text;
  while (std::getline(in, text)) {
    SCOPED_TRACE(file + ": " + text);
    // The reader's buffer holds 2047 characters with the line feed.
    EXPECT_LE(text.size() + 1, 2047u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    long code;
    if (!to_int(text.substr(0, text.find(',')), code)) continue;
    DataLine line{code, text, {}};
    std::string why;
    if (!split(text, quotable, line.fields, why)) {
      ADD_FAILURE() << why;
      continue;
    }
    // Codes reach the converter as 16-bit signed numbers.
    EXPECT_GE(code, 1);
    EXPECT_LE(code, 32767);
    EXPECT_TRUE(codes.insert(code).second) << "code " << code << " twice";
    EXPECT_FALSE(line.fields[1].empty()) << "no name";
    lines.push_back(line);
  }
  return lines;
}

const std::set<long> LENGTH_UNITS = {9001, 9002, 9003};
const std::set<long> ANGLE_UNITS = {9102, 9105, 9110};

// The groups each method's row holds, in order: an angle, a length, or a scale.
const std::map<long, std::string> METHOD_GROUPS = {
    {9801, "AASLL"},   {9802, "AAAALL"},  {9807, "AASLL"},  {9809, "AASLL"},
    {9812, "LLAAAAS"}, {9815, "LLAAAAS"}, {9822, "AAAALL"}, {1051, "AAAALLS"},
};

struct Group {
  std::string text;  // the value as written
  double value;
  long unit;
};

struct Projected {
  long code, unit, gcs, method;
  std::vector<Group> groups;
};

// The codes of a method the converter does not have, with that method and
// its name.
struct MissingMethod {
  long method;
  std::string name;
};

// What the converter lacks for a code of a method it has: each as kind
// ("ellipsoid", "prime meridian" or "unit"), EPSG code and name.
struct Lacking {
  std::string kind;
  long code;
  std::string name;
};

// The fields from `first` (0-based) on, read as kinds, codes and quoted
// names; false after the failure when they are none.
bool read_lacking(const std::vector<std::string>& f, size_t first, std::vector<Lacking>& parts) {
  parts.clear();
  if (f.size() <= first || (f.size() - first) % 3 != 0) return false;
  for (size_t k = first; k < f.size(); k += 3) {
    Lacking part{f[k], 0, f[k + 2]};
    if (!to_int(f[k + 1], part.code)) return false;
    EXPECT_TRUE(part.kind == "ellipsoid" || part.kind == "prime meridian" || part.kind == "unit") << part.kind;
    EXPECT_FALSE(part.name.empty());
    parts.push_back(part);
  }
  return true;
}

// Every third field from `first` (1-based) on may be quoted: the names of
// what a line says the converter lacks.
std::set<int> with_lacking_names(std::set<int> quotable, int first) {
  for (int k = first; k < 64; k += 3) quotable.insert(k);
  return quotable;
}

// pcs.csv, each line checked against the layout: code, name, unit, GCS, a
// number, method, a number, three skipped fields, then a value, a unit and a
// number per group; or, for a method the converter does not have, its name
// alone; or, for one it has, no groups and what it lacks.
void read_projected(std::map<long, Projected>& rows, std::map<long, MissingMethod>* missing = nullptr,
                    std::map<long, std::vector<Lacking>>* lacking = nullptr) {
  for (const DataLine& line : data_lines("pcs.csv", with_lacking_names({2, 11}, 13))) {
    // A fatal failure drops this line only.
    [&] {
      SCOPED_TRACE(line.text);
      const std::vector<std::string>& f = line.fields;
      ASSERT_GE(f.size(), 10u);
      Projected row{line.code, 0, 0, 0, {}};
      long ignored;
      ASSERT_TRUE(to_int(f[2], row.unit) && to_int(f[3], row.gcs) && to_int(f[4], ignored) &&
                  to_int(f[5], row.method) && to_int(f[6], ignored));
      if (METHOD_GROUPS.count(row.method) == 0) {
        ASSERT_EQ(f.size(), 11u);
        EXPECT_EQ(f[8], "0");
        EXPECT_FALSE(f[10].empty()) << "no method name";
        if (missing) (*missing)[row.code] = {row.method, f[10]};
        return;
      }
      if (f[8] == "0") {
        std::vector<Lacking> parts;
        ASSERT_TRUE(read_lacking(f, 10, parts));
        if (lacking) (*lacking)[row.code] = parts;
        return;
      }
      EXPECT_EQ(LENGTH_UNITS.count(row.unit), 1u) << "unit " << row.unit;
      ASSERT_EQ(METHOD_GROUPS.count(row.method), 1u) << "method " << row.method;
      const std::string& kinds = METHOD_GROUPS.at(row.method);
      ASSERT_EQ(f.size(), 10 + 3 * kinds.size());
      for (size_t g = 0; g < kinds.size(); g++) {
        Group group{f[10 + 3 * g], 0, 0};
        ASSERT_TRUE(to_double(group.text, group.value)) << "group " << g + 1;
        ASSERT_TRUE(to_int(f[11 + 3 * g], group.unit) && to_int(f[12 + 3 * g], ignored)) << "group " << g + 1;
        const std::set<long>& units = kinds[g] == 'A'   ? ANGLE_UNITS
                                      : kinds[g] == 'L' ? LENGTH_UNITS
                                                        : std::set<long>{9201};
        EXPECT_EQ(units.count(group.unit), 1u) << "group " << g + 1 << " unit " << group.unit;
        row.groups.push_back(group);
      }
      rows[row.code] = row;
    }();
  }
}

// A file of `count` fields a line whose fields `kept` and `other` (1-based)
// must read as integers: the code of each line with the value of field `kept`.
void read_integer_column(const char* file, const std::set<int>& quotable, size_t count, size_t kept, size_t other,
                         std::map<long, long>& values) {
  for (const DataLine& line : data_lines(file, quotable)) {
    // A fatal failure drops this line only.
    [&] {
      SCOPED_TRACE(line.text);
      const std::vector<std::string>& f = line.fields;
      long value, number;
      ASSERT_EQ(f.size(), count);
      ASSERT_TRUE(to_int(f[kept - 1], value) && to_int(f[other - 1], number));
      values[line.code] = value;
    }();
  }
}

// gcs.csv: code, name, a number, a text, the prime meridian, a skipped
// field, the ellipsoid, then the kind of system and the geographic 2D system
// of its datum; for a system the converter cannot take, what it lacks after
// them (in `lacking`, not in `rows`).
struct Geodetic {
  long ellipsoid;
  std::string kind;
  long geographic;
  long meridian;
};
void read_geodetic(std::map<long, Geodetic>& rows, std::map<long, std::vector<Lacking>>* lacking = nullptr) {
  for (const DataLine& line : data_lines("gcs.csv", with_lacking_names({2, 4}, 12))) {
    // A fatal failure drops this line only.
    [&] {
      SCOPED_TRACE(line.text);
      const std::vector<std::string>& f = line.fields;
      ASSERT_GE(f.size(), 9u);
      Geodetic row{0, f[7], 0, 0};
      long number;
      ASSERT_TRUE(to_int(f[2], number) && to_int(f[4], row.meridian) && to_int(f[6], row.ellipsoid) &&
                  to_int(f[8], row.geographic));
      EXPECT_TRUE(row.kind == "geographic 2D" || row.kind == "geographic 3D" || row.kind == "geocentric");
      if (f.size() > 9) {
        std::vector<Lacking> parts;
        ASSERT_TRUE(read_lacking(f, 9, parts));
        if (lacking) (*lacking)[line.code] = parts;
        return;
      }
      EXPECT_EQ(row.meridian, 8901);
      rows[line.code] = row;
    }();
  }
}
void read_geographic(std::map<long, long>& ellipsoids) {
  std::map<long, Geodetic> rows;
  read_geodetic(rows);
  for (const auto& [code, row] : rows) {
    if (row.kind == "geographic 2D") ellipsoids[code] = row.ellipsoid;
  }
}

// vertcs.csv: code, name, two skipped fields, the unit, a number.
void read_vertical(std::map<long, long>& units) { read_integer_column("vertcs.csv", {2}, 6, 5, 6, units); }

TEST(ProjectionDataFiles, StandBesideTheProgramAsInTheSource) {
  // The converter cuts a program directory ending in "vilzo/" before it
  // appends serf/geo.
  std::string dir = program_dir();
  EXPECT_FALSE(dir.size() >= 6 && dir.compare(dir.size() - 6, 6, "vilzo/") == 0) << dir;
  for (const char* name : {"pcs.csv", "gcs.csv", "vertcs.csv", "EPSG_TERMS.txt"}) {
    SCOPED_TRACE(name);
    std::string built = read_file(data_dir() + name);
    EXPECT_FALSE(built.empty());
    EXPECT_TRUE(built == read_file(source_data_dir() + name)) << "the copy beside the program is stale";
  }
}

TEST(ProjectionDataFiles, GeographicSystemsAreBuiltInOrListedWithAKnownEllipsoid) {
  const std::set<long> built_in = {4149, 4152, 4167, 4237, 4258, 4267, 4269, 4277, 4283,
                                   4291, 4322, 4324, 4326, 4617, 4759, 6318, 6322, 7844};
  std::set<long> known_ellipsoids = {7001, 7002, 7003, 7004, 7005, 7006, 7046, 7008, 7009, 7034,
                                     7018, 7019, 7020, 7021, 7022, 7023, 7024, 7030, 7043};
  for (long e = 7010; e <= 7017; e++) known_ellipsoids.insert(e);
  std::map<long, long> ellipsoids;
  read_geographic(ellipsoids);
  for (const auto& [code, ellipsoid] : ellipsoids) {
    EXPECT_EQ(known_ellipsoids.count(ellipsoid), 1u) << "GCS " << code << " ellipsoid " << ellipsoid;
    EXPECT_EQ(built_in.count(code), 0u) << "GCS " << code << " is built in; its row would never be read";
  }
  std::map<long, Projected> rows;
  read_projected(rows);
  EXPECT_GT(rows.size(), 1000u);
  for (const auto& [code, row] : rows)
    EXPECT_TRUE(built_in.count(row.gcs) || ellipsoids.count(row.gcs)) << "EPSG " << code << " GCS " << row.gcs;
}

// Geographic 3D and geocentric systems name the geographic 2D system of
// their datum, which is built in or listed; a 2D system names itself.
TEST(ProjectionDataFiles, GeodeticSystemsNameAGeographicSystemOfTheirDatum) {
  const std::set<long> built_in = {4149, 4152, 4167, 4237, 4258, 4267, 4269, 4277, 4283,
                                   4291, 4322, 4324, 4326, 4617, 4759, 6318, 6322, 7844};
  std::map<long, Geodetic> rows;
  read_geodetic(rows);
  std::map<std::string, size_t> kinds;
  for (const auto& [code, row] : rows) {
    SCOPED_TRACE(code);
    kinds[row.kind]++;
    if (row.kind == "geographic 2D") {
      EXPECT_EQ(row.geographic, code);
    } else {
      EXPECT_TRUE(built_in.count(row.geographic) ||
                  (rows.count(row.geographic) && rows[row.geographic].kind == "geographic 2D"));
      if (rows.count(row.geographic)) {
        EXPECT_EQ(rows[row.geographic].ellipsoid, row.ellipsoid);
      }
    }
  }
  EXPECT_GT(kinds["geographic 2D"], 400u);
  EXPECT_GT(kinds["geographic 3D"], 100u);
  EXPECT_GT(kinds["geocentric"], 100u);
}

class ProjectionDataFilesRead : public HaltingOff<> {
 protected:
  // One converter for all codes: it reads each file once.
  GeoProjectionConverter geo;
  void SetUp() override {
    HaltingOff<>::SetUp();
    geo.set_program_directory(program_dir());
  }
};

// Every geographic and geocentric code of the file is taken by "-epsg" and
// makes the keys of its kind on the geographic system the line names.
TEST_F(ProjectionDataFilesRead, EveryGeodeticCodeMakesItsKeys) {
  std::map<long, Geodetic> rows;
  read_geodetic(rows);
  for (const auto& [code, row] : rows) {
    SCOPED_TRACE(code);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(geo_parse(geo, {"-epsg", std::to_string(code)}).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const std::vector<U16> expected =
        row.kind == "geocentric"
            ? geo_directory({key(1024, 3), key(1025, 1), key(2048, (U16)row.geographic)})
            : geo_directory({key(1024, 2), key(1025, 1), key(2048, (U16)row.geographic), key(4099, 9001)});
    EXPECT_EQ(geo_key_records(geo).directory, expected);
  }
}

// Every code of a method the converter does not have is refused by its
// method, named, not as unknown.
TEST_F(ProjectionDataFilesRead, CodesOfMethodsNotImplementedAreRefusedByTheirMethod) {
  std::map<long, Projected> rows;
  std::map<long, MissingMethod> missing;
  read_projected(rows, &missing);
  EXPECT_GT(missing.size(), 100u);
  for (long code : {3035L, 3857L, 3413L, 5514L}) EXPECT_EQ(missing.count(code), 1u) << code;
  for (const auto& [code, method] : missing) {
    SCOPED_TRACE(code);
    const std::string text = std::to_string(code);
    ::testing::internal::CaptureStderr();
    geo_parse(geo, {"-epsg", text});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR: EPSG code " + text + " in '-epsg " + text + "' uses projection method " +
                  std::to_string(method.method) + " '" + method.name + "', which is not implemented.\n");
    EXPECT_FALSE(geo.has_projection(true));
  }
}

// Every code of a method the converter has, on an ellipsoid or a prime
// meridian or in a unit it lacks, is refused naming them, not as unknown;
// and what a line names is indeed missing: an ellipsoid no datum the
// converter takes is on, a meridian other than Greenwich, a unit of no length
// it reads.
TEST_F(ProjectionDataFilesRead, CodesOfWhatTheConverterLacksAreRefusedByIt) {
  std::map<long, Projected> rows;
  std::map<long, MissingMethod> missing;
  std::map<long, std::vector<Lacking>> lacking;
  read_projected(rows, &missing, &lacking);
  std::map<long, Geodetic> geodetic;
  std::map<long, std::vector<Lacking>> lacking_geodetic;
  read_geodetic(geodetic, &lacking_geodetic);
  EXPECT_GT(lacking.size(), 350u);
  EXPECT_GT(lacking_geodetic.size(), 50u);
  // CGCS2000, Xian 1980, GSK-2011, SAD69 on GRS 1967 Modified, an Everest
  // variant, the Paris meridian, a unit; and geographic systems.
  for (long code : {4491L, 4554L, 2327L, 20904L, 29168L, 24311L, 27572L, 24370L}) {
    EXPECT_EQ(lacking.count(code), 1u) << code;
  }
  for (long code : {4490L, 4807L, 4479L}) EXPECT_EQ(lacking_geodetic.count(code), 1u) << code;
  std::set<long> ellipsoids;
  for (const auto& [code, row] : geodetic) ellipsoids.insert(row.ellipsoid);
  auto check = [&](long code, const std::vector<Lacking>& parts) {
    SCOPED_TRACE(code);
    ASSERT_FALSE(parts.empty());
    std::string named;
    for (const Lacking& part : parts) {
      if (part.kind == "ellipsoid") {
        EXPECT_EQ(ellipsoids.count(part.code), 0u);
      } else if (part.kind == "prime meridian") {
        EXPECT_NE(part.code, 8901);
      } else {
        EXPECT_EQ(LENGTH_UNITS.count(part.code) + ANGLE_UNITS.count(part.code), 0u);
      }
      named += (named.empty() ? "" : " and ") + part.kind + " " + std::to_string(part.code) + " '" + part.name + "'";
    }
    const std::string text = std::to_string(code);
    ::testing::internal::CaptureStderr();
    geo_parse(geo, {"-epsg", text});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: EPSG code " + text + " in '-epsg " + text +
                                                            "' uses " + named + ", which " +
                                                            (parts.size() == 1 ? "is" : "are") + " not implemented.\n");
    EXPECT_FALSE(geo.has_projection(true));
  };
  for (const auto& [code, parts] : lacking) check(code, parts);
  for (const auto& [code, parts] : lacking_geodetic) check(code, parts);
}

TEST(ProjectionDataFiles, HoldTheCodesUsersNameMost) {
  std::map<long, Projected> rows;
  read_projected(rows);
  struct Wanted {
    long code, method, gcs;
  };
  // New Zealand, Switzerland, Great Britain, the Netherlands, France.
  for (const Wanted& w : {Wanted{2193, 9807, 4167}, Wanted{2056, 9815, 4150}, Wanted{27700, 9807, 4277},
                          Wanted{28992, 9809, 4289}, Wanted{2154, 9802, 4171}}) {
    ASSERT_EQ(rows.count(w.code), 1u) << w.code;
    EXPECT_EQ(rows[w.code].method, w.method) << w.code;
    EXPECT_EQ(rows[w.code].gcs, w.gcs) << w.code;
  }
  struct Utm {
    long first, last, gcs;
  };
  // Every UTM zone of WGS 84 north and south, NAD83 and ETRS89 (whose zone 38
  // the dataset deprecated).
  for (const Utm& range :
       {Utm{32601, 32660, 4326}, Utm{32701, 32760, 4326}, Utm{26901, 26923, 4269}, Utm{25828, 25837, 4258}}) {
    for (long code = range.first; code <= range.last; code++) {
      ASSERT_EQ(rows.count(code), 1u) << code;
      EXPECT_EQ(rows[code].method, 9807) << code;
      EXPECT_EQ(rows[code].gcs, range.gcs) << code;
    }
  }
  std::map<long, long> vertical;
  read_vertical(vertical);
  for (long code : {5703L, 5714L, 3855L}) EXPECT_EQ(vertical[code], 9001) << code;
  EXPECT_EQ(vertical[6360], 9003);
  // These the converter knows without the file: a row would never be read.
  for (long code : {5030L, 5102L, 5103L, 5114L, 5206L, 5215L, 5776L, 5783L, 5941L, 6647L, 7837L, 7839L})
    EXPECT_EQ(vertical.count(code), 0u) << code;
  for (const auto& [code, unit] : vertical) {
    EXPECT_FALSE(code >= 5000 && code <= 5099) << code;
    EXPECT_EQ(LENGTH_UNITS.count(unit), 1u) << code;
  }
}

// Degrees from a value in its unit; the sexagesimal DDD.MMSSsss form is taken
// apart digit by digit from the text as written.
double degrees(const Group& g) {
  if (g.unit == 9105) return g.value * 0.9;
  if (g.unit != 9110) return g.value;
  std::string text = g.text;
  double sign = 1;
  if (text[0] == '-') {
    sign = -1;
    text.erase(0, 1);
  }
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  frac.resize(std::max<size_t>(frac.size(), 4), '0');
  double minutes = std::stod(frac.substr(0, 2));
  double seconds = std::stod(frac.substr(2, 2) + "." + frac.substr(4) + "0");
  return sign * (std::stod(whole) + minutes / 60 + seconds / 3600);
}

double metres(const Group& g) {
  if (g.unit == 9002) return g.value * 0.3048;
  if (g.unit == 9003) return g.value * 1200.0 / 3937.0;
  return g.value;
}

TEST(ProjectionDataFiles, SexagesimalValuesReadDigitByDigit) {
  EXPECT_NEAR(degrees({"46.5728", 46.5728, 9110}), 46.957777777777778, 1e-12);
  EXPECT_NEAR(degrees({"-46.5728", -46.5728, 9110}), -46.957777777777778, 1e-12);
  EXPECT_NEAR(degrees({"-133.4", -133.4, 9110}), -133.66666666666667, 1e-12);
  EXPECT_NEAR(degrees({"323.07483685", 323.07483685, 9110}), 323 + 7 / 60.0 + 48.3685 / 3600, 1e-12);
  EXPECT_EQ(degrees({"57", 57, 9110}), 57.0);
  EXPECT_NEAR(degrees({"50", 50, 9105}), 45.0, 1e-12);
}

// Each zone of the four lists is in pcs.csv with its method, unit and datum, and
// its parameters agree with the list's numbers within the digits the list keeps.
TEST(ProjectionDataFiles, StatePlaneZonesAgreeWithTheirLists) {
  std::map<long, Projected> rows;
  read_projected(rows);
  struct ListView {
    const char* name;
    bool lcc, nad27;
    const void* list;
  };
  const ListView views[] = {
      {"LCC NAD27", true, true, state_plane_lcc_nad27_list},
      {"LCC NAD83", true, false, state_plane_lcc_nad83_list},
      {"TM NAD27", false, true, state_plane_tm_nad27_list},
      {"TM NAD83", false, false, state_plane_tm_nad83_list},
  };
  size_t zones = 0;
  for (const ListView& view : views) {
    SCOPED_TRACE(view.name);
    for (size_t i = 0;; i++) {
      // The zone's numbers in list order: easting, northing, latitude,
      // meridian, then the parallels (LCC) or the scale (TM).
      int geokey;
      const char* zone;
      std::vector<double> listed;
      if (view.lcc) {
        const StatePlaneLCC& r = static_cast<const StatePlaneLCC*>(view.list)[i];
        geokey = r.geokey, zone = r.zone;
        listed = {r.false_easting_meter,  r.false_northing_meter,      r.lat_origin_degree,
                  r.long_meridian_degree, r.first_std_parallel_degree, r.second_std_parallel_degree};
      } else {
        const StatePlaneTM& r = static_cast<const StatePlaneTM*>(view.list)[i];
        geokey = r.geokey, zone = r.zone;
        listed = {r.false_easting_meter, r.false_northing_meter, r.lat_origin_degree, r.long_meridian_degree,
                  r.scale_factor};
      }
      if (zone == nullptr) break;
      ASSERT_LT(i, 80u) << "no terminator";
      zones++;
      SCOPED_TRACE(std::string(zone) + " " + std::to_string(geokey));
      ASSERT_EQ(rows.count(geokey), 1u) << "not in pcs.csv";
      const Projected& row = rows[geokey];
      EXPECT_EQ(row.unit, view.nad27 ? 9003 : 9001);
      // NAD27 zones of the islands lie on the Old Hawaiian and Puerto Rico
      // datums; Michigan's zones scale the ellipsoid.
      const bool hawaii = strncmp(zone, "HI_", 3) == 0;
      const bool puerto_rico = strcmp(zone, "PR") == 0 || strcmp(zone, "St.Croix") == 0;
      EXPECT_EQ(row.gcs, !view.nad27 ? 4269 : hawaii ? 4135 : puerto_rico ? 4139 : 4267);
      const bool hotine = geokey == 26931 || geokey == 26731;
      const bool michigan = view.nad27 && strncmp(zone, "MI_", 3) == 0;
      EXPECT_EQ(row.method, michigan ? 1051 : view.lcc ? 9802 : hotine ? 9812 : 9807);
      const std::vector<Group>& g = row.groups;
      std::vector<double> file;
      if (view.lcc) {
        double p1 = degrees(g[2]), p2 = degrees(g[3]);
        file = {metres(g[4]), metres(g[5]), degrees(g[0]), degrees(g[1]), std::min(p1, p2), std::max(p1, p2)};
      } else if (row.method == 9812) {
        file = {metres(g[0]), metres(g[1]), degrees(g[2]), degrees(g[3]), g[6].value};
      } else {
        file = {metres(g[3]), metres(g[4]), degrees(g[0]), degrees(g[1]), g[2].value};
      }
      ASSERT_EQ(file.size(), listed.size());
      for (size_t k = 0; k < listed.size(); k++) {
        double tolerance;
        if (!view.lcc && k == 4) {
          tolerance = 5e-10;  // nine decimals
        } else if (view.lcc && !view.nad27 && k >= 2) {
          tolerance = 5e-7;  // six decimals
        } else {
          tolerance = 5e-10 * std::fabs(listed[k]);  // ten significant digits
        }
        EXPECT_NEAR(file[k], listed[k], tolerance + 1e-12) << "number " << k + 1;
      }
    }
  }
  EXPECT_EQ(zones, 250u);
}

}  // namespace
