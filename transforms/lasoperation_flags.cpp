// Setting the point flags and the scanner channel, and moving the channel
// between its own two bits, the user data and the point source ID. A flag the
// old classification byte and the extended flags both hold is set in both, so
// the point reads the same whichever format it is written in.
#include "transforms/lasoperation_fields.hpp"

namespace {

// One of the flags kept in the old classification byte and again among the
// extended classification flags (bit 1 synthetic, 2 keypoint, 4 withheld).
template <U8 class_bit, U8 extended_bit>
struct BothFlags {
  using type = U8;
  // A nonzero value sets the flag in both places and zero clears it in both. After this call the
  // old byte and the extended flags never disagree on this flag.
  static void set(LASpoint* point, U8 value) {
    // The U8 casts are needed because ~class_bit is promoted to int. The AND still keeps every
    // other bit of class_byte.
    point->class_byte = value ? (U8)(point->class_byte | class_bit) : (U8)(point->class_byte & ~class_bit);
    // The extended flags are read, changed in one bit and written back, so the other extended
    // flags survive. For example, flags 5 (synthetic and withheld) with withheld cleared become 1.
    const U8 flags = point->get_extended_classification_flags();
    point->set_extended_classification_flags(value ? (U8)(flags | extended_bit) : (U8)(flags & ~extended_bit));
  }
};

// Each name sits in a constexpr array with static storage, so that array can be a template
// argument of LASruleSet below.
constexpr const char* WITHHELD_NAME[] = {"set_withheld_flag"};
constexpr const char* SYNTHETIC_NAME[] = {"set_synthetic_flag"};
constexpr const char* KEYPOINT_NAME[] = {"set_keypoint_flag"};
constexpr const char* OVERLAP_NAME[] = {"set_overlap_flag"};
constexpr const char* SCAN_DIRECTION_NAME[] = {"set_scan_direction_flag"};
constexpr const char* EDGE_NAME[] = {"set_edge_of_flight_line"};
constexpr const char* CHANNEL_NAME[] = {"set_scanner_channel"};

using SetWithheldFlag = LASruleSet<BothFlags<LASpoint::WITHHELD_FLAG_BIT, 4>, WITHHELD_NAME>;
using SetSyntheticFlag = LASruleSet<BothFlags<LASpoint::SYNTHETIC_FLAG_BIT, 1>, SYNTHETIC_NAME>;
using SetKeypointFlag = LASruleSet<BothFlags<LASpoint::KEYPOINT_FLAG_BIT, 2>, KEYPOINT_NAME>;
// Only the extended flags have an overlap bit.
using SetExtendedOverlapFlag =
    LASruleSet<LASfield<&LASpoint::get_extended_overlap_flag, &LASpoint::set_extended_overlap_flag>, OVERLAP_NAME>;
using SetScanDirectionFlag =
    LASruleSet<LASfield<&LASpoint::get_scan_direction_flag, &LASpoint::set_scan_direction_flag>, SCAN_DIRECTION_NAME>;
using SetEdgeOfFlightLine =
    LASruleSet<LASfield<&LASpoint::get_edge_of_flight_line, &LASpoint::set_edge_of_flight_line>, EDGE_NAME>;
using SetExtendedScannerChannel =
    LASruleSet<LASfield<&LASpoint::get_extended_scanner_channel, &LASpoint::set_extended_scanner_channel>,
               CHANNEL_NAME>;

struct CopyUserDataIntoScannerChannel {
  static constexpr const char* name = "copy_user_data_into_scanner_channel";
  // The mask names user data, which apply reads. The two copies below, which read only the
  // channel, carry mask 0.
  static constexpr U32 mask = LAS_SELECTIVE_USER_DATA;
  // Only the low two bits of the user data fit the channel. User data 14 (binary 1110) gives
  // channel 2.
  void apply(LASpoint* point) const { point->set_extended_scanner_channel(point->user_data & 0x03); }
};

struct CopyScannerChannelIntoUserData {
  static constexpr const char* name = "copy_scanner_channel_into_user_data";
  static constexpr U32 mask = 0;
  // The whole byte is overwritten, so the user data ends up 0 to 3 and any higher bits it had are
  // gone.
  void apply(LASpoint* point) const { point->user_data = point->get_extended_scanner_channel(); }
};

struct CopyScannerChannelIntoPointSource {
  static constexpr const char* name = "copy_scanner_channel_into_point_source";
  static constexpr U32 mask = 0;
  // The point source ID becomes just the channel, 0 to 3. Unlike the merge below, nothing of the
  // old ID is kept.
  void apply(LASpoint* point) const { point->point_source_ID = point->get_extended_scanner_channel(); }
};

// The ID moves up two bits to make room for the channel; its two top bits
// are lost, so only IDs below 16384 come back whole from a split.
struct MergeScannerChannelIntoPointSource {
  static constexpr const char* name = "merge_scanner_channel_into_point_source";
  // Merge and split both read the point source ID and carry its mask.
  static constexpr U32 mask = LAS_SELECTIVE_POINT_SOURCE;
  void apply(LASpoint* point) const {
    // ID 1000 with channel 3 gives (1000 << 2) | 3 = 4003. ID 16384 shifts to 65536, which the U16
    // cast turns into 0, leaving only the channel.
    point->point_source_ID = (U16)((point->point_source_ID << 2) | point->get_extended_scanner_channel());
  }
};

struct SplitScannerChannelFromPointSource {
  static constexpr const char* name = "split_scanner_channel_from_point_source";
  static constexpr U32 mask = LAS_SELECTIVE_POINT_SOURCE;
  void apply(LASpoint* point) const {
    // The channel must be taken before the shift below, which drops these two bits. ID 4003 gives
    // channel 3 and then ID 1000, undoing the merge example.
    point->set_extended_scanner_channel(point->point_source_ID & 0x03);
    point->point_source_ID = (U16)(point->point_source_ID >> 2);
  }
};

// The operations, under their names.
using LASoperationSetWithheldFlag = LASoperationOf<SetWithheldFlag>;
using LASoperationSetSyntheticFlag = LASoperationOf<SetSyntheticFlag>;
using LASoperationSetKeypointFlag = LASoperationOf<SetKeypointFlag>;
using LASoperationSetExtendedOverlapFlag = LASoperationOf<SetExtendedOverlapFlag>;
using LASoperationSetScanDirectionFlag = LASoperationOf<SetScanDirectionFlag>;
using LASoperationSetEdgeOfFlightLine = LASoperationOf<SetEdgeOfFlightLine>;
using LASoperationSetExtendedScannerChannel = LASoperationOf<SetExtendedScannerChannel>;
using LASoperationCopyUserDataIntoScannerChannel = LASoperationOf<CopyUserDataIntoScannerChannel>;
using LASoperationCopyScannerChannelIntoUserData = LASoperationOf<CopyScannerChannelIntoUserData>;
using LASoperationCopyScannerChannelIntoPointSource = LASoperationOf<CopyScannerChannelIntoPointSource>;
using LASoperationMergeScannerChannelIntoPointSource = LASoperationOf<MergeScannerChannelIntoPointSource>;
using LASoperationSplitScannerChannelFromPointSource = LASoperationOf<SplitScannerChannelFromPointSource>;

// A flag option: "need" in its missing-value message, "flag" in the other.
constexpr LASoption flag(const char* name) {
  return {name,
          "value",
          1,
          "%u",
          0,
          "'{option}' need 1 argument: value",
          "'{option}' needs 1 argument: value but '{arg}' is no valid flag"};
}
// This differs from flag only in the last message, which speaks of a value rather than a flag,
// since the channel goes up to 3.
constexpr LASoption channel(const char* name) {
  return {name,
          "value",
          1,
          "%u",
          0,
          "'{option}' need 1 argument: value",
          "'{option}' needs 1 argument: value but '{arg}' is no valid value"};
}

// Flags take only 0 or 1. A larger value is refused with the message, its %u filled with that
// value.
constexpr LASvalueLimit WITHHELD[] = {{0, 1, "cannot set withheld flag because value %u is larger than 1"}};
constexpr LASvalueLimit SYNTHETIC[] = {{0, 1, "cannot set synthetic flag because value %u is larger than 1"}};
constexpr LASvalueLimit KEYPOINT[] = {{0, 1, "cannot set keypoint flag because value %u is larger than 1"}};
constexpr LASvalueLimit OVERLAP[] = {{0, 1, "cannot set overlap flag because value %u is larger than 1"}};
constexpr LASvalueLimit SCAN_DIRECTION[] = {{0, 1, "cannot set scan direction flag because value %u is larger than 1"}};
constexpr LASvalueLimit EDGE[] = {{0, 1, "cannot set edge of flight line because value %u is larger than 1"}};
// The channel has two bits, so 3 is its top value, matching the 0x03 masks of the copy and split
// rules.
constexpr LASvalueLimit CHANNEL[] = {{0, 3, "cannot set scanner channel because value %u is larger than 3"}};

// Two pairs of names share an operation: -set_overlap_flag with -set_extended_overlap_flag, and
// -set_scanner_channel with -set_extended_scanner_channel. The five copy, merge and split options
// take no argument and go through las_add_operation without a limit table.
const LASoperationOption options[] = {
    {flag("-set_withheld_flag"), las_add_limited<LASoperationSetWithheldFlag, WITHHELD>},
    {flag("-set_synthetic_flag"), las_add_limited<LASoperationSetSyntheticFlag, SYNTHETIC>},
    {flag("-set_keypoint_flag"), las_add_limited<LASoperationSetKeypointFlag, KEYPOINT>},
    {flag("-set_overlap_flag"), las_add_limited<LASoperationSetExtendedOverlapFlag, OVERLAP>},
    {flag("-set_extended_overlap_flag"), las_add_limited<LASoperationSetExtendedOverlapFlag, OVERLAP>},
    {flag("-set_scan_direction_flag"), las_add_limited<LASoperationSetScanDirectionFlag, SCAN_DIRECTION>},
    {flag("-set_edge_of_flight_line"), las_add_limited<LASoperationSetEdgeOfFlightLine, EDGE>},
    {channel("-set_scanner_channel"), las_add_limited<LASoperationSetExtendedScannerChannel, CHANNEL>},
    {channel("-set_extended_scanner_channel"), las_add_limited<LASoperationSetExtendedScannerChannel, CHANNEL>},
    {{"-copy_user_data_into_scanner_channel", "", 0, ""},
     las_add_operation<LASoperationCopyUserDataIntoScannerChannel>},
    {{"-copy_scanner_channel_into_user_data", "", 0, ""},
     las_add_operation<LASoperationCopyScannerChannelIntoUserData>},
    {{"-copy_scanner_channel_into_point_source", "", 0, ""},
     las_add_operation<LASoperationCopyScannerChannelIntoPointSource>},
    {{"-merge_scanner_channel_into_point_source", "", 0, ""},
     las_add_operation<LASoperationMergeScannerChannelIntoPointSource>},
    {{"-split_scanner_channel_from_point_source", "", 0, ""},
     las_add_operation<LASoperationSplitScannerChannelFromPointSource>},
};

// There is one example line for each of the fourteen options. The alias of the scanner channel
// notes which option it matches.
const LASoperationUsage usage[] = {
    {7, 1, "-set_withheld_flag 0"},
    {7, 2, "-set_synthetic_flag 1"},
    {7, 3, "-set_keypoint_flag 0"},
    {7, 4, "-set_overlap_flag 1"},
    {8, 1, "-set_scanner_channel 2"},
    {8, 2, "-copy_user_data_into_scanner_channel"},
    {9, 6, "-copy_scanner_channel_into_user_data"},
    {10, 5, "-copy_scanner_channel_into_point_source"},
    {10, 7, "-merge_scanner_channel_into_point_source"},
    {10, 8, "-split_scanner_channel_from_point_source"},
    {7, 20, "-set_extended_overlap_flag 1"},
    {7, 21, "-set_scan_direction_flag 0"},
    {7, 22, "-set_edge_of_flight_line 1"},
    {8, 20, "-set_extended_scanner_channel 2 (as -set_scanner_channel)"},
};

}  // namespace

// Everything else in this file lies in the unnamed namespace, so the option and usage tables reach
// other code only through this function.
LASoperationFamily las_flag_operations() { return {options, usage}; }
