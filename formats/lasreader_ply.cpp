// Reading the vertices of PLY files (see the header).
#include "formats/lasreader_ply.hpp"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/lasattributer.hpp"
#include "core/lasmessage.hpp"

static constexpr LASforeignTraits PLY_TRAITS = {"LASreaderPLY", LASsignFlipWording::NO_LINE_BREAK,
                                                LASvariantStyle::AFTER_OPEN};

namespace {

// Type letters of binary values: u8, i8, i16, u16, i32, u32, f32, f64.
U32 size_of_type(const char type) {
  switch (type) {
    case 'C':
    case 'c':
      return 1;
    case 's':
    case 'S':
      return 2;
    case 'd':
      return 8;
    default:
      return 4;
  }
}

// The LAS base type (0-based) of an attribute stored by a type letter.
U8 attribute_type_of(const char type) {
  switch (type) {
    case 'C':
      return LAS_ATTRIBUTE_U8;
    case 'c':
      return LAS_ATTRIBUTE_I8;
    case 's':
      return LAS_ATTRIBUTE_I16;
    case 'S':
      return LAS_ATTRIBUTE_U16;
    case 'i':
      return LAS_ATTRIBUTE_I32;
    case 'I':
      return LAS_ATTRIBUTE_U32;
    case 'f':
      return LAS_ATTRIBUTE_F32;
    default:
      return LAS_ATTRIBUTE_F64;
  }
}

template <typename T, bool SWAP>
T load(const U8* bytes) {
  if constexpr (sizeof(T) == 1) {
    return (T)*bytes;
  } else {
    using Bits = std::conditional_t<sizeof(T) == 2, U16, std::conditional_t<sizeof(T) == 4, U32, U64>>;
    Bits bits;
    memcpy(&bits, bytes, sizeof(bits));
    if constexpr (SWAP) {
      if constexpr (sizeof(T) == 2) bits = __builtin_bswap16(bits);
      if constexpr (sizeof(T) == 4) bits = __builtin_bswap32(bits);
      if constexpr (sizeof(T) == 8) bits = __builtin_bswap64(bits);
    }
    T value;
    memcpy(&value, &bits, sizeof(value));
    return value;
  }
}

template <bool SWAP>
F64 value_of(const char type, const U8* bytes) {
  switch (type) {
    case 'C':
      return load<U8, SWAP>(bytes);
    case 'c':
      return load<I8, SWAP>(bytes);
    case 's':
      return load<I16, SWAP>(bytes);
    case 'S':
      return load<U16, SWAP>(bytes);
    case 'i':
      return load<I32, SWAP>(bytes);
    case 'I':
      return load<U32, SWAP>(bytes);
    case 'f':
      return load<F32, SWAP>(bytes);
    default:
      return load<F64, SWAP>(bytes);
  }
}

// Whether a colour value fits the 16 bits of a channel (NaN does not).
bool fits_colour(const F64 value) { return value >= 0.0 && value <= 65535.0; }

// Whether a value read from text is one that a property of this type letter
// holds: any number for float and double, a number within the range of an
// integer type (NaN is none).
inline bool type_holds(const char type, const F64 value) {
  switch (type) {
    case 'C':
      return value >= 0.0 && value <= 255.0;
    case 'c':
      return value >= -128.0 && value <= 127.0;
    case 'S':
      return value >= 0.0 && value <= 65535.0;
    case 's':
      return value >= -32768.0 && value <= 32767.0;
    case 'I':
      return value >= 0.0 && value <= 4294967295.0;
    case 'i':
      return value >= -2147483648.0 && value <= 2147483647.0;
    default:
      return true;
  }
}

bool is_integer_type(const char type) { return type != 'f' && type != 'd'; }

I32 clamped_to_i32(const I64 value) {
  return value < (I64)I32_MIN ? I32_MIN : (value > (I64)I32_MAX ? I32_MAX : (I32)value);
}

// The text from `text` up to the first blank, tab or line break, at most
// `most` characters.
std::string first_word(const char* text, const size_t most) {
  size_t n = 0;
  while (n < most && text[n] != '\0' && text[n] != ' ' && text[n] != '\t' && text[n] != '\r' && text[n] != '\n') n++;
  return std::string(text, n);
}

bool starts_with(const char* text, const char* word) { return strncmp(text, word, strlen(word)) == 0; }

// The type letter of the type word at the start of `text` (0 for none), and
// where the text after it and one blank starts.
char type_of_word(const char* text, const char** after) {
  struct TypeWord {
    const char* word;  // with the blank that must follow, if any
    char type;
  };
  // Tried in this order; "uchar" and "uint8" are taken as prefixes. The
  // format's own names (char, short, ushort, ...) and the sized ones alike.
  static constexpr TypeWord TYPE_WORDS[] = {
      {"float ", 'f'},  {"float32 ", 'f'}, {"double ", 'd'}, {"float64 ", 'd'}, {"uchar", 'C'},  {"uint8", 'C'},
      {"int8 ", 'c'},   {"char ", 'c'},    {"int16 ", 's'},  {"short ", 's'},   {"int32 ", 'i'}, {"int ", 'i'},
      {"uint16 ", 'S'}, {"ushort ", 'S'},  {"uint32 ", 'I'}, {"uint ", 'I'},
  };
  for (const TypeWord& t : TYPE_WORDS) {
    if (!starts_with(text, t.word)) continue;
    const size_t length = strlen(t.word);
    *after = text + length;
    if (t.word[length - 1] != ' ' && **after != '\0') ++*after;
    return t.type;
  }
  return 0;
}

bool is_separator(const char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

// The end of the token at `text`, without a line break.
const char* token_end(const char* text) {
  while (*text != '\0' && !is_separator(*text) && *text != '\r' && *text != '\n') text++;
  return text;
}

// The number an ascii value of an integer-typed property writes, read as
// any number is (1e2 and 100.0 are 100, as for the intensity); false where
// the token at `l` does not begin with one. `whole_token` tells that the
// number is the whole token and written in decimals: "12abc" and "0x10" are
// not, however they begin.
bool integer_property_text(const char* l, F64& value, bool& whole_token) {
  char* end = nullptr;
  value = strtod(l, &end);
  if (end == l) return false;
  const char* digits = (*l == '+' || *l == '-') ? l + 1 : l;
  whole_token = end == token_end(l) && !(digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'));
  return true;
}

// The vertex properties that fill a field of the point (or a normal), by
// their standard names, matched whole and in any case: "zenith", "z_err" or
// "intensity_raw" are attributes of their own. `key` is the parse letter, or
// X, Y, Z for the normals; `types` the type letters taken, null for any.
// Colours of every integer type are the colour, 16-bit ones as they are.
struct StandardName {
  const char* name;
  char key;
  const char* types;
  const char* field;  // what it fills, as messages say it
};
constexpr const char* COLOUR_TYPES = "CcsSiI";
constexpr StandardName STANDARD_NAMES[] = {
    {"x", 'x', "fd", "x coordinate"},
    {"y", 'y', "fd", "y coordinate"},
    {"z", 'z', "fd", "z coordinate"},
    {"nx", 'X', "fd", "normal x coordinate"},
    {"ny", 'Y', "fd", "normal y coordinate"},
    {"nz", 'Z', "fd", "normal z coordinate"},
    {"red", 'R', COLOUR_TYPES, "red channel"},
    {"diffuse_red", 'R', COLOUR_TYPES, "red channel"},
    {"green", 'G', COLOUR_TYPES, "green channel"},
    {"diffuse_green", 'G', COLOUR_TYPES, "green channel"},
    {"blue", 'B', COLOUR_TYPES, "blue channel"},
    {"diffuse_blue", 'B', COLOUR_TYPES, "blue channel"},
    {"gray", 'i', "C", "intensity"},
    {"intensity", 'i', nullptr, "intensity"},
};

const StandardName* standard_name(const char* property, const char type) {
  for (const StandardName& s : STANDARD_NAMES) {
    if (strcasecmp(property, s.name) == 0 && (s.types == nullptr || strchr(s.types, type) != nullptr)) return &s;
  }
  return nullptr;
}

constexpr const char* CHANNEL_NAMES[3] = {"red", "green", "blue"};

// The colour channel (0 red, 1 green, 2 blue) a property's name gives it,
// whatever its type; -1 for none.
int colour_channel_of(const char* property) {
  for (const StandardName& s : STANDARD_NAMES) {
    if (strcasecmp(property, s.name) != 0) continue;
    return s.key == 'R' ? 0 : (s.key == 'G' ? 1 : (s.key == 'B' ? 2 : -1));
  }
  return -1;
}

bool is_float_attribute(const U8 type) { return type == LAS_ATTRIBUTE_F32 || type == LAS_ATTRIBUTE_F64; }

// An ERROR of the header, the support line, then the halt rule.
void header_error_halt() {
  las_support_contact();
  if (do_halt_on_error()) byebye();
}

// The values of the attribute types a colour channel may be kept as, in the
// order the narrowest is looked for.
struct ColourTypeRange {
  U8 type;
  F64 low, high;
};
constexpr F64 NO_BOUND = std::numeric_limits<F64>::infinity();
constexpr ColourTypeRange COLOUR_TYPE_RANGES[] = {
    {LAS_ATTRIBUTE_U8, 0.0, 255.0},         {LAS_ATTRIBUTE_I8, -128.0, 127.0},
    {LAS_ATTRIBUTE_U16, 0.0, 65535.0},      {LAS_ATTRIBUTE_I16, -32768.0, 32767.0},
    {LAS_ATTRIBUTE_U32, 0.0, 4294967295.0}, {LAS_ATTRIBUTE_I32, -2147483648.0, 2147483647.0},
    {LAS_ATTRIBUTE_F32, -NO_BOUND, NO_BOUND}, {LAS_ATTRIBUTE_F64, -NO_BOUND, NO_BOUND},
};

const ColourTypeRange& colour_type_range(const U8 type) {
  for (const ColourTypeRange& r : COLOUR_TYPE_RANGES) {
    if (r.type == type) return r;
  }
  return COLOUR_TYPE_RANGES[std::size(COLOUR_TYPE_RANGES) - 1];
}

// Whether every value of type `from` is one of type `to`, exactly: integers
// within its range; a 32-bit float holds the integers of 24 bits and
// itself; a 64-bit float holds every type here.
bool holds_exactly(const ColourTypeRange& to, const ColourTypeRange& from) {
  if (to.type == from.type || to.type == LAS_ATTRIBUTE_F64) return true;
  if (is_float_attribute(from.type)) return false;
  if (to.type == LAS_ATTRIBUTE_F32) return from.low >= -16777216.0 && from.high <= 16777216.0;
  return to.low <= from.low && to.high >= from.high;
}

// Whether a file's colours of an integer type fill the colour channels: an
// attribute then takes no channel's name.
bool has_channels(const LASplyColours& file) {
  return std::any_of(file.types.begin(), file.types.end(), [](const U8 type) {
    return type != LASplyColours::NO_CHANNEL && !is_float_attribute(type);
  });
}

// The layout of files read together: colours as attributes where any file
// needs them so, or where a channel is of a float type (an attribute) in one
// file and of an integer type (the channel) in another, or of a float type
// in a file with colour channels (its attribute renamed) and in one without;
// each channel of the narrowest type that holds the values of every file's
// property exactly, named as every file names it, else by its channel.
LASplyColours shared_colours_of(std::span<const LASplyColours> files) {
  LASplyColours shared;
  std::array<bool, 3> integer = {}, names_differ = {};
  // Per channel, whether a float colour is in a file without channels, with them.
  std::array<std::array<bool, 2>, 3> fraction = {};
  for (const LASplyColours& file : files) {
    shared.as_attributes = shared.as_attributes || file.as_attributes;
    const bool channels = has_channels(file);
    for (size_t c = 0; c < 3; c++) {
      if (file.types[c] == LASplyColours::NO_CHANNEL) continue;
      if (is_float_attribute(file.types[c])) {
        fraction[c][channels] = true;
      } else {
        integer[c] = true;
      }
      if (shared.types[c] == LASplyColours::NO_CHANNEL) {
        shared.types[c] = file.types[c];
        shared.names[c] = file.names[c];
        continue;
      }
      names_differ[c] = names_differ[c] || file.names[c] != shared.names[c];
      const ColourTypeRange& a = colour_type_range(shared.types[c]);
      const ColourTypeRange& b = colour_type_range(file.types[c]);
      for (const ColourTypeRange& r : COLOUR_TYPE_RANGES) {
        if (holds_exactly(r, a) && holds_exactly(r, b)) {
          shared.types[c] = r.type;
          break;
        }
      }
    }
  }
  for (size_t c = 0; c < 3; c++) {
    const bool floats = fraction[c][0] || fraction[c][1];
    shared.as_attributes = shared.as_attributes || (integer[c] && floats) || (fraction[c][0] && fraction[c][1]);
    if (names_differ[c]) shared.names[c] = CHANNEL_NAMES[c];
  }
  return shared;
}

}  // namespace

// Binary vertex records taken from the file a block at a time, so that a
// record costs no call into stdio.
class LASreaderPLY::RecordBlock {
 public:
  explicit RecordBlock(const U32 record_size)
      : size(record_size), capacity((size_t)record_size * (BLOCK_BYTES / record_size + 1)), bytes(new U8[capacity]) {}
  // The next whole record, or null at the end of the data.
  const U8* next(FILE* file) {
    if (filled - at < size && !refill(file)) return nullptr;
    const U8* record = bytes.get() + at;
    at += size;
    return record;
  }
  void clear() { at = filled = 0; }

 private:
  static constexpr size_t BLOCK_BYTES = 1 << 16;
  bool refill(FILE* file) {
    const size_t left = filled - at;
    memmove(bytes.get(), bytes.get() + at, left);
    filled = left + fread(bytes.get() + left, 1, capacity - left, file);
    at = 0;
    return filled >= size;
  }
  const size_t size;
  const size_t capacity;
  std::unique_ptr<U8[]> bytes;
  size_t filled = 0;
  size_t at = 0;
};

LASreaderPLY::LASreaderPLY(LASreadOpener* opener) : LASreaderForeign(opener, PLY_TRAITS) {}

LASreaderPLY::~LASreaderPLY() { free(line); }

void LASreaderPLY::close(const bool close_stream) {
  LASreaderForeign::close(close_stream);
  if (block) block->clear();
}

// ------------------------------------------------------------------ header

bool LASreaderPLY::read_line() {
  const ssize_t got = getline(&line, &line_capacity, file.get());
  if (got < 0) {
    line_length = 0;
    if (line) line[0] = '\0';
    return false;
  }
  line_length = (size_t)got;
  return true;
}

bool LASreaderPLY::add_attribute(const U8 data_type, const char* name, const char* description, const F64 scale,
                                 const F64 offset, const F64 pre_scale, const F64 pre_offset, const F64 no_data) {
  if (pending.size() >= (size_t)MAX_ATTRIBUTES) {
    LASMessage(ERROR, "more than %d vertex attributes not implemented", MAX_ATTRIBUTES);
    header_error_halt();
    return false;
  }
  pending.push_back({(U8)(data_type + 1), name, description, scale, offset, pre_scale, pre_offset, no_data});
  return true;
}

// One "property" line of the vertex element: a letter for what it is, a
// letter for how it is stored, and an attribute for what is not a coordinate,
// colour or intensity.
bool LASreaderPLY::parse_property() {
  const char* type_word = line_at(9);
  const char* name = nullptr;
  const char type = type_of_word(type_word, &name);
  if (type == 0) {
    LASMessage(ERROR, "unknown property type: %snot implemented", type_word);
    header_error_halt();
    return false;
  }
  if (properties >= MAX_PROPERTIES) {
    LASMessage(ERROR, "more than %d vertex properties not implemented", MAX_PROPERTIES);
    header_error_halt();
    return false;
  }
  const char attribute_letter = (char)('0' + pending.size());
  const std::string property = first_word(name, line_length);
  property_names.push_back(property);
  char letter = 0;
  const StandardName* standard = standard_name(property.c_str(), type);
  char key = standard ? standard->key : 0;
  const bool colour = key == 'R' || key == 'G' || key == 'B';
  const int channel = colour_channel_of(property.c_str());
  if (colour) integer_channels = (U8)(integer_channels | (1u << channel));
  if (!is_integer_type(type) && channel >= 0 && float_colours[(size_t)channel] < 0) {
    float_colours[(size_t)channel] = properties;
  }
  U8 attribute_type = attribute_type_of(type);
  std::string attribute = property;
  if (colour && colours_kept) {
    // The first property of a channel holds its colour: of the type and name
    // decided over the files read together, where they were.
    if ((channels_laid_out & (1u << channel)) == 0) {
      channels_laid_out = (U8)(channels_laid_out | (1u << channel));
      if (shared_colours && shared_colours->types[(size_t)channel] != LASplyColours::NO_CHANNEL) {
        attribute_type = shared_colours->types[(size_t)channel];
        if (!shared_colours->names[(size_t)channel].empty()) attribute = shared_colours->names[(size_t)channel];
      }
    }
    key = 0;
  }
  if (key != 0 && field_keys.find(key) != std::string::npos) {
    // A second property for one field: its values are kept as an attribute.
    doubled.push_back({properties, (int)field_keys.find(key), standard->field});
    key = 0;
  }
  field_keys.push_back(key);
  if (key == 'X' || key == 'Y' || key == 'Z') {
    const char axis[3] = {'n', (char)(key - 'X' + 'x'), '\0'};
    if (!add_attribute(LAS_ATTRIBUTE_I16, axis, standard->field, 0.00005, 0.0, 1.0, 0.0, 2e307)) return false;
    pending.back().property = properties;
    letter = attribute_letter;
  } else if (key != 0) {
    letter = key;
  }
  if (letter == 0) {
    // Attribute names and descriptions are kept to printable ASCII.
    std::string word = attribute.substr(0, LAS_ATTRIBUTE_NAME_MAX);
    bool renamed = false;
    for (char& c : word) {
      if (c > ' ' && c <= '~') continue;
      c = '_';
      renamed = true;
    }
    if (!add_attribute(attribute_type, word.c_str(), word.c_str(), 1.0, 0.0, 1.0, 0.0, 2e307)) return false;
    pending.back().property = properties;
    pending.back().renamed = renamed;
    letter = attribute_letter;
  }
  parse_string[properties] = letter;
  type_string[properties] = type;
  properties++;
  return true;
}

bool LASreaderPLY::parse_header() {
  memset(parse_string, 0, sizeof(parse_string));
  memset(type_string, 0, sizeof(type_string));
  properties = 0;
  pending.clear();
  property_names.clear();
  field_keys.clear();
  channels_laid_out = integer_channels = 0;
  float_colours = {-1, -1, -1};
  doubled.clear();
  binary = false;
  big_endian = false;
  declared_points = 0;
  vertex_element = false;
  before_vertex.clear();
  data_start = -1;
  if (!read_line() || !starts_with(line, "ply")) {
    laserror("'%s' is not a PLY file: it does not begin with 'ply'", input_name.c_str());
    return false;
  }
  bool skipping = false;
  while (read_line()) {
    if (starts_with(line, "end_header")) {
      lay_out_float_colours();
      if (vertex_element && !skip_elements_before_vertices()) return false;
      data_start = (I64)ftello(file.get());
      return true;
    }
    if (skipping) continue;
    if (starts_with(line, "format")) {
      const char* form = line_at(7);
      if (starts_with(form, "binary_little_endian")) {
        binary = true;
        big_endian = false;
      } else if (starts_with(form, "binary_big_endian")) {
        binary = true;
        big_endian = true;
      } else if (starts_with(form, "ascii")) {
        binary = false;
      } else {
        LASMessage(ERROR, "format: %s not implemented", form);
        header_error_halt();
        return false;
      }
    } else if (starts_with(line, "comment") || starts_with(line, "obj_info")) {
      // only logged
    } else if (starts_with(line, "element")) {
      // Only the first vertex element is read; the data of elements before
      // it are stepped over, those after it are not read.
      if (vertex_element) {
        LASMessage(VERBOSE, "not supported: %sskipping remaining header ...", line);
        skipping = true;
        continue;
      }
      const std::string element = first_word(line_at(8), line_length);
      // The count is read whole: "3e1" or "30abc" is no count.
      const char* text = line_at(8 + element.size() + 1);
      const char* const stop = line + line_length;
      char* end = nullptr;
      errno = 0;
      const long long count = strtoll(text, &end, 10);
      bool whole = end != text && errno == 0 && count >= 0;
      while (whole && end < stop && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) end++;
      if (!whole || end != stop) {
        if (element == "vertex") {
          LASMessage(ERROR, "element vertex: %s cannot parse number of points", text);
        } else {
          LASMessage(ERROR, "element %s: %s cannot parse number of entries", element.c_str(), text);
        }
        header_error_halt();
        return false;
      }
      if (element == "vertex") {
        declared_points = (I64)count;
        vertex_element = true;
      } else {
        before_vertex.push_back({element, (I64)count, {}});
      }
    } else if (starts_with(line, "property")) {
      if (!vertex_element && !before_vertex.empty()) {
        if (!parse_skipped_property(before_vertex.back())) return false;
      } else if (!parse_property()) {
        return false;
      }
    } else {
      LASMessage(ERROR, "unknown header item: %snot implemented", line);
      header_error_halt();
    }
    LASMessage(VERBOSE, "parsed: %s", line);
  }
  laserror("the header of '%s' ends before 'end_header'", input_name.c_str());
  return false;
}

// A "property" line of an element before the vertex element: only its size
// counts, or for a list the sizes of its count and of its items.
bool LASreaderPLY::parse_skipped_property(SkippedElement& element) {
  const char* text = line_at(9);
  const char* after = nullptr;
  SkippedProperty property = {0, 0};
  if (starts_with(text, "list ")) {
    property.count_type = type_of_word(line_at(14), &after);
    if (property.count_type != 0) property.type = type_of_word(after, &after);
  } else {
    property.type = type_of_word(text, &after);
  }
  if (property.type == 0) {
    LASMessage(ERROR, "unknown property type: %snot implemented", text);
    header_error_halt();
    return false;
  }
  element.properties.push_back(property);
  return true;
}

namespace {

constexpr U64 UNKNOWN_SIZE = ~(U64)0;

// Steps `n` bytes forward in `file`, of which `left` remain. Where that is
// unknown (a pipe) the bytes are read and dropped, up to the end of the data.
bool skip_forward(FILE* file, U64 n, U64& left) {
  if (left != UNKNOWN_SIZE) {
    if (n > left) return false;
    left -= n;
    return n == 0 || fseeko(file, (off_t)n, SEEK_CUR) == 0;
  }
  char sink[4096];
  while (n > 0) {
    const size_t want = n < sizeof(sink) ? (size_t)n : sizeof(sink);
    if (fread(sink, 1, want, file) != want) return false;
    n -= want;
  }
  return true;
}

}  // namespace

// The bytes after the current position of a regular file, else unknown.
U64 LASreaderPLY::bytes_left() const {
  struct stat info;
  const off_t at = ftello(file.get());
  if (at < 0 || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return UNKNOWN_SIZE;
  return info.st_size > at ? (U64)(info.st_size - at) : 0;
}

// A binary entry with lists, property by property: a list's count is read
// and its items stepped over. False at the end of the data.
bool LASreaderPLY::skip_entry(const SkippedElement& element, U64& left) {
  const bool swap = big_endian != (std::endian::native == std::endian::big);
  for (const SkippedProperty& p : element.properties) {
    U64 items = 1;
    if (p.count_type != 0) {
      U8 bytes[8];
      const U32 size = size_of_type(p.count_type);
      if (fread(bytes, 1, size, file.get()) != size) return false;
      if (left != UNKNOWN_SIZE) left = left > size ? left - size : 0;
      const F64 count = swap ? value_of<true>(p.count_type, bytes) : value_of<false>(p.count_type, bytes);
      // A count is a whole number of 32 bits at most: the product fits.
      if (!(count >= 0.0 && count <= 4294967295.0 && count == std::floor(count))) return false;
      items = (U64)count;
    }
    if (!skip_forward(file.get(), items * size_of_type(p.type), left)) return false;
  }
  return true;
}

// The data of the elements before the vertex element, stepped over by their
// declared sizes: an ascii entry is a line; a binary entry its properties'
// bytes, its lists walked count by count. Every count is held against the
// bytes the file has left before a loop starts: a hostile count can neither
// spin nor make the reader wait for bytes that are not there.
bool LASreaderPLY::skip_elements_before_vertices() {
  for (const SkippedElement& e : before_vertex) {
    U64 left = bytes_left();
    U64 least = 0;  // bytes of an entry besides its lists' items
    bool lists = false;
    for (const SkippedProperty& p : e.properties) {
      least += size_of_type(p.count_type != 0 ? p.count_type : p.type);
      lists = lists || p.count_type != 0;
    }
    if (!binary) least = 1;  // a line break at least
    bool whole = least == 0 || (U64)e.count <= left / least;
    if (whole && !binary) {
      for (I64 n = 0; whole && n < e.count; n++) whole = read_line();
    } else if (whole && !lists) {
      whole = skip_forward(file.get(), (U64)e.count * least, left);
    } else if (whole) {
      for (I64 n = 0; whole && n < e.count; n++) whole = skip_entry(e, left);
    }
    if (!whole) {
      laserror("element %s of '%s': the file does not hold its %lld declared entries", e.name.c_str(),
               input_name.c_str(), (long long)e.count);
      return false;
    }
  }
  return true;
}

// What the header parser cannot see property by property: a name given
// twice leaves open which value is which, and a vertex without a coordinate
// places nothing: both refused. Attribute names that coincide with a field
// of the point record, or with each other as this reader shortens them (to
// the 31 characters of a descriptor, "nx" for a normal) or keeps them to
// printable ASCII, are made unique, and every changed name is reported.
bool LASreaderPLY::check_vertex(const char* name, const bool quiet) {
  for (size_t k = 0; k < property_names.size(); k++) {
    for (size_t j = 0; j < k; j++) {
      if (property_names[j] == property_names[k]) {
        laserror("vertex property '%s' appears twice in '%s'", property_names[k].c_str(), name);
        return false;
      }
    }
  }
  for (const char axis : {'x', 'y', 'z'}) {
    if (strchr(parse_string, axis) == nullptr) {
      laserror("the vertices of '%s' have no %c coordinate", name, axis);
      return false;
    }
  }
  if (quiet) {
    std::vector<std::string> taken;
    for (PendingAttribute& a : pending) {
      a.name = las_unique_attribute_name(a.name, LAS_ATTRIBUTE_NAME_MAX, point_type, taken, nullptr);
      taken.push_back(a.name);
    }
    return true;
  }
  // A layout made again for colours kept as attributes has said these.
  const bool again = !names_said.empty();
  if (!again) {
    for (const Doubled& d : doubled) {
      LASMessage(WARNING, "vertex property '%s' of '%s' is a second %s after '%s': kept as an attribute",
                 property_names[d.property].c_str(), name, d.field, property_names[d.first].c_str());
    }
  }
  names_said.resize(property_names.size());
  std::vector<std::string> taken;
  for (PendingAttribute& a : pending) {
    const std::string whose = "vertex property '" + property_names[a.property] + "' of '" + name + "'";
    const std::string unique =
        las_unique_attribute_name(a.name, LAS_ATTRIBUTE_NAME_MAX, point_type, taken, nullptr);
    std::string& said = names_said[(size_t)a.property];
    if (!again || unique != said) {
      las_unique_attribute_name(a.name, LAS_ATTRIBUTE_NAME_MAX, point_type, taken, whose.c_str());
      if (unique == a.name && a.renamed) {
        LASMessage(WARNING, "%s is named '%s': attribute names are kept to printable ASCII", whose.c_str(),
                   a.name.c_str());
      }
      said = unique;
    }
    a.name = unique;
    taken.push_back(unique);
  }
  return true;
}

bool LASreaderPLY::choose_point_type(const U8 requested) {
  // Record lengths of the formats 0 to 8.
  static constexpr U16 RECORD_LENGTHS[9] = {20, 28, 26, 34, 0, 0, 30, 36, 38};
  U8 type = requested;
  if (requested == 0) {
    type = strpbrk(parse_string, "RGB") ? 2 : 0;
  } else if (requested > 8 || RECORD_LENGTHS[requested] == 0) {
    return false;
  }
  point_type = type;
  header.point_data_format = type;
  header.point_data_record_length = RECORD_LENGTHS[type];
  if (type >= 6) set_version(4);
  return true;
}

// The pending attributes become the header's descriptors; the record grows by
// their bytes.
bool LASreaderPLY::build_attributes() {
  for (size_t k = 0; k < pending.size(); k++) {
    const PendingAttribute& a = pending[k];
    LASattributeDescriptor descriptor((U32)(a.data_type - 1), a.name.c_str(), a.description.c_str());
    if (a.scale != 1.0) descriptor.set_scale(a.scale);
    if (a.offset != 0.0) descriptor.set_offset(a.offset);
    if (a.no_data != 2e307) descriptor.set_no_data(a.no_data);
    if (header.add_attribute(descriptor) < 0) return false;
    AttributeSlot& slot = slots[k];
    slot.start = (U32)header.attribute_starts[k];
    slot.type = descriptor.get_type();
    slot.has_scale = descriptor.has_scale();
    slot.has_offset = descriptor.has_offset();
    slot.value_scale = descriptor.scale[0];
    slot.value_offset = descriptor.offset[0];
  }
  if (pending.empty()) return true;
  header.update_extra_bytes_vlr();
  header.point_data_record_length = (U16)(header.point_data_record_length + header.get_attributes_size());
  return true;
}

void LASreaderPLY::build_fields() {
  fields.clear();
  U32 at = 0;
  for (int k = 0; k < properties; k++) {
    fields.push_back({at, type_string[k], parse_string[k]});
    at += size_of_type(type_string[k]);
  }
  record_size = at;
  block = std::make_unique<RecordBlock>(record_size);
}

// ------------------------------------------------------------------ values

void LASreaderPLY::set_intensity(const F64 value) {
  if (!(value >= 0.0 && value < 65535.5)) LASMessage(WARNING, "intensity %g is out of range of unsigned short", value);
  // Clamped, not wrapped: 70000 is as bright as an intensity gets.
  if (!(value > 0.0)) {
    point.intensity = 0;
  } else if (value >= 65535.5) {
    point.intensity = U16_MAX;
  } else {
    point.intensity = (U16)(I32)(value + 0.5);
  }
}

void LASreaderPLY::refuse_fraction(const int property, const std::string& value) {
  laserror(
      "vertex %lld of '%s' has '%s' in property '%s', the intensity, which holds whole numbers. fractions are "
      "not cut: scale the intensities to whole numbers with '-iscale_intensity' (65535 for values from 0 to 1)",
      (long long)vertices_read, input_name.c_str(), value.c_str(), property_names[(size_t)property].c_str());
  stop = Stop::REFUSED;
}

void LASreaderPLY::beyond_type(const int property, const std::string& value) {
  const char type = type_string[property];
  const int bits = 8 * (int)size_of_type(type);
  const bool sign = type == 'c' || type == 's' || type == 'i';
  laserror("vertex %lld of '%s' has %s in property '%s', whose type holds %d bits%s", (long long)vertices_read,
           input_name.c_str(), value.c_str(), property_names[(size_t)property].c_str(), bits,
           sign ? " with a sign" : "");
  stop = Stop::REFUSED;
}

void LASreaderPLY::not_whole(const int property, const std::string& value) {
  laserror("vertex %lld of '%s' has '%s' in property '%s', whose type holds whole numbers", (long long)vertices_read,
           input_name.c_str(), value.c_str(), property_names[(size_t)property].c_str());
  stop = Stop::REFUSED;
}

void LASreaderPLY::colour_beyond(const int property, const std::string& value) {
  if (deciding_layout) {
    // The first one is said.
    if (stop == Stop::NONE) beyond = {vertices_read, property, value};
    stop = Stop::COLOUR;
    return;
  }
  laserror(
      "vertex %lld of '%s' has %s in property '%s', beyond the 16 bits of a colour channel. its colour "
      "properties are kept as attributes only where the vertices can be read before the points",
      (long long)vertices_read, input_name.c_str(), value.c_str(), property_names[(size_t)property].c_str());
  stop = Stop::REFUSED;
}

void LASreaderPLY::binary_colour_beyond(const BinaryField& field, const F64 value) {
  // Integers of 32 bits at most: shown whole.
  colour_beyond((int)(&field - fields.data()), std::to_string((long long)value));
}

void LASreaderPLY::set_attribute(const int index, F64 value) {
  const PendingAttribute& a = pending[(size_t)index];
  if (a.pre_scale != 1.0) value *= a.pre_scale;
  if (a.pre_offset != 0.0) value -= a.pre_offset;
  const AttributeSlot& slot = slots[index];
  U8* bytes = point.extra_bytes + slot.start;
  if (slot.type == LAS_ATTRIBUTE_F32) {
    const F32 f = (F32)value;
    memcpy(bytes, &f, sizeof(f));
    stored[index] = f;
    return;
  }
  if (slot.type == LAS_ATTRIBUTE_F64) {
    memcpy(bytes, &value, sizeof(value));
    stored[index] = value;
    return;
  }
  if (slot.has_offset) value -= slot.value_offset;
  if (slot.has_scale) value /= slot.value_scale;
  if (slot.type == LAS_ATTRIBUTE_U32) {
    const U32 u = !(value > 0.0) ? 0 : (value >= 4294967294.5 ? U32_MAX : (U32)(value + 0.5));
    memcpy(bytes, &u, sizeof(u));
    stored[index] = u;
    return;
  }
  const I64 rounded = las_round_i64(value);
  if (slot.type == LAS_ATTRIBUTE_I32) {
    const I32 i = clamped_to_i32(rounded);
    memcpy(bytes, &i, sizeof(i));
    stored[index] = i;
    return;
  }
  struct Range {
    const char* name;
    I32 low, high;
  };
  static constexpr Range RANGES[4] = {{"U8", 0, 255}, {"I8", -128, 127}, {"U16", 0, 65535}, {"I16", -32768, 32767}};
  const Range& range = RANGES[slot.type];
  I32 v = clamped_to_i32(rounded);
  if (v < range.low || v > range.high) {
    LASMessage(WARNING, "attribute %d of type %s is %d. clamped to [%d %d] range.", index, range.name, v, range.low,
               range.high);
    v = v < range.low ? range.low : range.high;
  }
  if (slot.type == LAS_ATTRIBUTE_U8 || slot.type == LAS_ATTRIBUTE_I8) {
    bytes[0] = (U8)v;
  } else {
    const U16 u = (U16)v;
    memcpy(bytes, &u, sizeof(u));
  }
  stored[index] = v;
}

// An ascii value of an integer-typed property that is no whole number of
// its type ("2.9", "12abc", "0x10", "300" in a uchar): an ERROR naming it,
// and the vertices end; true where it is one (`value`). A fraction in the
// intensity has its own words: a scale makes it whole.
bool LASreaderPLY::whole_value(const int k, const char* l, const F64 value, const bool whole_token) {
  const std::string text(l, (size_t)(token_end(l) - l));
  if (!whole_token) {
    not_whole(k, text);
  } else if (!type_holds(type_string[k], value)) {
    beyond_type(k, text);
  } else if (value != std::floor(value) && parse_string[k] != 'i') {
    not_whole(k, text);
  } else {
    return true;
  }
  return false;
}

// One ascii line by the parse string; false when a property has no number.
// A value of an integer type is the whole number its token writes, or the
// vertices end with an ERROR (whole_value).
bool LASreaderPLY::parse(const char* text) {
  const char* l = text;
  for (int k = 0; k < properties; k++) {
    while (is_separator(*l)) l++;
    if (*l == '\0') return false;
    const char letter = parse_string[k];
    const bool integer = is_integer_type(type_string[k]);
    F64 v = 0.0;
    if (integer) {
      bool whole_token = false;
      if (!integer_property_text(l, v, whole_token)) return false;
      if (!whole_value(k, l, v, whole_token)) return false;
    }
    switch (letter) {
      case 'x':
      case 'y':
      case 'z': {
        if (!integer) {
          char* end = nullptr;
          v = strtod(l, &end);
          if (end == l) return false;
        }
        point.coordinates[letter - 'x'] = v;
        break;
      }
      // Only integer types are colours.
      case 'R':
      case 'G':
      case 'B': {
        if (v < 0 || v > U16_MAX) {
          colour_beyond(k, std::string(l, (size_t)(token_end(l) - l)));
          return false;
        }
        point.rgb[letter == 'R' ? 0 : (letter == 'G' ? 1 : 2)] = (U16)v;
        break;
      }
      case 'i': {
        // Within any integer type a 32-bit float is the number as written.
        // A fraction is judged on the value of the property's type: one
        // that a float cannot hold (1e-46 in an int, 1e-300 in a double)
        // is a fraction still, not the 0 it would round to.
        F32 f = (F32)v;
        F64 value = v;
        if (!integer) {
          char* end = nullptr;
          f = strtof(l, &end);
          if (end == l) return false;
          value = type_string[k] == 'd' ? strtod(l, nullptr) : (F64)f;
        }
        if (las_intensity_fraction_refused(value, scale_intensity)) {
          refuse_fraction(k, std::string(l, (size_t)(token_end(l) - l)));
          return false;
        }
        if (translate_intensity != 0.0f) f += translate_intensity;
        if (scale_intensity != 1.0f) f *= scale_intensity;
        set_intensity(f);
        break;
      }
      default: {
        if (!integer) {
          char* end = nullptr;
          v = strtod(l, &end);
          if (end == l) return false;
        }
        set_attribute(letter - '0', v);
        break;
      }
    }
    while (*l != '\0' && !is_separator(*l)) l++;
  }
  return true;
}

// Out of the loop over the properties: it runs once per file at most.
void LASreaderPLY::refuse_binary_fraction(const BinaryField& field, const F64 value) {
  char text[32];
  char* end = field.type == 'f' ? std::to_chars(text, text + sizeof(text), (F32)value).ptr
                                : std::to_chars(text, text + sizeof(text), value).ptr;
  refuse_fraction((int)(&field - fields.data()), std::string(text, end));
}

template <bool SWAP>
void LASreaderPLY::read_binary_point(const U8* record) {
  for (const BinaryField& f : fields) {
    const F64 v = value_of<SWAP>(f.type, record + f.at);
    switch (f.target) {
      case 'x':
        point.coordinates[0] = v;
        break;
      case 'y':
        point.coordinates[1] = v;
        break;
      case 'z':
        point.coordinates[2] = v;
        break;
      // Only integer types are colours: a value that fits is whole.
      case 'R':
        if (fits_colour(v)) point.rgb[0] = (U16)(I32)v;
        else binary_colour_beyond(f, v);
        break;
      case 'G':
        if (fits_colour(v)) point.rgb[1] = (U16)(I32)v;
        else binary_colour_beyond(f, v);
        break;
      case 'B':
        if (fits_colour(v)) point.rgb[2] = (U16)(I32)v;
        else binary_colour_beyond(f, v);
        break;
      case 'i': {
        if (las_intensity_fraction_refused(v, scale_intensity)) {
          refuse_binary_fraction(f, v);
          break;
        }
        F64 i = v;
        if (translate_intensity != 0.0f) i += translate_intensity;
        if (scale_intensity != 1.0f) i *= scale_intensity;
        set_intensity(i);
        break;
      }
      default:
        set_attribute(f.target - '0', v);
        break;
    }
  }
}

// Inline: read_vertex, its one caller, runs once per vertex.
inline bool LASreaderPLY::read_vertex_values() {
  if (binary) {
    const U8* record = block->next(file.get());
    if (record == nullptr) return false;
    if (big_endian == (std::endian::native == std::endian::big)) {
      read_binary_point<false>(record);
    } else {
      read_binary_point<true>(record);
    }
    return stop == Stop::NONE;
  }
  while (read_line()) {
    if (parse(line)) return true;
    if (stop != Stop::NONE) return false;
    // Shown without its line break.
    if (line_length > 0 && line[line_length - 1] == '\n') line[--line_length] = '\0';
    if (line_length > 0 && line[line_length - 1] == '\r') line[--line_length] = '\0';
    LASMessage(WARNING, "cannot parse '%s' with '%s'. skipping ...", line, parse_string);
  }
  return false;
}

bool LASreaderPLY::read_vertex() {
  while (vertices_read < declared_points && read_vertex_values()) {
    vertices_read++;
    if (finite_coordinates(point.coordinates)) return true;
    if (not_finite++ == 0) first_not_finite = vertices_read - 1;
  }
  return false;
}

// ------------------------------------------------------------------ header ranges

void LASreaderPLY::start_header_ranges() {
  header.min_x = header.max_x = point.coordinates[0];
  header.min_y = header.max_y = point.coordinates[1];
  header.min_z = header.max_z = point.coordinates[2];
  for (size_t k = 0; k < pending.size(); k++) {
    header.attributes[k].set_min(stored[k]);
    header.attributes[k].set_max(stored[k]);
  }
}

void LASreaderPLY::widen_header_ranges(const bool widen_box) {
  if (widen_box) {
    F64* bounds[3][2] = {
        {&header.min_x, &header.max_x}, {&header.min_y, &header.max_y}, {&header.min_z, &header.max_z}};
    for (int a = 0; a < 3; a++) {
      const F64 c = point.coordinates[a];
      if (c < *bounds[a][0]) {
        *bounds[a][0] = c;
      } else if (c > *bounds[a][1]) {
        *bounds[a][1] = c;
      }
    }
  }
  for (size_t k = 0; k < pending.size(); k++) {
    header.attributes[k].update_min(stored[k]);
    header.attributes[k].update_max(stored[k]);
  }
}

// Every vertex is a single first return.
void LASreaderPLY::count_return() {
  if (point_type >= 6) {
    header.extended_number_of_points_by_return[0]++;
  } else {
    header.number_of_points_by_return[0]++;
  }
}

void LASreaderPLY::populate_scale_and_offset() {
  const F64 scale = (header.min_x > 100000 || header.min_y > 100000) ? 0.01 : 0.001;
  LASreaderForeign::populate_scale_and_offset({scale, scale, scale});
}

// ------------------------------------------------------------------ opening

// The first vertex waits in the point. An ascii file without a line that
// parses, or binary data without a whole record, closes the file; a colour
// beyond 16 bits leaves it open for a new layout.
bool LASreaderPLY::read_first_vertex() {
  if (read_vertex()) return true;
  if (stop == Stop::COLOUR) return false;
  if (stop == Stop::REFUSED) {
    file.reset();
    return false;
  }
  if (not_finite > 0 && vertices_read == declared_points) {
    // Every vertex was left out: said, and no points to read.
    report_not_finite();
    file.reset();
    return false;
  }
  if (binary) {
    LASMessage(WARNING, "end-of-file after 0 of %lld points", (long long)points_expected);
    file.reset();
    return false;
  }
  file.reset();
  laserror("could not parse any lines with '%s'", parse_string);
  return false;
}

// The header once more, to reach the vertex data of a file opened again: it
// must describe the vertices as before.
static bool same_description(const char* a, const char* b) { return strcmp(a, b) == 0; }

bool LASreaderPLY::open_again(const char* file_name) {
  FILE* again = fopen_compressed(file_name, "rb", nullptr);
  if (again == nullptr) {
    laserror("could not open '%s' for second pass", file_name);
    return false;
  }
  if (setvbuf(again, nullptr, _IOFBF, BUFFER_SIZE) != 0) {
    LASMessage(WARNING, "setvbuf() failed with buffer size %d", (int)BUFFER_SIZE);
  }
  file.reset(again);
  return true;
}

// A colour beyond 16 bits leaves the file open and `stop` at COLOUR.
bool LASreaderPLY::populate_pass(const char* file_name) {
  // A layout decided over the files read together stays.
  deciding_layout = !shared_colours;
  const bool first = read_first_vertex();
  I64 found = 0;
  if (first) {
    start_header_ranges();
    count_return();
    for (found = 1; found < points_expected && read_vertex(); found++) {
      widen_header_ranges(true);
      count_return();
    }
  }
  deciding_layout = false;
  if (!first || stop != Stop::NONE) {
    if (stop == Stop::REFUSED) file.reset();
    return false;
  }
  // Vertices left out, and vertices the data end before, are no points of
  // the file: said now, so that every way of reading it counts the same
  // points before the first is delivered.
  const bool ended_early = vertices_read < declared_points;
  if (not_finite > 0 || ended_early) {
    points_expected = found;
    header.extended_number_of_point_records = (U64)found;
    header.number_of_point_records = (U32)found;
  }
  report_not_finite();
  if (ended_early && first_report_for(reported_ends, input_name)) {
    LASMessage(WARNING, "end-of-file after %lld of %lld points", (long long)found,
               (long long)(declared_points - not_finite));
  }
  if (point_type >= 6 || points_expected > (I64)U32_MAX) {
    header.number_of_point_records = 0;
    for (U32& count : header.number_of_points_by_return) count = 0;
  }
  file.reset();
  populate_scale_and_offset();
  if (!bounds_fit_scaling(file_name)) return false;
  populate_bounding_box();
  populated = true;

  if (!open_again(file_name)) return false;
  start_vertices();
  const std::string letters = parse_string, types = type_string;
  const I64 declared = declared_points;
  if (!parse_header() || !same_description(letters.c_str(), parse_string) ||
      !same_description(types.c_str(), type_string) || declared != declared_points) {
    file.reset();
    return false;
  }
  return true;
}

bool LASreaderPLY::colours_may_exceed() const {
  for (int k = 0; k < properties; k++) {
    const char key = field_keys[(size_t)k];
    if ((key == 'R' || key == 'G' || key == 'B') && type_string[k] != 'C' && type_string[k] != 'S') return true;
  }
  return false;
}

bool LASreaderPLY::scan_colours() {
  deciding_layout = true;
  while (read_vertex()) {
  }
  deciding_layout = false;
  return stop == Stop::NONE && restart_data();
}

bool LASreaderPLY::keep_colours(const char* file_name) {
  int colours = 0;
  for (const char key : field_keys) colours += key == 'R' || key == 'G' || key == 'B';
  const std::string said = beyond_text();
  if (pending.size() + (size_t)colours > (size_t)MAX_ATTRIBUTES) {
    laserror(
        "%s, beyond the 16 bits of a colour channel, and its %d colour properties cannot be kept as attributes "
        "beside %d others: more than %d vertex attributes not implemented",
        said.c_str(), colours, (int)pending.size(), MAX_ATTRIBUTES);
    file.reset();
    return false;
  }
  say_colours_kept(input_name, said);
  colours_kept = true;
  // The header is parsed again from its start.
  if (file && header_start >= 0 && fseeko(file.get(), (off_t)header_start, SEEK_SET) == 0) {
    clearerr(file.get());
    return true;
  }
  if (file_name != nullptr && open_again(file_name)) return true;
  file.reset();
  return false;
}

std::string LASreaderPLY::beyond_text() const {
  return "vertex " + std::to_string(beyond.vertex) + " of '" + input_name + "' has " + beyond.value +
         " in property '" + property_names[(size_t)beyond.property] + "'";
}

void LASreaderPLY::say_colours_kept(const std::string& file_name, const std::string& said) {
  if (!first_report_for(reported_colours, file_name)) return;
  LASMessage(WARNING,
             "%s, beyond the 16 bits of a colour channel: the colour properties are kept as attributes with their "
             "values",
             said.c_str());
}

LASplyColours LASreaderPLY::colour_properties() const {
  LASplyColours colours;
  for (int k = 0; k < properties; k++) {
    const char key = field_keys[(size_t)k];
    const int channel = key == 'R' ? 0 : (key == 'G' ? 1 : (key == 'B' ? 2 : -1));
    if (channel >= 0 && colours.types[(size_t)channel] == LASplyColours::NO_CHANNEL) {
      colours.types[(size_t)channel] = attribute_type_of(type_string[k]);
      colours.names[(size_t)channel] = property_names[(size_t)k];
    }
  }
  for (size_t c = 0; c < 3; c++) {
    const int k = float_colours[c];
    if (k < 0 || colours.types[c] != LASplyColours::NO_CHANNEL) continue;
    colours.types[c] = attribute_type_of(type_string[k]);
    colours.names[c] = property_names[(size_t)k];
  }
  return colours;
}

void LASreaderPLY::lay_out_float_colours() {
  if (!shared_colours) return;
  for (size_t c = 0; c < 3; c++) {
    const int k = float_colours[c];
    const U8 type = shared_colours->types[c];
    if (k < 0 || (integer_channels & (1u << c)) != 0 || type == LASplyColours::NO_CHANNEL) continue;
    for (PendingAttribute& a : pending) {
      if (a.property != k) continue;
      a.data_type = (U8)(type + 1);
      if (!shared_colours->names[c].empty()) a.name = a.description = shared_colours->names[c];
    }
  }
}

bool LASreaderPLY::survey_colours(const char* file_name, LASplyColours& colours) {
  File opened = open_input(file_name, PLY_FILE);
  if (!opened) return false;
  file = std::move(opened);
  input_name = file_name;
  header_start = (I64)ftello(file.get());
  colours_kept = false;
  shared_colours.reset();
  bool surveyed = lay_out(0, true);
  colours = colour_properties();
  if (surveyed && declared_points > 0 && colours_may_exceed() && data_start >= 0) {
    deciding_layout = true;
    while (read_vertex()) {
    }
    deciding_layout = false;
    colours.as_attributes = stop == Stop::COLOUR;
    surveyed = stop != Stop::REFUSED;
  }
  file.reset();
  return surveyed;
}

bool LASreaderPLY::decide_colours(std::span<const std::string> names, std::optional<LASplyColours>& decided) {
  decided.reset();
  struct Surveyed {
    int attributes;      // those of the other properties
    int channels;        // colour properties of an integer type, which become attributes
    std::string beyond;  // the value that needs attributes, said
    std::string floats;  // the float colour that meets integer ones of another file, said
  };
  std::vector<LASplyColours> layouts(names.size());
  std::vector<Surveyed> files;
  for (size_t i = 0; i < names.size(); i++) {
    if (!survey_colours(names[i].c_str(), layouts[i])) return true;
    files.push_back({(int)pending.size(), std::popcount(integer_channels),
                     layouts[i].as_attributes ? beyond_text() : std::string(), std::string()});
  }
  const LASplyColours shared = shared_colours_of(layouts);
  if (!shared.as_attributes) {
    decided = shared;
    return true;
  }
  for (size_t i = 0; i < files.size(); i++) {
    for (size_t c = 0; c < 3 && files[i].floats.empty(); c++) {
      const U8 type = layouts[i].types[c];
      const bool channels = has_channels(layouts[i]);
      const bool met = is_float_attribute(type) &&
                       std::any_of(layouts.begin(), layouts.end(), [c, channels](const LASplyColours& other) {
                         const U8 t = other.types[c];
                         return t != LASplyColours::NO_CHANNEL &&
                                (!is_float_attribute(t) || has_channels(other) != channels);
                       });
      if (!met) continue;
      files[i].floats = "vertex property '" + layouts[i].names[c] + "' of '" + names[i] + "' is of type " +
                        (type == LAS_ATTRIBUTE_F32 ? "float" : "double") + ", which no colour channel holds";
    }
  }
  const auto beyond = std::find_if(files.begin(), files.end(), [](const Surveyed& f) { return !f.beyond.empty(); });
  const auto floats = std::find_if(files.begin(), files.end(), [](const Surveyed& f) { return !f.floats.empty(); });
  for (size_t i = 0; i < files.size(); i++) {
    const Surveyed& f = files[i];
    if (f.attributes + f.channels <= MAX_ATTRIBUTES) continue;
    if (beyond == files.end()) {
      // Colours of a float type alone ask for attributes: kept apart, as
      // each file has them alone, every value is kept still.
      if (floats == files.begin() + (ptrdiff_t)i) {
        LASMessage(WARNING,
                   "%s, and its %d colour properties cannot be kept as attributes beside %d others: colours of a "
                   "float type are attributes, the others the colour channels",
                   f.floats.c_str(), f.channels, f.attributes);
      } else {
        LASMessage(WARNING,
                   "%s, and the %d colour properties of '%s' read with it cannot be kept as attributes beside %d "
                   "others: colours of a float type are attributes, the others the colour channels",
                   floats->floats.c_str(), f.channels, names[i].c_str(), f.attributes);
      }
      for (LASplyColours& layout : layouts) {
        for (U8& type : layout.types) {
          if (!is_float_attribute(type)) type = LASplyColours::NO_CHANNEL;
        }
      }
      decided = shared_colours_of(layouts);
      return true;
    }
    if (!f.beyond.empty()) {
      laserror(
          "%s, beyond the 16 bits of a colour channel, and its %d colour properties cannot be kept as "
          "attributes beside %d others: more than %d vertex attributes not implemented",
          f.beyond.c_str(), f.channels, f.attributes, MAX_ATTRIBUTES);
    } else {
      laserror(
          "%s, beyond the 16 bits of a colour channel, and the %d colour properties of '%s' read with it "
          "cannot be kept as attributes beside %d others: more than %d vertex attributes not implemented",
          beyond->beyond.c_str(), f.channels, names[i].c_str(), f.attributes, MAX_ATTRIBUTES);
    }
    return false;
  }
  for (size_t i = 0; i < files.size(); i++) {
    if (!files[i].beyond.empty()) {
      say_colours_kept(names[i], files[i].beyond);
    } else if (!files[i].floats.empty() && first_report_for(reported_colours, names[i])) {
      LASMessage(WARNING, "%s: the colour properties of every file read with it are kept as attributes",
                 files[i].floats.c_str());
    }
  }
  decided = shared;
  return true;
}

void LASreaderPLY::set_colours(const LASplyColours* colours) {
  if (colours) {
    shared_colours = *colours;
  } else {
    shared_colours.reset();
  }
}

bool LASreaderPLY::open(const char* file_name, const U8 point_type, const bool populate_header) {
  File opened = open_input(file_name, PLY_FILE);
  if (!opened) return false;
  return open(opened.release(), file_name, point_type, populate_header);
}

bool LASreaderPLY::lay_out(const U8 requested_type, const bool quiet) {
  populated = false;
  block.reset();
  start_vertices();
  fields.clear();
  start_synthetic_header();
  const bool parsed = parse_header();
  if (parsed && !vertex_element) laserror("'%s' has no vertex element", input_name.c_str());
  if (!parsed || !vertex_element || !choose_point_type(requested_type) ||
      !check_vertex(input_name.c_str(), quiet)) {
    return false;
  }
  points_expected = declared_points;
  header.extended_number_of_point_records = (U64)declared_points;
  // LAS 1.4 formats count in the extended fields only.
  header.number_of_point_records = (declared_points <= (I64)U32_MAX && point_type < 6) ? (U32)declared_points : 0;
  if (!build_attributes() || !init_point()) return false;
  if (binary) build_fields();
  return true;
}

bool LASreaderPLY::open(FILE* in, const char* file_name, const U8 requested_type, const bool populate_header) {
  if (in == nullptr) {
    laserror("file pointer is zero");
    return false;
  }
  if (in != file.get()) file.reset(in);
  input_name = file_name ? file_name : "stream";
  header_start = (I64)ftello(file.get());
  colours_kept = shared_colours && shared_colours->as_attributes;
  names_said.clear();
  // The colours decide the layout: a value beyond 16 bits, met while reading
  // the vertices for the header or for their colours, lays the point out
  // again with the colour properties as attributes.
  for (;;) {
    if (!lay_out(requested_type, false)) {
      file.reset();
      return false;
    }
    if (declared_points == 0) {
      // No vertices are no points, as in an empty shapefile: the header stays
      // without a box.
      populate_scale_and_offset();
      populated = true;
      points_read = 0;
      return true;
    }
    bool decided = true;
    if (file_name != nullptr && populate_header) {
      decided = populate_pass(file_name);
    } else if (!shared_colours && colours_may_exceed() && data_start >= 0) {
      decided = scan_colours();
    }
    if (decided) break;
    if (stop != Stop::COLOUR || !keep_colours(file_name)) {
      file.reset();
      return false;
    }
  }
  if (!read_first_vertex()) return false;
  if (!populated) {
    start_header_ranges();
    populate_scale_and_offset();
  }
  points_read = 0;
  return true;
}

bool LASreaderPLY::reopen(const char* file_name) {
  const std::string letters = parse_string, types = type_string;
  const I64 declared = declared_points;
  if (!reopen_file(file_name, PLY_FILE)) return false;
  input_name = file_name;
  start_vertices();
  if (!parse_header() || !same_description(letters.c_str(), parse_string) ||
      !same_description(types.c_str(), type_string) || declared != declared_points ||
      (declared_points > 0 && !read_first_vertex())) {
    file.reset();
    return false;
  }
  // The header holds what the first pass found: reading again adds nothing.
  populated = true;
  points_read = 0;
  return true;
}

// ------------------------------------------------------------------ reading

bool LASreaderPLY::read_point_default() {
  if (!file || points_read >= points_expected) return false;
  if (points_read > 0 && !read_vertex()) {
    if (stop == Stop::REFUSED) {
      // The points end at the refused vertex, also when read again: the
      // ERROR said why.
      points_expected = points_read;
      return false;
    }
    report_not_finite();
    // Left out vertices alone end the points early: the file is whole.
    if (vertices_read < declared_points) {
      LASMessage(WARNING, "end-of-file after %lld of %lld points", (long long)points_read,
                 (long long)points_expected);
    }
    points_expected = points_read;
    if (!populated) populate_bounding_box();
    return false;
  }
  quantize_point(point.coordinates[0], point.coordinates[1], point.coordinates[2]);
  points_read++;
  if (!populated) {
    count_return();
    widen_header_ranges(!offset_adjusting);
  }
  return true;
}

bool LASreaderPLY::restart_data() {
  if (!file || data_start < 0) return false;
  clearerr(file.get());
  if (fseeko(file.get(), (off_t)data_start, SEEK_SET) != 0) return false;
  start_vertices();
  return true;
}

void LASreaderPLY::start_vertices() {
  if (block) block->clear();
  vertices_read = not_finite = first_not_finite = 0;
  stop = Stop::NONE;
}

// Once per file, however often it is read (the merged reader opens it twice).
void LASreaderPLY::report_not_finite() {
  if (not_finite == 0 || !first_report_for(reported_files, input_name)) return;
  LASMessage(WARNING,
             "%lld vertices of '%s' have an x, y or z that is not a finite number, the first vertex %lld. left out",
             (long long)not_finite, input_name.c_str(), (long long)first_not_finite);
}

bool LASreaderPLY::seek(const I64 index) {
  if (index < 0) return false;
  if (index < points_read) {
    if (!restart_data() || !read_first_vertex()) return false;
    points_read = 0;
  }
  return read_forward_to(index);
}
