// Helpers of the converter tests: the payloads of the two key records a
// converter's keys make, options parsed from words, and a projection data
// directory laid out as beside the executable (serf/geo/<name>.csv).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "geo/geoprojectionconverter.hpp"
#include "support/arg_vector.hpp"
#include "support/temp_dir.hpp"

// The "LASF_Projection" payloads: record 34735 (a directory header of version
// 1.1.0 and the key count, then four words per key) and record 34736 (the doubles).
struct GeoKeyRecords {
  bool made = false;
  std::vector<U16> directory;
  std::vector<F64> doubles;
};

inline GeoKeyRecords geo_key_records(const GeoProjectionConverter& geo, bool source = true) {
  GeoKeyRecords records;
  int number_of_keys = -1, number_of_doubles = -1;
  U16* keys = nullptr;
  F64* doubles = nullptr;
  records.made = geo.get_geo_keys_from_projection(number_of_keys, &keys, number_of_doubles, &doubles, source);
  if (records.made) {
    records.directory = {1, 1, 0, (U16)number_of_keys};
    records.directory.insert(records.directory.end(), keys, keys + 4 * number_of_keys);
    if (doubles) records.doubles.assign(doubles, doubles + number_of_doubles);
  } else {
    EXPECT_EQ(number_of_keys, 0);
    EXPECT_EQ(number_of_doubles, 0);
    EXPECT_EQ(keys, nullptr);
  }
  if (number_of_doubles == 0) {
    EXPECT_EQ(doubles, nullptr);
  }
  free(keys);
  free(doubles);
  return records;
}

// One key entry as the directory holds it: a value, or the index of a double.
struct GeoKey {
  U16 id;
  U16 location;
  U16 value;
};
inline GeoKey key(U16 id, U16 value) { return {id, 0, value}; }
inline GeoKey dbl(U16 id, U16 index) { return {id, 34736, index}; }

// The payload of record 34735 for these entries.
inline std::vector<U16> geo_directory(const std::vector<GeoKey>& keys) {
  std::vector<U16> words = {1, 1, 0, (U16)keys.size()};
  for (const GeoKey& k : keys) words.insert(words.end(), {k.id, k.location, 1, k.value});
  return words;
}
inline std::vector<U16> geo_directory(std::initializer_list<GeoKey> keys) {
  return geo_directory(std::vector<GeoKey>(keys));
}

// Parses the words as a command line; answers the words no option took.
inline std::vector<std::string> geo_parse(GeoProjectionConverter& geo, const std::vector<std::string>& words) {
  ArgVector args(words);
  geo.parse(args.argc(), args.argv());
  return args.remaining();
}

// What a converter's option text gives back in a fresh converter.
inline std::string geo_unparsed(const GeoProjectionConverter& geo) {
  std::string text;
  const I32 written = geo.unparse(text);
  EXPECT_EQ(written, (I32)text.size());
  return text;
}

// A projection data directory as it lies beside the executable.
class GeoDataDir {
 public:
  GeoDataDir() { std::filesystem::create_directories(dir.file("serf/geo")); }
  // What set_program_directory takes: the directory with its final '/'.
  std::string program_directory() const { return dir.path() + "/"; }
  std::string path(const std::string& name) const { return dir.file("serf/geo/" + name); }
  void write(const std::string& name, const std::string& text) const { dir.write("serf/geo/" + name, text); }
  void remove(const std::string& name) const { std::filesystem::remove(path(name)); }

 private:
  TempDir dir;
};
