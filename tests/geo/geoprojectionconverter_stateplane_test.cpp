// The four state-plane zone lists: every zone with its code in its place, the
// terminators, the digits each list keeps, and the rows whose numbers the users'
// listings show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "geo/geoprojectionconverter_stateplane.hpp"

namespace {

struct Zone {
  std::string name;
  int geokey;
};

// "NAME CODE NAME CODE ..." as a list of zones.
std::vector<Zone> zones_of(const char* text) {
  std::vector<Zone> zones;
  std::istringstream in(text);
  Zone zone;
  while (in >> zone.name >> zone.geokey) zones.push_back(zone);
  return zones;
}

// CA_VII, NY_LI and PA_S go by the codes that replaced 26747, 32018 and
// 32029, which the dataset deprecated for their wrong parameters; Michigan,
// Puerto Rico, St. Croix and Hawaii by the codes that define them now.
const char* const LCC_NAD27 =
    "AK_10 26740 AR_N 26751 AR_S 26752 CA_I 26741 CA_II 26742 CA_III 26743 CA_IV 26744 CA_V 26745 CA_VI 26746 "
    "CA_VII 26799 CO_N 26753 CO_C 26754 CO_S 26755 CT 26756 FL_N 26760 IA_N 26775 IA_S 26776 KS_N 26777 KS_S 26778 "
    "KY_N 26779 KY_S 26780 LA_N 26781 LA_S 26782 MD 26785 MA_M 26786 MA_I 26787 MI_N 6966 MI_C 6201 MI_S 6202 "
    "MN_N 26791 MN_C 26792 MN_S 26793 MT_N 32001 MT_C 32002 MT_S 32003 NE_N 32005 NE_S 32006 NY_LI 4456 NC 32019 "
    "ND_N 32020 ND_S 32021 OH_N 32022 OH_S 32023 OK_N 32024 OK_S 32025 OR_N 32026 OR_S 32027 PA_N 32028 PA_S 4455 "
    "PR 3991 St.Croix 3992 SC_N 32031 SC_S 32033 SD_N 32034 SD_S 32035 TN 2204 TX_N 32037 TX_NC 32038 TX_C 32039 "
    "TX_SC 32040 TX_S 32041 UT_N 32042 UT_C 32043 UT_S 32044 VA_N 32046 VA_S 32047 WA_N 32048 WA_S 32049 WV_N 32050 "
    "WV_S 32051 WI_N 32052 WI_C 32053 WI_S 32054";
const char* const LCC_NAD83 =
    "AK_10 26940 AR_N 26951 AR_S 26952 CA_I 26941 CA_II 26942 CA_III 26943 CA_IV 26944 CA_V 26945 CA_VI 26946 "
    "CO_N 26953 CO_C 26954 CO_S 26955 CT 26956 FL_N 26960 IA_N 26975 IA_S 26976 KS_N 26977 KS_S 26978 KY_N 2205 "
    "KY_S 26980 LA_N 26981 LA_S 26982 MD 26985 MA_M 26986 MA_I 26987 MI_N 26988 MI_C 26989 MI_S 26990 MN_N 26991 "
    "MN_C 26992 MN_S 26993 MT 32100 NE 32104 NY_LI 32118 NC 32119 ND_N 32120 ND_S 32121 OH_N 32122 OH_S 32123 "
    "OK_N 32124 OK_S 32125 OR_N 32126 OR_S 32127 PA_N 32128 PA_S 32129 PR 32161 SC 32133 SD_N 32134 SD_S 32135 "
    "TN 32136 TX_N 32137 TX_NC 32138 TX_C 32139 TX_SC 32140 TX_S 32141 UT_N 32142 UT_C 32143 UT_S 32144 VA_N 32146 "
    "VA_S 32147 WA_N 32148 WA_S 32149 WV_N 32150 WV_S 32151 WI_N 32152 WI_C 32153 WI_S 32154";
const char* const TM_NAD27 =
    "AL_E 26729 AL_W 26730 AK_1 26731 AK_2 26732 AK_3 26733 AK_4 26734 AK_5 26735 AK_6 26736 AK_7 26737 "
    "AK_8 26738 AK_9 26739 AZ_E 26748 AZ_C 26749 AZ_W 26750 DE 26757 FL_E 26758 FL_W 26759 GA_E 26766 GA_W 26767 HI_1 3561 HI_2 3562 "
    "HI_3 3563 HI_4 3564 HI_5 3565 ID_E 26768 ID_C 26769 ID_W 26770 IL_E 26771 IL_W 26772 IN_E 26773 IN_W 26774 "
    "ME_E 26783 ME_W 26784 MS_E 26794 MS_W 26795 MO_E 26796 MO_C 26797 MO_W 26798 NV_E 32007 NV_C 32008 NV_W 32009 "
    "NH 32010 NJ 32011 NM_E 32012 NM_C 32013 NM_W 32014 NY_E 32015 NY_C 32016 NY_W 32017 RI 32030 VT 32045 "
    "WY_E 32055 WY_EC 32056 WY_WC 32057 WY_W 32058";
const char* const TM_NAD83 =
    "AL_E 26929 AL_W 26930 AK_1 26931 AK_2 26932 AK_3 26933 AK_4 26934 AK_5 26935 AK_6 26936 AK_7 26937 AK_8 26938 "
    "AK_9 26939 AZ_E 26948 AZ_C 26949 AZ_W 26950 DE 26957 FL_E 26958 FL_W 26959 GA_E 26966 GA_W 26967 HI_1 26961 "
    "HI_2 26962 HI_3 26963 HI_4 26964 HI_5 26965 ID_E 26968 ID_C 26969 ID_W 26970 IL_E 26971 IL_W 26972 IN_E 26973 "
    "IN_W 26974 ME_E 26983 ME_W 26984 MS_E 26994 MS_W 26995 MO_E 26996 MO_C 26997 MO_W 26998 NV_E 32107 NV_C 32108 "
    "NV_W 32109 NH 32110 NJ 32111 NM_E 32112 NM_C 32113 NM_W 32114 NY_E 32115 NY_C 32116 NY_W 32117 RI 32130 "
    "VT 32145 WY_E 32155 WY_EC 32156 WY_WC 32157 WY_W 32158";

// One list seen through its common columns: geokey, zone and the numbers in
// row order (six for LCC, five for TM).
struct Row {
  int geokey;
  const char* zone;
  std::vector<double> numbers;
};

Row row_of(const StatePlaneLCC& r) {
  return {r.geokey,
          r.zone,
          {r.false_easting_meter, r.false_northing_meter, r.lat_origin_degree, r.long_meridian_degree,
           r.first_std_parallel_degree, r.second_std_parallel_degree}};
}
Row row_of(const StatePlaneTM& r) {
  return {r.geokey,
          r.zone,
          {r.false_easting_meter, r.false_northing_meter, r.lat_origin_degree, r.long_meridian_degree, r.scale_factor}};
}

// The rows up to and including the terminator (the first row without zone);
// stops after `limit` rows so that a missing terminator fails instead of
// running off the array.
template <typename T>
std::vector<Row> rows_of(const T* list, size_t limit) {
  std::vector<Row> rows;
  for (size_t i = 0; i < limit; i++) {
    rows.push_back(row_of(list[i]));
    if (list[i].zone == nullptr) break;
  }
  return rows;
}

struct List {
  const char* name;
  std::vector<Row> rows;
  const char* zones;
  bool lcc;
  bool nad27;
};

std::vector<List> lists() {
  return {
      {"LCC NAD27", rows_of(state_plane_lcc_nad27_list, 74), LCC_NAD27, true, true},
      {"LCC NAD83", rows_of(state_plane_lcc_nad83_list, 68), LCC_NAD83, true, false},
      {"TM NAD27", rows_of(state_plane_tm_nad27_list, 56), TM_NAD27, false, true},
      {"TM NAD83", rows_of(state_plane_tm_nad83_list, 56), TM_NAD83, false, false},
  };
}

TEST(StatePlaneLists, HoldEveryZoneInOrderThenTheTerminator) {
  const size_t zone_rows[] = {73, 67, 55, 55};
  size_t l = 0;
  for (const List& list : lists()) {
    SCOPED_TRACE(list.name);
    std::vector<Zone> expected = zones_of(list.zones);
    ASSERT_EQ(expected.size(), zone_rows[l++]);
    ASSERT_EQ(list.rows.size(), expected.size() + 1) << "zone rows, then one terminator";
    for (size_t i = 0; i < expected.size(); i++) {
      ASSERT_NE(list.rows[i].zone, nullptr) << "row " << i;
      EXPECT_EQ(list.rows[i].zone, expected[i].name) << "row " << i;
      EXPECT_EQ(list.rows[i].geokey, expected[i].geokey) << expected[i].name;
    }
    const Row& end = list.rows.back();
    EXPECT_EQ(end.zone, nullptr);
    EXPECT_EQ(end.geokey, 0);
    for (double n : end.numbers) EXPECT_EQ(n, -1.0);
  }
}

TEST(StatePlaneLists, NamesAreUniqueInEachListAndEachDatum) {
  std::vector<List> all = lists();
  for (int datum = 0; datum < 2; datum++) {
    const List& lcc = all[datum];
    const List& tm = all[datum + 2];
    std::set<std::string> lcc_names, tm_names;
    for (size_t i = 0; i + 1 < lcc.rows.size(); i++) EXPECT_TRUE(lcc_names.insert(lcc.rows[i].zone).second);
    for (size_t i = 0; i + 1 < tm.rows.size(); i++) EXPECT_TRUE(tm_names.insert(tm.rows[i].zone).second);
    for (const std::string& name : lcc_names) EXPECT_EQ(tm_names.count(name), 0u) << name << " in both lists";
  }
}

// The numbers of these rows are stated for the listings to the digit.
TEST(StatePlaneLists, TellingRowsHoldTheirDefiningNumbers) {
  struct Telling {
    int list;  // index into lists()
    const char* zone;
    int geokey;
    std::vector<double> numbers;
  };
  const Telling telling[] = {
      {0, "AK_10", 26740, {914401.8288, 0, 51, -176, 51.83333333, 53.83333333}},
      {0, "CA_VII", 26799, {1276106.451, 1268253.007, 34.13333333, -118.3333333, 33.86666667, 34.41666667}},
      {0, "NY_LI", 4456, {609601.2192, 30480.06096, 40.5, -74, 40.66666667, 41.03333333}},
      {0, "St.Croix", 3992, {152400.3048, 30480.06096, 17.83333333, -66.43333333, 18.03333333, 18.43333333}},
      {0, "TN", 2204, {609601.2192, 30480.06096, 34.66666667, -86, 35.25, 36.41666667}},
      {1, "AK_10", 26940, {1000000, 0, 51, -176, 51.833333, 53.833333}},
      {1, "CO_N", 26953, {914401.8289, 304800.6096, 39.333333, -105.5, 39.716667, 40.783333}},
      {1, "KY_N", 2205, {500000, 0, 37.5, -84.25, 37.966667, 38.966667}},
      {1, "MT", 32100, {600000, 0, 44.25, -109.5, 45, 49}},
      {1, "NC", 32119, {609601.22, 0, 33.75, -79, 34.333333, 36.166667}},
      {1, "SC", 32133, {609600, 0, 31.833333, -81, 32.5, 34.833333}},
      {1, "TX_S", 32141, {300000, 5000000, 25.666667, -98.5, 26.166667, 27.833333}},
      {2, "AL_E", 26729, {152400.3048, 0, 30.5, -85.83333333, 0.99996}},
      {2, "AK_7", 26737, {213360.4267, 0, 54, -162, 0.9999}},
      {2, "HI_5", 3565, {152400.3048, 0, 21.66666667, -160.1666667, 1}},
      {2, "NJ", 32011, {609601.2192, 0, 38.83333333, -74.66666667, 0.999975}},
      {3, "AL_E", 26929, {200000, 0, 30.5, -85.83333333, 0.99996}},
      {3, "NV_E", 32107, {200000, 8000000, 34.75, -115.5833333, 0.9999}},
      {3, "NY_E", 32115, {150000, 0, 38.83333333, -74.5, 0.9999}},
      {3, "WY_E", 32155, {200000, 0, 40.5, -105.1666667, 0.9999375}},
  };
  std::vector<List> all = lists();
  for (const Telling& t : telling) {
    const List& list = all[t.list];
    SCOPED_TRACE(std::string(list.name) + " " + t.zone);
    const Row* found = nullptr;
    for (const Row& row : list.rows)
      if (row.zone && std::string(row.zone) == t.zone) found = &row;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->geokey, t.geokey);
    EXPECT_EQ(found->numbers, t.numbers);
  }
}

// True when printing v with `digits` significant digits reads back as v.
bool has_significant_digits(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return std::strtod(text, nullptr) == v;
}
bool has_decimals(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return std::strtod(text, nullptr) == v;
}

// Each list keeps the digits it states: NAD27 lengths are US survey feet in
// metres to ten significant digits, angles ten significant digits (six decimals
// in the NAD83 LCC list), scale factors at most nine decimals.
TEST(StatePlaneLists, KeepTheDigitsOfTheirList) {
  for (const List& list : lists()) {
    SCOPED_TRACE(list.name);
    for (size_t i = 0; i + 1 < list.rows.size(); i++) {
      const Row& row = list.rows[i];
      SCOPED_TRACE(row.zone);
      for (int k = 0; k < 2; k++) {
        double length = row.numbers[k];
        EXPECT_TRUE(has_significant_digits(length, 10)) << length;
        if (list.nad27) {
          // Hundredths of a US survey foot (whole feet but in California's
          // zone VII), in metres to ten significant digits.
          double feet = std::round(length * 3937.0 / 1200.0 * 100) / 100;
          char text[64];
          std::snprintf(text, sizeof text, "%.10g", feet * 1200.0 / 3937.0);
          EXPECT_EQ(std::strtod(text, nullptr), length) << feet << " feet";
        }
      }
      size_t angles = list.lcc ? 6 : 4;
      for (size_t k = 2; k < angles; k++) {
        double angle = row.numbers[k];
        if (list.lcc && !list.nad27) {
          EXPECT_TRUE(has_decimals(angle, 6)) << angle;
        } else {
          EXPECT_TRUE(has_significant_digits(angle, 10)) << angle;
        }
        EXPECT_LE(std::fabs(angle), k == 3 ? 180.0 : 90.0);
      }
      if (list.lcc) {
        EXPECT_LE(row.numbers[4], row.numbers[5]) << "parallels south to north";
      } else {
        EXPECT_TRUE(has_decimals(row.numbers[4], 9)) << row.numbers[4];
        EXPECT_GT(row.numbers[4], 0.999);
        EXPECT_LE(row.numbers[4], 1.0);
      }
    }
  }
}

}  // namespace
