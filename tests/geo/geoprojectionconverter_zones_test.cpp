// State-plane zones: names resolve through their EPSG codes in the data
// file, and unknown names list the datum's zones.
#include "geo/geoprojectionconverter_stateplane.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "geo/geoprojectionconverter.hpp"
#include "support/geo_keys.hpp"
#include "support/halting_off.hpp"

namespace {

using Words = std::vector<std::string>;

// Collects pointers to the rows of a zone list up to the first row whose zone is null; that
// terminator row is not included, so a list with only a terminator gives an empty vector.
template <class Row>
std::vector<const Row*> rows_of(const Row* list) {
  std::vector<const Row*> rows;
  for (const Row* row = list; row->zone != nullptr; row++) rows.push_back(row);
  return rows;
}

// Each list counts as filled when its first row has a zone. A list holding only the terminator
// makes the tests below skip instead of failing on zone counts.
bool lists_filled() {
  return state_plane_lcc_nad27_list[0].zone != nullptr && state_plane_lcc_nad83_list[0].zone != nullptr &&
         state_plane_tm_nad27_list[0].zone != nullptr && state_plane_tm_nad83_list[0].zone != nullptr;
}

// A "pcs" line for a zone, from its own parameters (metres and degrees).
std::string pcs_line(const StatePlaneLCC& r, I32 gcs) {
  // Writes one pcs.csv row: code, "Zone <name>", unit, the datum's GCS code, method 9802, then per
  // parameter a value, its unit and a 1. The order is latitude of origin, meridian, the two
  // parallels, easting and northing; %.10g keeps ten significant digits.
  char line[512];
  snprintf(line, sizeof(line),
           "%d,Zone %s,9001,%d,1,9802,1,0,,,%.10g,9102,1,%.10g,9102,1,%.10g,9102,1,%.10g,9102,1,%.10g,9001,1,%.10g,"
           "9001\n",
           r.geokey, r.zone, gcs, r.lat_origin_degree, r.long_meridian_degree, r.first_std_parallel_degree,
           r.second_std_parallel_degree, r.false_easting_meter, r.false_northing_meter);
  return line;
}

// Same row for a transverse Mercator zone with method 9807 and five parameters: latitude,
// meridian, scale factor (unit 9201), easting and northing.
std::string pcs_line(const StatePlaneTM& r, I32 gcs) {
  char line[512];
  snprintf(line, sizeof(line), "%d,Zone %s,9001,%d,1,9807,1,0,,,%.10g,9102,1,%.10g,9102,1,%.10g,9201,1,%.10g,9001,1,%.10g,9001\n",
           r.geokey, r.zone, gcs, r.lat_origin_degree, r.long_meridian_degree, r.scale_factor, r.false_easting_meter,
           r.false_northing_meter);
  return line;
}

// Every zone of the four lists in a crafted data file.
class GeoStatePlane : public HaltingOff<> {
 protected:
  // The directory the converters are pointed at through program_directory(); SetUp writes the data
  // files into it.
  GeoDataDir data;
  // Every zone of all four lists goes into one pcs.csv: NAD27 rows get GCS 4267 and NAD83 rows
  // 4269. gcs.csv and vertcs.csv are written empty, so the zone rows are the only data the
  // converter finds.
  void SetUp() override {
    // The base fixture's SetUp runs before the files are written.
    HaltingOff<>::SetUp();
    std::string pcs;
    for (const StatePlaneLCC* r : rows_of(state_plane_lcc_nad27_list)) pcs += pcs_line(*r, 4267);
    for (const StatePlaneLCC* r : rows_of(state_plane_lcc_nad83_list)) pcs += pcs_line(*r, 4269);
    for (const StatePlaneTM* r : rows_of(state_plane_tm_nad27_list)) pcs += pcs_line(*r, 4267);
    for (const StatePlaneTM* r : rows_of(state_plane_tm_nad83_list)) pcs += pcs_line(*r, 4269);
    data.write("pcs.csv", pcs);
    data.write("gcs.csv", "");
    data.write("vertcs.csv", "");
  }
};

// Each setter finds exactly the zones of its list, by exact name, and
// resolves them through their codes.
TEST_F(GeoStatePlane, EveryZoneResolvesThroughItsCode) {
  if (!lists_filled()) GTEST_SKIP() << "the zone lists are empty in this build";
  using Setter = bool (GeoProjectionConverter::*)(const char*, std::string*, bool);
  // Pairs a zone list with the setter that must accept its names, the GCS code that must result
  // and the projection kind.
  struct List {
    std::vector<std::pair<I16, const char*>> zones;
    Setter setter;
    I32 gcs;
    GeoProjectionKind kind;
  };
  // Index order is LCC NAD27, LCC NAD83, TM NAD27, TM NAD83; the datum check at the end relies on
  // each TM list sitting two places after the LCC list of the same datum.
  std::vector<List> lists(4);
  for (const StatePlaneLCC* r : rows_of(state_plane_lcc_nad27_list)) lists[0].zones.push_back({r->geokey, r->zone});
  for (const StatePlaneLCC* r : rows_of(state_plane_lcc_nad83_list)) lists[1].zones.push_back({r->geokey, r->zone});
  for (const StatePlaneTM* r : rows_of(state_plane_tm_nad27_list)) lists[2].zones.push_back({r->geokey, r->zone});
  for (const StatePlaneTM* r : rows_of(state_plane_tm_nad83_list)) lists[3].zones.push_back({r->geokey, r->zone});
  lists[0].setter = &GeoProjectionConverter::set_state_plane_nad27_lcc;
  lists[1].setter = &GeoProjectionConverter::set_state_plane_nad83_lcc;
  lists[2].setter = &GeoProjectionConverter::set_state_plane_nad27_tm;
  lists[3].setter = &GeoProjectionConverter::set_state_plane_nad83_tm;
  lists[0].gcs = lists[2].gcs = 4267;
  lists[1].gcs = lists[3].gcs = 4269;
  lists[0].kind = lists[1].kind = GeoProjectionKind::LCC;
  lists[2].kind = lists[3].kind = GeoProjectionKind::TM;
  // The four counts add up to 250 zones.
  EXPECT_EQ(lists[0].zones.size(), 73u);
  EXPECT_EQ(lists[1].zones.size(), 67u);
  EXPECT_EQ(lists[2].zones.size(), 55u);
  EXPECT_EQ(lists[3].zones.size(), 55u);
  for (const List& list : lists) {
    std::set<std::string> names;
    for (const auto& [code, zone] : list.zones) {
      SCOPED_TRACE(zone);
      EXPECT_TRUE(names.insert(zone).second);  // unique in its list
      // A fresh converter per zone, so a projection set for one zone cannot satisfy the checks for
      // the next.
      GeoProjectionConverter geo;
      geo.set_program_directory(data.program_directory());
      std::string description;
      // The flag true sets the source projection, which the checks below read back with the same
      // flag.
      EXPECT_TRUE((geo.*list.setter)(zone, &description, true));
      // The description carries the file row's name column ("Zone " plus the zone), so this shows
      // the setter reached the row in pcs.csv.
      EXPECT_EQ(description, std::string("Zone ") + zone);
      ASSERT_TRUE(geo.has_projection(true));
      EXPECT_EQ(geo.get_projection(true)->geokey, code);
      EXPECT_EQ(geo.get_projection(true)->kind, list.kind);
      EXPECT_EQ(geo.gcs_code, list.gcs);
    }
  }
  // The LCC and TM lists of one datum share no name.
  for (int datum = 0; datum < 2; datum++) {
    for (const auto& lcc : lists[datum].zones) {
      for (const auto& tm : lists[datum + 2].zones) EXPECT_STRNE(lcc.second, tm.second);
    }
  }
}

TEST_F(GeoStatePlane, NamesAreExactAndPerDatum) {
  if (!lists_filled()) GTEST_SKIP() << "the zone lists are empty in this build";
  GeoProjectionConverter geo;
  geo.set_program_directory(data.program_directory());
  // Names are matched exactly and only within the setter's own list: differently cased names fail,
  // and MT exists only for NAD83 LCC while MT_N exists only for NAD27 LCC.
  EXPECT_TRUE(geo.set_state_plane_nad27_lcc("St.Croix", nullptr, true));
  EXPECT_EQ(geo.get_projection(true)->kind, GeoProjectionKind::LCC);
  EXPECT_EQ(geo.get_projection(true)->geokey, 3992);
  EXPECT_EQ(geo.gcs_code, 4267);
  EXPECT_FALSE(geo.set_state_plane_nad27_lcc("st.croix", nullptr, true));
  EXPECT_FALSE(geo.set_state_plane_nad27_lcc("ST.CROIX", nullptr, true));
  EXPECT_TRUE(geo.set_state_plane_nad83_lcc("MT", nullptr, true));
  EXPECT_FALSE(geo.set_state_plane_nad27_lcc("MT", nullptr, true));
  EXPECT_TRUE(geo.set_state_plane_nad27_lcc("MT_N", nullptr, true));
  EXPECT_FALSE(geo.set_state_plane_nad83_lcc("MT_N", nullptr, true));
  // AK_1 is in both TM lists; the later NAD27 call replaces the source projection, so the NAD27
  // code 26731 is what remains.
  EXPECT_TRUE(geo.set_state_plane_nad83_tm("AK_1", nullptr, true));
  EXPECT_TRUE(geo.set_state_plane_nad27_tm("AK_1", nullptr, true));
  EXPECT_EQ(geo.get_projection(true)->geokey, 26731);
  EXPECT_TRUE(geo.set_state_plane_nad27_lcc("TN", nullptr, true));
  EXPECT_EQ(geo.get_projection(true)->geokey, 2204);
  EXPECT_TRUE(geo.set_state_plane_nad83_lcc("KY_N", nullptr, true));
  EXPECT_EQ(geo.get_projection(true)->geokey, 2205);
  // The flag false sets the target. The failed call that follows leaves that target in place.
  EXPECT_TRUE(geo.set_state_plane_nad83_tm("NY_E", nullptr, false));
  EXPECT_EQ(geo.get_projection(false)->geokey, 32115);
  EXPECT_FALSE(geo.set_state_plane_nad83_lcc("NY_E", nullptr, true));
}

TEST_F(GeoStatePlane, OptionsResolveAndMessage) {
  if (!lists_filled()) GTEST_SKIP() << "the zone lists are empty in this build";
  GeoProjectionConverter geo;
  geo.set_program_directory(data.program_directory());
  // VERBOSE is needed for the "using state plane" lines to reach stderr; the level is reset to
  // INFO after capture.
  set_message_log_level(VERBOSE);
  ::testing::internal::CaptureStderr();
  // geo_parse returns the words the converter did not consume. Both options are taken, yet only
  // the target one warns that it is not applied.
  const Words left = geo_parse(geo, {"-sp83", "CA_I", "-target_sp27", "AL_E"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  set_message_log_level(INFO);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(err,
            "using state plane 'CA_I' (NAD83 LCC) 'Zone CA_I'\n"
            "using target state plane 'AL_E' (NAD27 TM) 'Zone AL_E'\n"
            "WARNING: '-target_sp27' is not applied: coordinates are not transformed and the keys written describe "
            "the source\n");
  EXPECT_EQ(geo.get_projection(true)->geokey, 26941);
  EXPECT_EQ(geo.get_projection(false)->geokey, 26729);
  // The child's option text names the codes.
  EXPECT_EQ(geo_unparsed(geo), "-epsg 26941 -target_epsg 26729 ");
}

// No program directory is set here, so the listings come from the compiled-in lists alone.
TEST(GeoStatePlaneListing, TelltaleRows) {
  if (!lists_filled()) GTEST_SKIP() << "the zone lists are empty in this build";
  GeoProjectionConverter geo;
  ::testing::internal::CaptureStderr();
  geo.print_all_state_plane_nad27_lcc();
  const std::string lcc = ::testing::internal::GetCapturedStderr();
  // rfind with position 0 can only match at the start, so this is a starts-with check on the first
  // row.
  EXPECT_EQ(lcc.rfind("AK_10 - false east/north: 914402/0 [m], origin lat/meridian long: 51/-176, parallel 1st/2nd: "
                      "51.8333/53.8333\n",
                      0),
            0u);
  EXPECT_NE(lcc.find("\nNY_LI - false east/north: 609601/30480.1 [m], origin lat/meridian long: 40.5/-74, parallel "
                     "1st/2nd: 40.6667/41.0333\n"),
            std::string::npos);
  ::testing::internal::CaptureStderr();
  geo.print_all_state_plane_nad83_tm();
  const std::string tm = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(tm.rfind("AL_E - false east/north: 200000/0 [m], origin lat/meridian long: 30.5/-85.8333, scale factor: "
                     "0.99996\n",
                     0),
            0u);
  // One line per NAD83 TM zone: 55 line feeds.
  EXPECT_EQ((size_t)std::count(tm.begin(), tm.end(), '\n'), 55u);
}

// Without the data file no zone resolves: the error, both listings, the end.
TEST(GeoStatePlaneMissingData, BadStateCode) {
  // Runs in a child process. forget_message_counts clears the message counts first, and with no
  // rows in the empty data directory the parse must end the child with code 3 and this error on
  // stderr.
  EXPECT_EXIT(
      {
        forget_message_counts();
        GeoDataDir empty;
        GeoProjectionConverter geo;
        geo.set_program_directory(empty.program_directory());
        geo_parse(geo, {"-sp27", "NY_LI"});
      },
      ::testing::ExitedWithCode(3), "ERROR: bad state code in '-sp27 NY_LI'.\n");
}

}  // namespace
