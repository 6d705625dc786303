// The layered colour, wave-packet and extra-bytes writers (see
// laswriteitemcompressed_layered.hpp).
#include "compressor/laswriteitemcompressed_layered.hpp"

namespace {
constexpr U32 RGB_STREAM = 0, NIR_STREAM = 1;
// Runs of channels a byte writer keeps at most for bytes that did not change.
constexpr size_t MOST_RUNS = 1 << 16;
}  // namespace

LayeredColourWriter::LayeredColourWriter(ArithmeticEncoder* enc, bool nir, bool version4)
    : LayeredItemWriter(enc, nir ? 2 : 1, nir ? 8 : 6, version4), nir(nir) {}

void LayeredColourWriter::start_channel(ColourChannel<ArithmeticEncoder>& c) {
  c.start(streams.encoder(RGB_STREAM), nir ? streams.encoder(NIR_STREAM) : nullptr);
}

void LayeredColourWriter::encode(const U8* item, ColourChannel<ArithmeticEncoder>& s, U8* reference) {
  U16 r[4] = {}, x[4] = {};
  copy_colour(r, reference, nir);
  copy_colour(x, item, nir);
  // The mask counts a colour that is not grey as a change, so such a stream
  // is stored even when the colour stays the same.
  if (encode_colour_difference(streams.encoder(RGB_STREAM), *s.rgb, r, x) != 0) streams.changed[RGB_STREAM] = true;
  if (nir) {
    ArithmeticEncoder* e = streams.encoder(NIR_STREAM);
    const U32 n = (lo_byte(x[3]) != lo_byte(r[3]) ? 1u : 0u) | (hi_byte(x[3]) != hi_byte(r[3]) ? 2u : 0u);
    e->encodeSymbol(s.nir_changed.get(), n);
    if (n & 1) encode_byte_difference(e, s.nir_difference[0].get(), lo_byte(x[3]), lo_byte(r[3]));
    if (n & 2) encode_byte_difference(e, s.nir_difference[1].get(), hi_byte(x[3]), hi_byte(r[3]));
    if (n) streams.changed[NIR_STREAM] = true;
  }
  copy_colour(reference, x, nir);
}

LayeredWavePacketWriter::LayeredWavePacketWriter(ArithmeticEncoder* enc, bool version4)
    : LayeredItemWriter(enc, 1, wave14::SIZE, version4) {}

void LayeredWavePacketWriter::start_channel(WavePacketChannel<ArithmeticEncoder>& c) { c.start(streams.encoder(0)); }

void LayeredWavePacketWriter::encode(const U8* x, WavePacketChannel<ArithmeticEncoder>& s, U8* r) {
  using namespace wave14;
  ArithmeticEncoder* e = streams.encoder(0);
  if (memcmp(x, r, SIZE) != 0) streams.changed[0] = true;
  e->encodeSymbol(s.packet_index_model.get(), x[0]);

  const U64 offset = load_at<U64>(x, OFFSET);
  const I64 d = (I64)(offset - load_at<U64>(r, OFFSET));
  U32 symbol = OFFSET_RAW;
  if (fits_in_32_bits(d)) {
    // The packet size counts unsigned here, as the reader adds it back.
    symbol = (d == 0) ? OFFSET_SAME : (d == (I64)load_at<U32>(r, PACKET_SIZE)) ? OFFSET_FOLLOWS : OFFSET_DIFFERENCE;
  }
  e->encodeSymbol(s.offset_symbol_models[s.last_offset_symbol].get(), symbol);
  s.last_offset_symbol = symbol;
  if (symbol == OFFSET_DIFFERENCE) {
    s.offset_coder->compress(e, s.last_offset_difference, (I32)d, 0);
    s.last_offset_difference = (I32)d;
  } else if (symbol == OFFSET_RAW) {
    e->writeInt64(offset);
  }
  s.packet_size_coder->compress(e, load_at<I32>(r, PACKET_SIZE), load_at<I32>(x, PACKET_SIZE), 0);
  s.return_point_coder->compress(e, load_at<I32>(r, RETURN_POINT), load_at<I32>(x, RETURN_POINT), 0);
  for (U32 axis = 0; axis < 3; axis++)
    s.xyz_coder->compress(e, load_at<I32>(r, XYZ + 4 * axis), load_at<I32>(x, XYZ + 4 * axis), axis);
  memcpy(r, x, SIZE);
}

LayeredByteWriter::LayeredByteWriter(ArithmeticEncoder* enc, U32 number, bool version4)
    : LayeredItemWriter(enc, number, number, version4) {}

// Only the bytes already coded in this chunk; the others start when they change.
void LayeredByteWriter::start_channel(ByteChannel<ArithmeticEncoder>& c) {
  c.start(item_size, coded, [this](U32 i) { return streams.encoder(i); });
}

bool LayeredByteWriter::init(const U8* item, U32& context) {
  runs.clear();
  coded.assign(item_size, 0);
  waiting = item_size;
  return LayeredItemWriter::init(item, context);
}

void LayeredByteWriter::note_point(U32 channel) {
  if (!runs.empty() && runs.back().channel == channel) {
    runs.back().points++;
    return;
  }
  runs.push_back({channel, 1});
  // Channels that change at almost every point: the waiting bytes are coded
  // from here on (their streams are still stored only if they change), so
  // that the runs stay few.
  if (runs.size() == MOST_RUNS)
    for (U32 i = 0; i < item_size; i++)
      if (!coded[i]) start_coding(i);
}

// Byte i is coded from now on: its models in the channels in use start, and
// the zero differences of the points before the current one go into its
// stream, as coding each point as it came would have put them.
void LayeredByteWriter::start_coding(U32 i) {
  ArithmeticEncoder* e = streams.encoder(i);
  for (ByteChannel<ArithmeticEncoder>& c : state.channels)
    if (c.in_use) c.start_byte(i, e);
  for (size_t k = 0; k < runs.size(); k++) {
    ArithmeticModel* m = state.channels[runs[k].channel].models[i].get();
    const U32 points = runs[k].points - (k + 1 == runs.size() ? 1 : 0);
    for (U32 p = 0; p < points; p++) e->encodeSymbol(m, 0);
  }
  coded[i] = true;
  waiting--;
}

void LayeredByteWriter::encode(const U8* x, ByteChannel<ArithmeticEncoder>& s, U8* r) {
  if (waiting > 0) note_point((U32)(&s - state.channels));
  for (U32 i = 0; i < item_size; i++) {
    if (!coded[i]) {
      if (x[i] == r[i]) continue;
      start_coding(i);
    }
    encode_byte_difference(streams.encoder(i), s.models[i].get(), x[i], r[i]);
    if (x[i] != r[i]) streams.changed[i] = true;
    r[i] = x[i];
  }
}
