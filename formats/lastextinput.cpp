// Lines and numbers of text input (see the header).
#include "formats/lastextinput.hpp"

#include <cstring>

void LAStextLines::attach(FILE* stream) {
  this->stream = stream;
  if (!block) block = std::make_unique_for_overwrite<char[]>(CAPACITY + 1);
  begin = end = 0;
  at_end = false;
  pending = false;
  pending_truncated = false;
  start = stream ? (I64)ftello(stream) : -1;
}

bool LAStextLines::refill() {
  if (at_end || stream == nullptr) return false;
  if (begin > 0) {
    memmove(block.get(), block.get() + begin, end - begin);
    end -= begin;
    begin = 0;
  }
  const size_t got = fread(block.get() + end, 1, CAPACITY - end, stream);
  end += got;
  if (got == 0) at_end = true;
  return got > 0;
}

char* LAStextLines::peek(size_t& length) {
  if (!pending) {
    char* line;
    size_t line_end;
    pending_truncated = false;
    for (;;) {
      line = block.get() + begin;
      const char* newline = (const char*)memchr(line, '\n', end - begin);
      if (newline) {
        line_end = (size_t)(newline - block.get());
        pending_next = line_end + 1;
        break;
      }
      if (begin == 0 && end == CAPACITY) {
        // No line break in a full block: the line is longer than the block.
        line_end = CAPACITY;
        pending_next = CAPACITY;
        pending_truncated = true;
        break;
      }
      if (!refill()) {
        if (begin == end) {
          length = 0;
          return nullptr;
        }
        line_end = end;
        pending_next = end;
        break;
      }
    }
    line = block.get() + begin;
    if (!pending_truncated && line_end > begin && block[line_end - 1] == '\r') line_end--;
    block[line_end] = '\0';
    pending_line = line;
    pending_length = line_end - begin;
    pending = true;
  }
  length = pending_length;
  return pending_line;
}

void LAStextLines::advance() {
  if (!pending) return;
  pending = false;
  begin = pending_next;
  if (!pending_truncated) return;
  // The rest of an overlong line goes with it.
  for (;;) {
    if (begin == end) {
      begin = end = 0;
      if (!refill()) return;
    }
    const char* newline = (const char*)memchr(block.get() + begin, '\n', end - begin);
    if (newline) {
      begin = (size_t)(newline - block.get()) + 1;
      return;
    }
    begin = end;
  }
}

bool LAStextLines::drop(I64 count) {
  size_t length;
  for (I64 i = 0; i < count; i++) {
    if (next(length) == nullptr) return false;
  }
  return true;
}

bool LAStextLines::rewind() {
  if (stream == nullptr || start < 0 || fseeko(stream, (off_t)start, SEEK_SET) != 0) return false;
  clearerr(stream);
  begin = end = 0;
  at_end = false;
  pending = false;
  pending_truncated = false;
  return true;
}

// ------------------------------------------------------------------ numbers

template <typename T>
static bool scan_with_library(const char*& p, T& value, const char* format) {
  T v;
  int taken = 0;
  if (sscanf(p, format, &v, &taken) != 1) return false;
  value = v;
  p += taken;
  return true;
}

bool lastextscan::scan_slow(const char*& p, F64& value) { return scan_with_library(p, value, "%lf%n"); }
bool lastextscan::scan_slow(const char*& p, F32& value) { return scan_with_library(p, value, "%f%n"); }
