// The shared output and field conversions of the foreign writers (see the
// header).
#include "formats/laswriter_foreign.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/bytestreamout_file.hpp"
#include "core/lasmessage.hpp"

// std::to_chars gives the digits printf gives for the same precision, without
// its per-call cost: this runs three times per point.
int lidardouble2string(char* buffer, F64 value, F64 precision) {
  static constexpr F64 SCALES[] = {0.1,       0.01,       0.001,       0.0001,     0.00001,
                                   0.000001,  0.0000001,  0.00000001,  0.000000001};
  constexpr size_t SIZE = 512;
  int decimals = 15;
  bool trim = true;
  for (int d = 0; d < 9; d++) {
    if (precision == SCALES[d]) {
      decimals = d + 1;
      trim = false;
      break;
    }
  }
  const auto result = std::to_chars(buffer, buffer + SIZE - 1, value, std::chars_format::fixed, decimals);
  int length = result.ec == std::errc() ? (int)(result.ptr - buffer) : 0;
  // Only a number with a decimal point loses its trailing zeros.
  if (trim && memchr(buffer, '.', (size_t)length) != nullptr) {
    while (length > 0 && buffer[length - 1] == '0') length--;
    if (length > 0 && buffer[length - 1] == '.') length--;
  }
  buffer[length] = '\0';
  return length;
}

bool foreign_open_args_given(const ByteStreamOut* out, const LASheader* header) {
  if (out == nullptr) {
    laserror("ByteStreamOut pointer is zero");
    return false;
  }
  if (header == nullptr) {
    laserror("LASheader pointer is zero");
    return false;
  }
  return true;
}

bool LASforeignOutput::open(const char* file_name, const U32 buffer_size) {
  discard();
  if (file_name == nullptr) {
    laserror("file name pointer is zero");
    return false;
  }
  file = named.open(file_name);
  if (file == nullptr) {
    laserror("cannot open file '%s' for write: %s", file_name, las_write_cause(named.get_open_error()));
    return false;
  }
  owned = true;
  if (buffer_size > 0 && setvbuf(file, nullptr, _IOFBF, buffer_size) != 0) {
    LASMessage(WARNING, "setvbuf() failed with buffer size %u", buffer_size);
  }
  return true;
}

bool LASforeignOutput::borrow(FILE* handle) {
  discard();
  if (handle == nullptr) {
    laserror("file pointer is zero");
    return false;
  }
  file = handle;
  owned = false;
  return true;
}

ByteStreamOut* LASforeignOutput::get_stream() {
  if (!stream && file) stream.reset(blocked_file_stream(file));
  return stream.get();
}

// " for 'name'" and ": cause" when the cause is known, as the LAS writer
// words the errors of a named output. Laid out in place: closing runs in
// destructors too, and memory may have run out.
struct NamedContext {
  char text[4096 + 256];
  NamedContext(const char* name, const int error) {
    if (error != 0) {
      snprintf(text, sizeof(text), " for '%s': %s", name, las_write_cause(error));
    } else {
      snprintf(text, sizeof(text), " for '%s'", name);
    }
  }
};

bool LASforeignOutput::finish(bool lost, int error) {
  if (file == nullptr) return !lost;
  if (stream) {
    if (!flush_blocked(stream.get())) lost = true;
    const auto* file_stream = dynamic_cast<const ByteStreamOutFile*>(stream.get());
    if (file_stream && error == 0) error = file_stream->get_error();
    stream.reset();
  }
  if (fflush(file) != 0) {
    lost = true;
    if (error == 0) error = errno;
  }
  if (ferror(file)) lost = true;
  if (error != 0) lost = true;
  file = nullptr;
  if (!owned) {
    if (lost) laserror("writing the output failed");
    return !lost;
  }
  owned = false;
  if (lost) {
    // Reported first: a halting error removes the temporary file itself.
    laserror("writing the output failed%s", NamedContext(named.get_name(), error).text);
    named.discard();
    return false;
  }
  if (!named.close()) {
    laserror("closing the output file failed%s", NamedContext(named.get_name(), errno).text);
    named.discard();
    return false;
  }
  char written_to[4096 + 256];  // commit forgets the name
  snprintf(written_to, sizeof(written_to), "%s", named.get_writing_name());
  if (!named.commit()) {
    laserror("cannot rename '%s' to '%s'", written_to, named.get_name());
    return false;
  }
  return true;
}

void LASforeignOutput::discard() {
  stream.reset();
  if (owned) named.discard();
  file = nullptr;
  owned = false;
}

void LASfieldClamps::report(const char* const names[MOST_FIELDS]) {
  for (int f = 0; f < MOST_FIELDS; f++) {
    if (counts[f] != 0 && names[f] != nullptr) {
      LASMessage(WARNING, "%lld values of %s did not fit 32 bits and were clamped", (long long)counts[f], names[f]);
    }
    counts[f] = 0;
  }
}
