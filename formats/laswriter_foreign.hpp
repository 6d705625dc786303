// What the writers of foreign formats (BIN, QFIT, VRML) share: the output
// they write to, named (written whole or not at all) or a handle of the
// caller's, checked for lost bytes at the end; and the conversion of real
// values into the integer fields of their records, which saturates instead
// of being undefined and counts what did not fit.
#pragma once

#include <cstdio>
#include <memory>

#include "core/bytestreamout.hpp"
#include "core/lasutility.hpp"

class LASheader;

// Whether a writer's open on a stream has its stream and header; the errors
// "ByteStreamOut pointer is zero" and "LASheader pointer is zero" otherwise.
bool foreign_open_args_given(const ByteStreamOut* out, const LASheader* header);

// The output of one writer. Owns the file it opened by name and the stream
// it made; a borrowed handle stays its caller's.
class LASforeignOutput {
 public:
  LASforeignOutput() = default;
  LASforeignOutput(const LASforeignOutput&) = delete;
  LASforeignOutput& operator=(const LASforeignOutput&) = delete;

  // A file of that name (see LASoutputFile); a buffer size above 0 gives it
  // a full stdio buffer. Errors "file name pointer is zero" and "cannot open
  // file '%s'"; a buffer that cannot be set is a warning.
  bool open(const char* file_name, const U32 buffer_size);
  // A handle the caller keeps open. Error "file pointer is zero".
  bool borrow(FILE* file);
  FILE* get_file() const { return file; }
  // A stream over the file with a block buffer of its own, made once.
  ByteStreamOut* get_stream();
  // Ends the output. When bytes were lost (`lost`: by the caller's own
  // stream) or do not reach the file now, the error "writing the output
  // failed", for a named output with " for '%s'" and the system's reason;
  // a named output then never takes the name. False then.
  // `error`: the system's reason of a write of the caller's that failed.
  bool finish(bool lost, int error = 0);
  // Drops an output that was never complete, without a message.
  void discard();

 private:
  LASoutputFile named;
  FILE* file = nullptr;
  std::unique_ptr<ByteStreamOut> stream;
  bool owned = false;
};

// Real values into the 32-bit fields of records: rounded half away from
// zero; a value beyond the field saturates to its nearest end (NaN to 0) and
// is counted per field.
class LASfieldClamps {
 public:
  static constexpr int MOST_FIELDS = 4;
  I32 to_i32(const F64 value, const int field) {
    const F64 rounded = value >= 0 ? value + 0.5 : value - 0.5;
    if (rounded > -2147483649.0 && rounded < 2147483648.0) return (I32)rounded;
    counts[field]++;
    return rounded > 0 ? I32_MAX : (rounded < 0 ? I32_MIN : 0);
  }
  U32 to_u32(const F64 value, const int field) {
    const F64 rounded = value + 0.5;
    if (rounded >= 0.0 && rounded < 4294967296.0) return (U32)rounded;
    counts[field]++;
    return rounded > 0 ? U32_MAX : 0;
  }
  // "%lld values of %s did not fit 32 bits and were clamped" per field
  // counted, by the names given; the counts start again at 0.
  void report(const char* const names[MOST_FIELDS]);

 private:
  I64 counts[MOST_FIELDS] = {0, 0, 0, 0};
};
