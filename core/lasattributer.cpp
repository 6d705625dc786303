// Extra-bytes descriptors and the attribute table: sizes by data type, range and
// no-data values in the data type's representation, and the table's arrays.
#include "core/lasattributer.hpp"

#include <cstdlib>

#include "core/laslayout.hpp"
#include "core/lasmessage.hpp"

namespace {
// Byte size of one value of each type, indexed by get_type(); get_size multiplies it by get_dim(),
// get_value_size returns it alone.
constexpr I32 base_sizes[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
}

LASattributeDescriptor::LASattributeDescriptor(U32 type, const char* name, const char* description) {
  // Only the types up to LAS_ATTRIBUTE_F64 are stored, shifted up by one so that data_type 0 stays
  // free; a larger type leaves data_type as the members were initialised.
  if (type <= LAS_ATTRIBUTE_F64) data_type = (U8)(type + 1);
  scale[0] = scale[1] = scale[2] = 1.0;
  strncpy_las(this->name, sizeof(this->name), name);
  if (description) strncpy_las(this->description, sizeof(this->description), description);
}

I32 LASattributeDescriptor::get_size() const {
  // With data_type 0, options holds the byte count itself rather than option bits.
  if (data_type == 0) return options;
  // Past 30 the size is 0, which add_attribute takes as a reason to refuse the descriptor.
  if (data_type > 30) return 0;
  return get_dim() * base_sizes[get_type()];
}

I32 LASattributeDescriptor::get_value_size() const {
  // An untyped attribute has a readable value only when it spans exactly 8 bytes (options 8 gives
  // 8); any other count gives 0.
  if (data_type == 0) return (options == 8) ? 8 : 0;
  if (data_type > 30) return 0;
  return base_sizes[get_type()];
}

// The range and no-data values of the first element, in the representation of
// the data type: an unsigned or signed integer, or a double.
bool LASattributeDescriptor::store_range_value(LASattributeValue& target, F64 value) const {
  // Only data types 1 to 10 have a representation here; the callers then set no option bit and
  // return false.
  if (data_type < 1 || data_type > 10) return false;
  switch (get_type()) {
    case LAS_ATTRIBUTE_U8:
    case LAS_ATTRIBUTE_U16:
    case LAS_ATTRIBUTE_U32:
    // Unsigned types add 0.5 before the conversion, so 2.6 is converted as 3.1, and any negative
    // value is stored as 0.
    case LAS_ATTRIBUTE_U64: target.u64 = (value >= 0) ? f64_to_u64(value + 0.5) : 0; break;
    case LAS_ATTRIBUTE_F32:
    case LAS_ATTRIBUTE_F64: target.f64 = value; break;
    // Every remaining type is signed and is rounded with las_round_i64.
    default: target.i64 = las_round_i64(value); break;
  }
  return true;
}

// Reads the union member that store_range_value filled for this descriptor's type, so both values
// must have been stored for the same type.
bool LASattributeDescriptor::range_value_below(const LASattributeValue& a, const LASattributeValue& b) const {
  switch (get_type()) {
    case LAS_ATTRIBUTE_U8:
    case LAS_ATTRIBUTE_U16:
    case LAS_ATTRIBUTE_U32:
    case LAS_ATTRIBUTE_U64: return a.u64 < b.u64;
    case LAS_ATTRIBUTE_F32:
    case LAS_ATTRIBUTE_F64: return a.f64 < b.f64;
    default: return a.i64 < b.i64;
  }
}

// Only element 0 is written; the no-data bit is set only when the value could be stored.
bool LASattributeDescriptor::set_no_data(F64 value) {
  if (!store_range_value(no_data[0], value)) return false;
  options |= LAS_ATTRIBUTE_OPTION_NO_DATA;
  return true;
}

bool LASattributeDescriptor::set_min(F64 value) {
  if (!store_range_value(min[0], value)) return false;
  options |= LAS_ATTRIBUTE_OPTION_MIN;
  return true;
}

bool LASattributeDescriptor::set_max(F64 value) {
  if (!store_range_value(max[0], value)) return false;
  options |= LAS_ATTRIBUTE_OPTION_MAX;
  return true;
}

// The first call takes the value because no minimum is flagged yet; later calls keep it only when
// smaller: 5, then 3, then 7 leaves 3.
bool LASattributeDescriptor::update_min(F64 value) {
  LASattributeValue v;
  if (!store_range_value(v, value)) return false;
  if (!has_min() || range_value_below(v, min[0])) min[0] = v;
  options |= LAS_ATTRIBUTE_OPTION_MIN;
  return true;
}

// Mirror of update_min: after 5, 9, 7 the maximum is 9.
bool LASattributeDescriptor::update_max(F64 value) {
  LASattributeValue v;
  if (!store_range_value(v, value)) return false;
  if (!has_max() || range_value_below(max[0], v)) max[0] = v;
  options |= LAS_ATTRIBUTE_OPTION_MAX;
  return true;
}

// Fresh arrays for `number` attributes; on failure nothing is kept.
namespace {
// The three arrays are held together so that a failed allocation or early return frees whatever
// was already allocated.
struct AttributeArrays {
  LASmallocated<LASattributeDescriptor[]> attributes;
  LASmallocated<I32[]> starts;
  LASmallocated<I32[]> sizes;

  bool allocate(U32 number) {
    // The descriptors are raw memory, filled later by memcpy, so they are copied byte for byte.
    attributes.reset((LASattributeDescriptor*)malloc_las(sizeof(LASattributeDescriptor) * (U64)number));
    starts.reset((I32*)malloc_las(sizeof(I32) * (U64)number));
    sizes.reset((I32*)malloc_las(sizeof(I32) * (U64)number));
    return attributes && starts && sizes;
  }
};
}  // namespace

// Starts are running sums of the sizes; a sum beyond the 32-bit range stays at
// its maximum (such an attribute lies outside every point and reads as absent).
static I32 next_start(I32 start, I32 size) {
  // Summed in 64 bits so the addition itself cannot overflow: I32_MAX - 2 plus 4 gives I32_MAX.
  I64 next = (I64)start + size;
  return (next > I32_MAX) ? I32_MAX : (I32)next;
}

// Returns the new attribute's index, or -1 when its size is not positive, the table is full or
// memory runs out; in those cases the table is unchanged.
I32 LASattributeTable::add_attribute(const LASattributeDescriptor& descriptor) {
  I32 size = descriptor.get_size();
  if (size <= 0 || number_of_attributes == I32_MAX) return -1;
  U32 n = (U32)number_of_attributes;
  AttributeArrays grown;
  if (!grown.allocate(n + 1)) return -1;
  if (n) {
    memcpy((void*)grown.attributes.get(), attributes, sizeof(LASattributeDescriptor) * n);
    memcpy(grown.starts.get(), attribute_starts, sizeof(I32) * n);
    memcpy(grown.sizes.get(), attribute_sizes, sizeof(I32) * n);
  }
  memcpy((void*)&grown.attributes[n], &descriptor, sizeof(LASattributeDescriptor));
  // The new start follows the last attribute: starts 0 and 4 with sizes 4 and 2 give 6.
  grown.starts[n] = n ? next_start(attribute_starts[n - 1], attribute_sizes[n - 1]) : 0;
  grown.sizes[n] = size;
  // Arrays that belong to another table are left to it.
  clean_attributes();
  attributes = grown.attributes.release();
  attribute_starts = grown.starts.release();
  attribute_sizes = grown.sizes.release();
  number_of_attributes = (I32)(n + 1);
  owns_arrays = true;
  return (I32)n;
}

// Replaces the table; since it is emptied first, a failure leaves it empty. Zero descriptors give
// an empty table and true, a null pointer with a count gives false.
bool LASattributeTable::init_attributes(U32 number, const LASattributeDescriptor* descriptors) {
  clean_attributes();
  if (number == 0 || descriptors == nullptr) return number == 0;
  if (number > (U32)I32_MAX) return false;
  AttributeArrays copy;
  if (!copy.allocate(number)) return false;
  memcpy((void*)copy.attributes.get(), descriptors, sizeof(LASattributeDescriptor) * (U64)number);
  I32 start = 0;
  for (U32 i = 0; i < number; i++) {
    copy.starts[i] = start;
    // Sizes come from the descriptors themselves; unlike add_attribute, a descriptor of size 0
    // still gets a slot here.
    copy.sizes[i] = copy.attributes[i].get_size();
    start = next_start(start, copy.sizes[i]);
  }
  attributes = copy.attributes.release();
  attribute_starts = copy.starts.release();
  attribute_sizes = copy.sizes.release();
  number_of_attributes = (I32)number;
  owns_arrays = true;
  return true;
}

// Leaves an empty table that owns nothing, ready for init_attributes or add_attribute.
void LASattributeTable::clean_attributes() {
  if (owns_arrays) {
    free(attributes);
    free(attribute_starts);
    free(attribute_sizes);
  }
  owns_arrays = false;
  number_of_attributes = 0;
  attributes = nullptr;
  attribute_starts = nullptr;
  attribute_sizes = nullptr;
}

// The match is exact and case-sensitive; the first attribute with the name wins.
I32 LASattributeTable::get_attribute_index(const char* name) const {
  if (name == nullptr) return -1;
  size_t length = strlen(name);
  for (I32 i = 0; i < number_of_attributes; i++) {
    // A name read from a file may fill all 32 bytes without a terminating zero.
    const char* candidate = attributes[i].name;
    if (strnlen(candidate, sizeof(attributes[i].name)) == length && memcmp(candidate, name, length) == 0)
      return i;
  }
  return -1;
}

I32 LASattributeTable::get_attribute_start(const char* name) const {
  I32 index = get_attribute_index(name);
  return (index < 0) ? -1 : attribute_starts[index];
}

I32 LASattributeTable::get_attribute_start(I32 index) const {
  return (index >= 0 && index < number_of_attributes) ? attribute_starts[index] : -1;
}

I32 LASattributeTable::get_attribute_size(I32 index) const {
  return (index >= 0 && index < number_of_attributes) ? attribute_sizes[index] : -1;
}

// Total bytes the attributes take in a point: the end of the last one, held at I32_MAX like each
// start.
I32 LASattributeTable::get_attributes_size() const {
  if (number_of_attributes <= 0) return 0;
  return next_start(attribute_starts[number_of_attributes - 1], attribute_sizes[number_of_attributes - 1]);
}

// ------------------------------------------------------------------ names

namespace {
// The fields of a point record by the items that hold them.
constexpr const char* POINT10_NAMES[] = {
    "X", "Y", "Z", "intensity", "return_number", "number_of_returns", "scan_direction_flag", "edge_of_flight_line",
    "classification", "synthetic", "key_point", "withheld", "scan_angle_rank", "user_data", "point_source_id"};
constexpr const char* POINT14_NAMES[] = {
    "X", "Y", "Z", "intensity", "return_number", "number_of_returns", "synthetic", "key_point", "withheld", "overlap",
    "scanner_channel", "scan_direction_flag", "edge_of_flight_line", "classification", "user_data", "scan_angle",
    "point_source_id", "gps_time"};
constexpr const char* GPS_TIME_NAMES[] = {"gps_time"};
constexpr const char* RGB_NAMES[] = {"red", "green", "blue"};
constexpr const char* NIR_NAMES[] = {"nir"};
constexpr const char* WAVE_PACKET_NAMES[] = {
    "wavepacket_index", "wavepacket_offset", "wavepacket_size", "return_point_wave_location", "x_t", "y_t", "z_t"};

// Folds ASCII letters only, so the names must have equal length and match letter by letter.
bool same_name_any_case(const std::string& a, const char* b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; };
  size_t k = 0;
  for (; k < a.size() && b[k]; k++) {
    if (lower(a[k]) != lower(b[k])) return false;
  }
  // Both strings must end together: "Red" matches "red", "red" does not match "reds".
  return k == a.size() && b[k] == '\0';
}

template <size_t N>
bool among(const std::string& name, const char* const (&names)[N]) {
  for (const char* n : names) {
    if (same_name_any_case(name, n)) return true;
  }
  return false;
}
}  // namespace

// Whether `name` clashes with a field of points of this format, ignoring case.
bool las_is_point_field_name(const std::string& name, U8 point_data_format) {
  using namespace laslayout;
  // A format beyond the table: every name a point may have.
  if (point_data_format >= POINT_FORMAT_COUNT) {
    return among(name, POINT10_NAMES) || among(name, POINT14_NAMES) || among(name, RGB_NAMES) ||
           among(name, NIR_NAMES) || among(name, WAVE_PACKET_NAMES);
  }
  const PointFormat& f = POINT_FORMATS[point_data_format];
  // The core fields follow the record's core size: the short core has its own field list, any
  // other size uses the longer one.
  if (f.core_size == POINT10_SIZE ? among(name, POINT10_NAMES) : among(name, POINT14_NAMES)) return true;
  if (f.gps_time >= 0 && among(name, GPS_TIME_NAMES)) return true;
  if (f.rgb >= 0 && among(name, RGB_NAMES)) return true;
  // The near-infrared field exists only when the colour part has the size that includes it.
  if (f.rgb_size == RGBNIR14_SIZE && among(name, NIR_NAMES)) return true;
  return f.wave_packet >= 0 && among(name, WAVE_PACKET_NAMES);
}

namespace {
// Truncates the wanted name to max_length, then tries suffixes _2, _3, ... until the name clashes
// neither with a point field (when a format is given) nor with a taken name.
std::string unique_name(const std::string& wanted, size_t max_length, const U8* point_data_format,
                        const std::vector<std::string>& taken, const char* whose) {
  auto clashes = [&](const std::string& name) {
    if (point_data_format && las_is_point_field_name(name, *point_data_format)) return true;
    for (const std::string& t : taken) {
      if (same_name_any_case(name, t.c_str())) return true;
    }
    return false;
  };
  const std::string given = wanted.substr(0, max_length);
  std::string name = given;
  for (int n = 2; clashes(name); n++) {
    const std::string suffix = "_" + std::to_string(n);
    // The base is cut to make room for the suffix: "intensity" with max_length 9 becomes
    // "intensi_2".
    name = given.substr(0, max_length > suffix.size() ? max_length - suffix.size() : 0) + suffix;
  }
  // Warns only when the name had to change; a merely truncated name that does not clash is
  // returned silently.
  if (whose && name != given) {
    LASMessage(WARNING, "%s is named '%s': attribute names are kept unique", whose, name.c_str());
  }
  return name;
}

}  // namespace

// Avoids the point field names of this format as well as the taken names.
std::string las_unique_attribute_name(const std::string& wanted, size_t max_length, U8 point_data_format,
                                      const std::vector<std::string>& taken, const char* whose) {
  return unique_name(wanted, max_length, &point_data_format, taken, whose);
}

// Checks only against the taken names.
std::string las_unique_attribute_name(const std::string& wanted, size_t max_length,
                                      const std::vector<std::string>& taken, const char* whose) {
  return unique_name(wanted, max_length, nullptr, taken, whose);
}
