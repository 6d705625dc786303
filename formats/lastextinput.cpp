// Lines and numbers of text input (see the header).
#include "formats/lastextinput.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void LAStextLines::attach(FILE* stream) {
  this->stream = stream;
  if (!block) block = std::make_unique_for_overwrite<char[]>(CAPACITY + 1);
  begin = end = 0;
  at_end = false;
  at_start = true;
  lines_passed = 0;
  lines_joined = 0;
  cr_known = false;
  mark = MARK_UNKNOWN;
  marks_moved = true;
  pending = false;
  pending_ending = Ending::BREAK;
  start = stream ? (I64)ftello(stream) : -1;
}

bool LAStextLines::refill() {
  cr_known = false;
  mark = MARK_UNKNOWN;
  marks_moved = true;
  if (at_end || stream == nullptr) {
    at_end = true;
    return false;
  }
  if (begin > 0) {
    memmove(block.get(), block.get() + begin, end - begin);
    end -= begin;
    begin = 0;
  }
  const size_t got = fread(block.get() + end, 1, CAPACITY - end, stream);
  end += got;
  if (got == 0) at_end = true;
  if (at_start) {
    at_start = false;
    if (end - begin >= 3 && memcmp(block.get() + begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
  }
  return got > 0;
}

// The first carriage return in [from, to) that no line feed follows, `to`
// when there is none; one at to - 1 counts, as the byte after it is not read
// yet. After the library's fast search for the first one, runs of 128 bytes
// are tested at once (the compiler vectorises the test), so that a file with
// a line feed after every carriage return costs no search per line.
static size_t first_lone_carriage_return(const char* bytes, size_t from, size_t to) {
  const char* first = (const char*)memchr(bytes + from, '\r', to - from);
  if (first == nullptr) return to;
  constexpr size_t STRIDE = 128;
  size_t i = (size_t)(first - bytes);
  for (; i + STRIDE < to; i += STRIDE) {
    const unsigned char* b = (const unsigned char*)bytes + i;
    // Byte masks, 0 or 255, so that the test is an and-not of two compares.
    unsigned char lone = 0;
    for (size_t k = 0; k < STRIDE; k++) {
      const unsigned char cr = (unsigned char)-(b[k] == '\r');
      const unsigned char lf = (unsigned char)-(b[k + 1] == '\n');
      lone |= (unsigned char)(cr & ~lf);
    }
    if (lone) break;
  }
  for (; i < to; i++) {
    if (bytes[i] == '\r' && (i + 1 == to || bytes[i + 1] != '\n')) return i;
  }
  return to;
}

char* LAStextLines::peek(size_t& length) {
  if (!pending) {
    size_t line_end;
    // Mostly a line feed among the bytes read ends the line.
    const char* newline =
        cr_known ? (const char*)memchr(block.get() + begin, '\n', next_cr - begin) : nullptr;
    if (newline) {
      line_end = (size_t)(newline - block.get());
      pending_next = line_end + 1;
      pending_ending = Ending::BREAK;
      if (line_end > begin && block[line_end - 1] == '\r') line_end--;
    } else if (size_t from = begin; !find_line_slowly(from, line_end)) {
      length = 0;
      return nullptr;
    }
    pending_break = block[line_end];
    block[line_end] = '\0';
    pending_line = block.get() + begin;
    pending_length = line_end - begin;
    pending = true;
  }
  length = pending_length;
  return pending_line;
}

bool LAStextLines::find_line_slowly(size_t& from, size_t& line_end) {
  pending_ending = Ending::BREAK;
  for (;;) {
    if (!cr_known || next_cr < from) {
      next_cr = first_lone_carriage_return(block.get(), from, end);
      cr_known = true;
    }
    const char* newline = (const char*)memchr(block.get() + from, '\n', next_cr - from);
    if (newline) {
      line_end = (size_t)(newline - block.get());
      pending_next = line_end + 1;
      if (line_end > from && block[line_end - 1] == '\r') line_end--;
      return true;
    }
    const bool full = begin == 0 && end == CAPACITY;
    if (next_cr < end) {
      // A carriage return alone ends the line; when it is the last byte
      // read, the next bytes tell whether a line feed belongs to it. The
      // next one is searched from the next line.
      if (next_cr + 1 < end || at_end || full) {
        line_end = next_cr;
        pending_next = next_cr + 1;
        if (next_cr + 1 == end && !at_end) pending_ending = Ending::CR_LAST;
        cr_known = false;
        return true;
      }
    } else if (full) {
      // No line break in a full block: the line is longer than the block.
      line_end = CAPACITY;
      pending_next = CAPACITY;
      pending_ending = Ending::TRUNCATED;
      return true;
    } else if (at_end) {
      if (from == end) return false;
      line_end = end;
      pending_next = end;
      return true;
    }
    const size_t offset = from - begin;
    refill();
    from = begin + offset;
  }
}

void LAStextLines::find_mark() {
  // Each is searched again only once the lines passed it, so that a file of
  // quoted lines without backslashes searches its block for one once.
  static constexpr char MARKS[2] = {'"', '\\'};
  for (int k = 0; k < 2; k++) {
    if (!marks_moved && mark_of[k] >= begin) continue;
    const void* found = memchr(block.get() + begin, MARKS[k], end - begin);
    mark_of[k] = found ? (size_t)((const char*)found - block.get()) : end;
  }
  marks_moved = false;
  mark = std::min(mark_of[0], mark_of[1]);
}

bool LAStextLines::join_next(char*& line, size_t& length) {
  if (!pending || pending_ending == Ending::TRUNCATED) return false;
  const First before = {pending_length, pending_next - begin, pending_ending, pending_break};
  if (lines_joined == 0) first = before;
  block[begin + pending_length] = pending_break;
  size_t from = pending_next;
  if (pending_ending == Ending::CR_LAST && !at_end) {
    // A line feed right after the carriage return belongs to the break.
    refill();
    from = begin + before.next;
    if (from < end && block[from] == '\n') from++;
  }
  size_t line_end;
  const bool joined = find_line_slowly(from, line_end) && pending_ending != Ending::TRUNCATED;
  if (joined) {
    pending_break = block[line_end];
    pending_length = line_end - begin;
    lines_joined++;
    lines_passed++;
  } else {
    pending_length = before.length;
    pending_next = begin + before.next;
    pending_ending = before.ending;
    pending_break = before.brk;
    cr_known = false;
  }
  block[begin + pending_length] = '\0';
  pending_line = block.get() + begin;
  line = pending_line;
  length = pending_length;
  return joined;
}

void LAStextLines::unjoin(char*& line, size_t& length) {
  if (lines_joined > 0) {
    block[begin + pending_length] = pending_break;
    pending_length = first.length;
    pending_next = begin + first.next;
    pending_ending = first.ending;
    pending_break = first.brk;
    block[begin + pending_length] = '\0';
    lines_passed -= lines_joined;
    lines_joined = 0;
    // The carriage returns of the lines joined are to be found again.
    cr_known = false;
  }
  line = pending_line;
  length = pending_length;
}

void LAStextLines::advance() {
  if (!pending) return;
  pending = false;
  lines_passed++;
  lines_joined = 0;
  begin = pending_next;
  if (pending_ending != Ending::BREAK) finish_break();
}

void LAStextLines::finish_break() {
  if (pending_ending == Ending::TRUNCATED) {
    // The rest of an overlong line goes with it, up to its line break.
    cr_known = false;
    for (;;) {
      if (begin == end) {
        begin = end = 0;
        if (!refill()) return;
      }
      const char* from = block.get() + begin;
      const char* newline = (const char*)memchr(from, '\n', end - begin);
      const char* cr = (const char*)memchr(from, '\r', (newline ? newline : block.get() + end) - from);
      if (cr) {
        begin = (size_t)(cr - block.get()) + 1;
        break;
      }
      if (newline) {
        begin = (size_t)(newline - block.get()) + 1;
        return;
      }
      begin = end;
    }
  }
  // A carriage return ended the line: a line feed right after it is part of
  // the break.
  if (begin == end) {
    begin = end = 0;
    refill();
  }
  if (begin < end && block[begin] == '\n') begin++;
}

bool LAStextLines::drop(I64 count) {
  size_t length;
  for (I64 i = 0; i < count; i++) {
    if (next(length) == nullptr) return false;
  }
  return true;
}

std::vector<std::string> LAStextLines::look_ahead(size_t count) {
  std::vector<std::string> found;
  if (stream == nullptr) return found;
  if (pending) {
    pending_line[pending_length] = pending_break;
    pending = false;
    lines_passed -= lines_joined;
    lines_joined = 0;
  }
  size_t at = begin;
  while (found.size() < count) {
    const char* bytes = block.get();
    size_t k = at;
    while (k < end && bytes[k] != '\n' && bytes[k] != '\r') k++;
    if (k == end && !at_end) {
      // The block is full up to a line longer than it, or more is to read.
      if (begin == 0 && end == CAPACITY) break;
      const size_t offset = at - begin;
      refill();
      at = begin + offset;
      continue;
    }
    if (k > at) found.emplace_back(bytes + at, k - at);
    if (k == end) break;
    at = k + 1;
  }
  return found;
}

bool LAStextLines::rewind() {
  if (stream == nullptr || start < 0 || fseeko(stream, (off_t)start, SEEK_SET) != 0) return false;
  clearerr(stream);
  begin = end = 0;
  at_end = false;
  at_start = true;
  lines_passed = 0;
  lines_joined = 0;
  cr_known = false;
  pending = false;
  pending_ending = Ending::BREAK;
  return true;
}

bool las_text_seekable(FILE* stream) { return ftello(stream) >= 0 && fseeko(stream, 0, SEEK_CUR) == 0; }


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
