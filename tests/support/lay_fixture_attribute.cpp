// Records of the attribute and colour layer kinds, from their layouts: the
// settings headers byte by byte, raw values packed into words, coded values
// coded point by point as each kind codes them.
#include "support/lay_fixture_attribute.hpp"

#include <map>
#include <memory>
#include <stdexcept>

#include "compressor/arithmeticencoder.hpp"
#include "core/bytestreamout_array.hpp"

namespace layfix {

namespace {

// Writes `v` low byte first; for example 0x1234 becomes the bytes 0x34 then 0x12.
void add_u16(std::string& s, uint16_t v) {
  s.push_back((char)(v & 0xFF));
  s.push_back((char)(v >> 8));
}

// A code stream with models made on demand: symbol models by a name and
// their symbol count, bit models by a name.
class Code {
 public:
  // The encoder is bound to `out` before any model is made; `out` is declared before `encoder`, so
  // it already exists here.
  Code() { encoder.init(&out); }
  // Every model was created through this encoder and is held only as a raw pointer in the maps, so
  // each is destroyed through the same encoder.
  ~Code() {
    for (auto& [key, model] : symbol_models) encoder.destroySymbolModel(model);
    for (auto& [key, model] : bit_models) encoder.destroyBitModel(model);
  }
  void symbol(const std::string& name, uint32_t symbols, uint32_t s) {
    // A new name inserts a null entry, which the check below replaces with a fresh model; a later
    // call with the same name reuses that model and ignores `symbols`, so a name must keep one
    // symbol count.
    ArithmeticModel*& model = symbol_models[name];
    if (model == nullptr) {
      model = encoder.createSymbolModel(symbols);
      encoder.initSymbolModel(model);
    }
    encoder.encodeSymbol(model, s);
  }
  void bit(const std::string& name, uint32_t b) {
    ArithmeticBitModel*& model = bit_models[name];
    if (model == nullptr) {
      model = encoder.createBitModel();
      encoder.initBitModel(model);
    }
    encoder.encodeBit(model, b);
  }
  // The bytes in `out` are complete only after `done`, so call this once, after the last symbol.
  std::string finish() {
    encoder.done();
    return std::string((const char*)out.getData(), (size_t)out.getSize());
  }

 private:
  ByteStreamOutArrayLE out{256};
  ArithmeticEncoder encoder;
  std::map<std::string, ArithmeticModel*> symbol_models;
  std::map<std::string, ArithmeticBitModel*> bit_models;
};

// Bits in the order placed, lowest first; out as 32-bit little-endian words,
// the last one filled with zeros.
class Bits {
 public:
  // Appends the low `width` bits of `value`, lowest first; put(5, 3) appends 1, 0, 1.
  void put(uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; i++) bits.push_back((value >> i) & 1);
  }
  // Bit i of the stream goes to position i - start of its word; 40 bits give two words (8 bytes),
  // and no bits give an empty string.
  std::string words() const {
    std::string s;
    for (size_t start = 0; start < bits.size(); start += 32) {
      uint32_t word = 0;
      for (size_t i = start; i < bits.size() && i < start + 32; i++) word |= (uint32_t)bits[i] << (i - start);
      for (int b = 0; b < 4; b++) s.push_back((char)(word >> (8 * b)));
    }
    return s;
  }

 private:
  std::vector<int> bits;
};

// The values met, each new one behind an escape (the count of values met)
// unless it is the first; indices take the bits that count + 1 indices need.
void put_by_table(Bits& bits, std::vector<uint8_t>& table, uint8_t value, uint8_t max_value_bits) {
  // The smallest width with 2^width above the table size, covering indices 0 to size (the last is
  // the escape); size 1 gives 1 bit, size 2 gives 2 bits.
  uint32_t width = 1;
  while ((1u << width) <= table.size()) width++;
  for (size_t i = 0; i < table.size(); i++) {
    if (table[i] == value) {
      bits.put((uint32_t)i, width);
      return;
    }
  }
  // Tracing {2, 2, 5, 2} with 8 value bits: 2 in 8 bits; index 0 in 1 bit; escape 1 in 1 bit and 5
  // in 8 bits; index 0 in 2 bits. That is 20 bits, one word.
  if (!table.empty()) bits.put((uint32_t)table.size(), width);
  table.push_back(value);
  bits.put(value, max_value_bits);
}

// Sizes, masks and the other record fields keep the Layer defaults, so sizes and counts are
// computed when written.
Layer kind(uint32_t type, uint32_t fields, uint32_t compression, std::string specialized, std::string point_data) {
  Layer l;
  l.type = type;
  l.fields = fields;
  l.compression = compression;
  l.specialized = std::move(specialized);
  l.point_data = std::move(point_data);
  return l;
}

// The two-byte value coding: which bytes changed, then their differences;
// or the difference of one byte.
std::string two_bytes(const std::vector<uint16_t>& values, bool both_bytes, bool lower_byte) {
  // Coding starts from a last value of 0. With both bytes, change symbol bit 0 means the low byte
  // changed and bit 1 the high; going from 0x0100 to 0x0105 codes change 1 and then low difference
  // 5. Differences wrap, so 0x05 to 0x03 codes 0xFE.
  Code code;
  uint32_t last = 0;
  for (uint16_t v : values) {
    if (both_bytes) {
      const uint32_t low_changed = (v & 0xFF) != (last & 0xFF);
      const uint32_t high_changed = (v >> 8) != (last >> 8);
      code.symbol("change", 4, low_changed + 2 * high_changed);
      if (low_changed) code.symbol("low", 256, ((v & 0xFF) - (last & 0xFF)) & 0xFF);
      if (high_changed) code.symbol("high", 256, ((v >> 8) - (last >> 8)) & 0xFF);
      last = v;
    } else {
      // In one-byte mode `last` holds the previously chosen byte, not the whole value.
      const uint32_t byte = lower_byte ? (v & 0xFF) : (v >> 8);
      code.symbol("low", 256, (byte - last) & 0xFF);
      last = byte;
    }
  }
  return code.finish();
}

int clamp(int x) { return x <= 0 ? 0 : (x >= 255 ? 255 : x); }

}  // namespace

std::string byte_settings(const std::vector<uint8_t>& settings, std::optional<uint16_t> offset_to_data,
                          const std::string& extra) {
  std::string s;
  // Two bytes for the offset itself plus one per setting, so {1, 0} gives 4; `extra` follows and
  // is not counted.
  add_u16(s, offset_to_data ? *offset_to_data : (uint16_t)(2 + settings.size()));
  for (uint8_t b : settings) s.push_back((char)b);
  return s + extra;
}

Layer with_specialized(Layer layer, const std::string& specialized) {
  layer.specialized = specialized;
  // Point data is cleared, so the record ends right after its own header.
  layer.point_data.clear();
  return layer;
}

std::string classification_specialized(const std::vector<uint8_t>& classes, bool allow_unchanged,
                                       std::optional<uint16_t> offset_to_data, std::optional<uint8_t> allow_byte) {
  std::string s;
  // Default offset: 2 offset bytes, the count byte, the allow byte and one byte per class.
  add_u16(s, offset_to_data ? *offset_to_data : (uint16_t)(classes.size() + 4));
  s.push_back((char)classes.size());
  for (uint8_t c : classes) s.push_back((char)c);
  s.push_back((char)(allow_byte ? *allow_byte : (allow_unchanged ? 1 : 0)));
  return s;
}

Layer intensity(const std::vector<uint16_t>& values, bool both_bytes, bool lower_byte) {
  return kind(1, 8, 2, byte_settings({both_bytes, lower_byte}), two_bytes(values, both_bytes, lower_byte));
}

Layer classification_raw(const std::vector<uint8_t>& classes, uint8_t max_value_bits) {
  Bits bits;
  std::vector<uint8_t> table;
  for (uint8_t c : classes) put_by_table(bits, table, c, max_value_bits);
  return kind(1, 256, 1, byte_settings({max_value_bits}), bits.words());
}

Layer classification(const std::vector<uint8_t>& classes, bool allow_unchanged, const std::vector<ClassOf>& points) {
  // An empty list codes against classes 0 to 31, but the list stored at the end is the empty one
  // given.
  std::vector<uint8_t> in_use = classes;
  if (in_use.empty()) {
    for (uint8_t c = 0; c < 32; c++) in_use.push_back(c);
  }
  const uint32_t n = (uint32_t)in_use.size();
  // With unchanged allowed, symbol n stands for any class not in the list.
  const uint32_t symbols = n + (allow_unchanged ? 1 : 0);
  Code code;
  uint32_t previous = 0;
  for (const ClassOf& p : points) {
    uint32_t symbol = 0;
    while (symbol < n && in_use[symbol] != p.value) symbol++;
    if (symbol == n && !allow_unchanged) throw std::invalid_argument("class neither listed nor allowed unchanged");
    // Each context gets its own block of `symbols` models, one per previous symbol: 3 symbols,
    // context 1 and previous 2 give model "5". `previous` starts at 0 and carries across contexts.
    const std::string model = std::to_string(symbols * p.context + previous);
    // With exactly two symbols the value is coded with a bit model, not a two-symbol model.
    if (symbols == 2) {
      code.bit(model, symbol);
    } else {
      code.symbol(model, symbols, symbol);
    }
    previous = symbol;
  }
  return kind(1, 256, 2, classification_specialized(classes, allow_unchanged), code.finish());
}

Layer user_data_raw(const std::vector<uint8_t>& values, bool few_values, uint8_t max_value_bits) {
  // Eight or more bits without a table: one plain byte per value, not packed into words.
  if (!few_values && max_value_bits >= 8) {
    return kind(1, 0x4000, 1, byte_settings({few_values, max_value_bits}),
                std::string(values.begin(), values.end()));
  }
  Bits bits;
  std::vector<uint8_t> table;
  for (uint8_t v : values) {
    if (few_values) {
      put_by_table(bits, table, v, max_value_bits);
    } else {
      // Each value takes the low `max_value_bits` bits.
      bits.put(v, max_value_bits);
    }
  }
  return kind(1, 0x4000, 1, byte_settings({few_values, max_value_bits}), bits.words());
}

Layer user_data(const std::vector<uint8_t>& values, uint8_t min_value, uint8_t max_value) {
  // Values 10 to 20 give 11 symbols.
  const uint32_t symbols = max_value - min_value + 1u;
  Code code;
  uint32_t previous = 0;
  for (uint8_t v : values) {
    if (v < min_value || v > max_value) throw std::invalid_argument("user data outside min to max");
    // The model is chosen by the previous offset value: {10, 15, 20} with min 10 codes 0 in model
    // "0", 5 in "0" and 10 in "5".
    code.symbol(std::to_string(previous), symbols, v - min_value);
    previous = v - min_value;
  }
  return kind(1, 0x4000, 2, byte_settings({min_value, max_value}), code.finish());
}

Layer rgb_raw(const std::vector<Colour>& colours, bool lower_byte_zero) {
  std::string data;
  for (const Colour& c : colours) {
    // Red, green and blue, each two bytes low first, six bytes a point; `lower_byte_zero` only
    // sets the header byte.
    for (uint16_t v : c) add_u16(data, v);
  }
  return kind(4, 0x20000, 1, byte_settings({lower_byte_zero}), data);
}

Layer rgb(const std::vector<Colour>& colours, bool both_bytes, bool lower_byte, bool zero_ignored) {
  Code code;
  Colour last = {0, 0, 0};
  for (const Colour& c : colours) {
    if (both_bytes) {
      // lo and hi of each channel, new and last.
      int lo[3], hi[3], llo[3], lhi[3];
      for (int k = 0; k < 3; k++) {
        lo[k] = c[k] & 0xFF;
        hi[k] = c[k] >> 8;
        llo[k] = last[k] & 0xFF;
        lhi[k] = last[k] >> 8;
      }
      // Bits 1 and 2 mark red low and high bytes changed, 4 and 8 green, 16 and 32 blue; 64 marks
      // channels that are not all equal.
      uint32_t s = 0;
      if (lo[0] != llo[0]) s |= 1;
      if (hi[0] != lhi[0]) s |= 2;
      if (lo[1] != llo[1]) s |= 4;
      if (hi[1] != lhi[1]) s |= 8;
      if (lo[2] != llo[2]) s |= 16;
      if (hi[2] != lhi[2]) s |= 32;
      if (c[0] != c[1] || c[0] != c[2]) s |= 64;
      code.symbol("change", 128, s);
      // These stay 0 when red's byte is unchanged, so the predictions below then rest on the last
      // values alone.
      int dl = 0, dh = 0;
      if (s & 1) {
        dl = lo[0] - llo[0];
        code.symbol("red low", 256, dl & 0xFF);
      }
      if (s & 2) {
        dh = hi[0] - lhi[0];
        code.symbol("red high", 256, dh & 0xFF);
      }
      // When bit 64 is clear the channels all equal red, so only red is coded.
      if (s & 64) {
        // Green is predicted as last green plus red's change, clamped to 0 to 255; blue as last
        // blue plus half the sum of red's and green's changes. From lows (10, 20, 30) to (15, 22,
        // 34): dl 5, green predicted 25 codes 253; blue predicted (5 + 2) / 2 + 30 = 33 codes 1.
        if (s & 4) code.symbol("green low", 256, (lo[1] - clamp(dl + llo[1])) & 0xFF);
        if (s & 16) code.symbol("blue low", 256, (lo[2] - clamp((dl + lo[1] - llo[1]) / 2 + llo[2])) & 0xFF);
        if (s & 8) code.symbol("green high", 256, (hi[1] - clamp(dh + lhi[1])) & 0xFF);
        if (s & 32) code.symbol("blue high", 256, (hi[2] - clamp((dh + hi[1] - lhi[1]) / 2 + lhi[2])) & 0xFF);
      }
      // In two-byte mode `last` keeps the whole colour.
      last = c;
    } else {
      int v[3];
      // Only the chosen byte of each channel is compared and coded.
      for (int k = 0; k < 3; k++) v[k] = lower_byte ? (c[k] & 0xFF) : (c[k] >> 8);
      uint32_t s = 0;
      if (v[0] != last[0]) s |= 1;
      if (v[1] != last[1]) s |= 2;
      if (v[2] != last[2]) s |= 4;
      if (v[1] != v[0] || v[2] != v[0]) s |= 8;
      code.symbol("change", 16, s);
      int d = 0;
      if (s & 1) {
        d = v[0] - last[0];
        code.symbol("red", 256, d & 0xFF);
      }
      if (s & 8) {
        if (s & 2) code.symbol("green", 256, (v[1] - clamp(d + last[1])) & 0xFF);
        if (s & 4) code.symbol("blue", 256, (v[2] - clamp((d + v[1] - last[1]) / 2 + last[2])) & 0xFF);
      }
      // `last` keeps the chosen bytes, so the next point compares byte with byte.
      for (int k = 0; k < 3; k++) last[k] = (uint16_t)v[k];
    }
  }
  return kind(4, 0x20000, 2, byte_settings({both_bytes, lower_byte, zero_ignored}), code.finish());
}

// Same coding as intensity, but type 4, fields 0x2000000 and three setting bytes.
Layer nir(const std::vector<uint16_t>& values, bool both_bytes, bool lower_byte, bool zero_ignored) {
  return kind(4, 0x2000000, 2, byte_settings({both_bytes, lower_byte, zero_ignored}),
              two_bytes(values, both_bytes, lower_byte));
}

}  // namespace layfix
