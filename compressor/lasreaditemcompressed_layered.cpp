// The layered colour, wave-packet and extra-bytes readers (see
// lasreaditemcompressed_layered.hpp).
#include "compressor/lasreaditemcompressed_layered.hpp"

namespace {
// Stream indices of a colour item: red, green and blue share stream 0, and near infrared, when the
// item has it, takes stream 1.
constexpr U32 RGB_STREAM = 0, NIR_STREAM = 1;
}  // namespace

// With near infrared the item has two streams and 8 bytes (NIR at offset 6); without it, one
// stream and the 6 bytes of three 16-bit colours.
LayeredColourReader::LayeredColourReader(ArithmeticDecoder* dec, U32 decompress_selective, bool nir, bool version4)
    : LayeredItemReader(dec, nir ? 2 : 1, nir ? 8 : 6, version4), nir(nir) {
  // The selective bits decide which streams are fetched. A stream not requested is skipped, and
  // its values repeat the channel's reference.
  requested[RGB_STREAM] = decompress_selective & LAS_SELECTIVE_RGB;
  if (nir) requested[NIR_STREAM] = decompress_selective & LAS_SELECTIVE_NIR;
}

// Without near infrared the channel gets no decoder for stream 1.
void LayeredColourReader::start_channel(ColourChannel<ArithmeticDecoder>& c) {
  c.start(streams.decoder(RGB_STREAM), nir ? streams.decoder(NIR_STREAM) : nullptr);
}

void LayeredColourReader::decode(U8* item, ColourChannel<ArithmeticDecoder>& s, U8* reference) {
  // Word by word, in registers (see Rgb).
  Rgb c{load_at<U16>(reference, 0), load_at<U16>(reference, 2), load_at<U16>(reference, 4)};
  // When the RGB stream was not requested or had no bytes, the point repeats the channel's last
  // colour.
  if (streams.changed[RGB_STREAM]) c = decode_colour(streams.decoder(RGB_STREAM), *s.rgb, c);
  // Written to the reference too, so the next point of this channel is predicted from this one.
  for (U8* to : {item, reference}) {
    store_at(to, 0, c.red);
    store_at(to, 2, c.green);
    store_at(to, 4, c.blue);
  }
  if (!nir) return;
  U16 n = load_at<U16>(reference, 6);
  if (streams.changed[NIR_STREAM]) {
    ArithmeticDecoder* d = streams.decoder(NIR_STREAM);
    // Bit 0 of the symbol says the low NIR byte changed, bit 1 the high byte. For example, symbol
    // 2 keeps the low byte and decodes the high byte against the old high byte.
    const U32 changed = d->decodeSymbol(s.nir_changed.get());
    U8 lo = lo_byte(n), hi = hi_byte(n);
    if (changed & 1) lo = decode_byte_difference(d, s.nir_difference[0].get(), lo);
    if (changed & 2) hi = decode_byte_difference(d, s.nir_difference[1].get(), hi);
    n = (U16)(lo | (hi << 8));
  }
  store_at(item, 6, n);
  store_at(reference, 6, n);
}

LayeredWavePacketReader::LayeredWavePacketReader(ArithmeticDecoder* dec, U32 decompress_selective, bool version4)
    : LayeredItemReader(dec, 1, wave14::SIZE, version4) {
  requested[0] = decompress_selective & LAS_SELECTIVE_WAVEPACKET;
}

void LayeredWavePacketReader::start_channel(WavePacketChannel<ArithmeticDecoder>& c) { c.start(streams.decoder(0)); }

void LayeredWavePacketReader::decode(U8* item, WavePacketChannel<ArithmeticDecoder>& s, U8* r) {
  using namespace wave14;
  // An undecoded stream leaves the packet exactly as the reference holds it.
  if (!streams.changed[0]) {
    memcpy(item, r, SIZE);
    return;
  }
  ArithmeticDecoder* d = streams.decoder(0);
  U8 x[SIZE];
  x[0] = (U8)d->decodeSymbol(s.packet_index_model.get());
  // The offset model is picked by the previous offset symbol, so symbols must be decoded in point
  // order.
  const U32 symbol = d->decodeSymbol(s.offset_symbol_models[s.last_offset_symbol].get());
  s.last_offset_symbol = symbol;
  U64 offset = load_at<U64>(r, OFFSET);
  // The packet follows the previous one: for example, offset 1000 with packet size 256 gives 1256.
  // Any symbol other than the three handled here keeps the reference's offset.
  if (symbol == OFFSET_FOLLOWS) {
    offset += load_at<U32>(r, PACKET_SIZE);
  } else if (symbol == OFFSET_DIFFERENCE) {
    // The last difference both predicts this one and is replaced by it, and it is added as a
    // signed value.
    s.last_offset_difference = s.offset_coder->decompress(d, s.last_offset_difference, 0);
    offset += (U64)(I64)s.last_offset_difference;
  } else if (symbol == OFFSET_RAW) {
    offset = d->readInt64();
  }
  store_at(x, OFFSET, offset);
  store_at(x, PACKET_SIZE, s.packet_size_coder->decompress(d, load_at<I32>(r, PACKET_SIZE), 0));
  store_at(x, RETURN_POINT, s.return_point_coder->decompress(d, load_at<I32>(r, RETURN_POINT), 0));
  // One coder serves all three axes, with the axis (0 to 2) as its context.
  for (U32 axis = 0; axis < 3; axis++)
    store_at(x, XYZ + 4 * axis, s.xyz_coder->decompress(d, load_at<I32>(r, XYZ + 4 * axis), axis));
  // The new values are built in x first, because each field is predicted from the old reference.
  memcpy(item, x, SIZE);
  memcpy(r, x, SIZE);
}

LayeredByteReader::LayeredByteReader(ArithmeticDecoder* dec, U32 number, U32 decompress_selective, bool version4)
    : LayeredItemReader(dec, number, number, version4) {
  // Bytes from LAYERED_SELECTABLE_EXTRA_BYTES on are always decoded. Byte i below that is decoded
  // when bit LAYERED_FIRST_EXTRA_BYTE_BIT + i is set; for example, byte 2 needs bit
  // LAYERED_FIRST_EXTRA_BYTE_BIT + 2.
  for (U32 i = 0; i < number; i++)
    requested[i] =
        i >= LAYERED_SELECTABLE_EXTRA_BYTES || ((decompress_selective >> (LAYERED_FIRST_EXTRA_BYTE_BIT + i)) & 1);
}

// Only the streams decoded in this chunk.
void LayeredByteReader::start_channel(ByteChannel<ArithmeticDecoder>& c) {
  c.start(item_size, streams.changed, [this](U32 i) { return streams.decoder(i); });
}

void LayeredByteReader::decode(U8* item, ByteChannel<ArithmeticDecoder>& s, U8* r) {
  for (U32 i = 0; i < item_size; i++) {
    // A byte whose stream is not decoded keeps the reference's value, which the item repeats.
    if (streams.changed[i]) r[i] = decode_byte_difference(streams.decoder(i), s.models[i].get(), r[i]);
    item[i] = r[i];
  }
}
