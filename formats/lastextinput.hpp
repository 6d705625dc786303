// Text input at the speed of the binary readers: lines handed out in place
// from one large block of the stream (no copy, no allocation per line, a line
// longer than the block still consumed whole), and numbers scanned as the C
// library's "%lf", "%f", "%d" and "%lld" scan them, through a correctly
// rounded fast path. Apart from the text reader, so that other text formats
// read the same way.
#pragma once

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/mydefs.hpp"

// The lines of a stream. The caller owns the stream; a line stays valid until
// the next call that moves or restarts.
class LAStextLines {
 public:
  // The block the lines are read through: a line up to this length is handed
  // out whole.
  static constexpr size_t CAPACITY = 2621440;

  // Reading starts at the stream's current position, which rewind returns to
  // where the stream can seek; a UTF-8 byte order mark there (as spreadsheet
  // exports write one) is no part of the first line. The block is allocated
  // once.
  void attach(FILE* stream);
  void detach() { stream = nullptr; }
  bool attached() const { return stream != nullptr; }

  // The next line without its line break ("\n", "\r\n" or a lone "\r"),
  // terminated in place, with its length; null at the end of the input. peek
  // leaves the line to be read again; next moves past it.
  char* peek(size_t& length);
  char* next(size_t& length) {
    char* line = peek(length);
    if (line) advance();
    return line;
  }
  // Moves past the line peek handed out, the lines joined to it included.
  void advance();
  // The line peek handed out, joined in place with the line after it, the
  // line break between them kept: a record whose quoted field holds a line
  // break. False where the input ends first or the block cannot hold the
  // lines together; the record then stays as it was. `line` and `length`
  // are the record's, which may have moved.
  bool join_next(char*& line, size_t& length);
  // The line peek handed out as it was before join_next: the lines joined
  // to it are read again.
  void unjoin(char*& line, size_t& length);
  // The line peek handed out, as join_next and unjoin left it.
  char* current(size_t& length) const {
    length = pending_length;
    return pending_line;
  }
  // Lines joined to the line peek handed out.
  I64 joined() const { return lines_joined; }
  // Whether the line peek handed out holds a double quote or a backslash:
  // what may join lines or escape a separator. The bytes read are searched
  // for the next one once the lines pass it, not each line.
  bool marked() {
    if (mark == MARK_UNKNOWN || mark < begin) find_mark();
    return mark < begin + pending_length;
  }
  // Whether the line peek handed out, joined or not, holds a backslash.
  bool backslashed() {
    if (mark == MARK_UNKNOWN || mark < begin) find_mark();
    return mark_of[1] < begin + pending_length;
  }
  // Lines moved past since attach or rewind: the line peek hands out is
  // number passed() + 1 of the input.
  I64 passed() const { return lines_passed - lines_joined; }
  // The line handed out last was longer than the block: it holds the
  // block's first bytes, and the rest of the line is dropped with it.
  bool truncated() const { return pending_ending == Ending::TRUNCATED; }
  // Moves past `count` lines; false when the input ends first.
  bool drop(I64 count);
  // Copies of the next lines that are not empty, at most `count` of them,
  // as far as the block reaches, nothing moved past: what a reader decides
  // before reading, where the input cannot be read twice. A line peek
  // handed out is given back first (its pointer is no longer valid): it is
  // the first line looked at.
  std::vector<std::string> look_ahead(size_t count);
  // Back to where attach found the stream; false for a stream that cannot seek.
  bool rewind();

 private:
  FILE* stream = nullptr;
  std::unique_ptr<char[]> block;  // CAPACITY bytes and a terminator
  size_t begin = 0, end = 0;      // the bytes read and not yet consumed
  bool at_end = false;
  bool at_start = false;  // nothing read since attach or rewind
  I64 lines_passed = 0;
  I64 start = -1;  // stream position at attach, -1 when it cannot seek
  // The first carriage return at or after `begin` without a line feed after
  // it, `end` when the bytes read hold none; known until the bytes move or
  // it is passed. Lines ended by "\n" or "\r\n" thus cost one search each.
  size_t next_cr = 0;
  bool cr_known = false;
  // The line found by peek: where it is and where the next one starts, and
  // what is special about it.
  enum class Ending : U8 {
    BREAK,     // a line break, or the end of the input
    TRUNCATED, // the line is longer than the block
    CR_LAST,   // a carriage return that was the last byte read: a line feed
               // after it belongs to the same break
  };
  I64 lines_joined = 0;  // counted in lines_passed already
  // The pending line before join_next: its length, the next line's start
  // after `begin`, its ending and its break.
  struct First {
    size_t length, next;
    Ending ending;
    char brk;
  };
  First first = {};
  // The first double quote or backslash at or after `begin` among the bytes
  // read (`end` where they hold none), while not before `begin`;
  // MARK_UNKNOWN where the bytes moved. And of each alone, while
  // `marks_moved` is false.
  static constexpr size_t MARK_UNKNOWN = (size_t)-1;
  size_t mark = MARK_UNKNOWN;
  size_t mark_of[2] = {0, 0};
  bool marks_moved = true;
  void find_mark();
  bool pending = false;
  Ending pending_ending = Ending::BREAK;
  char pending_break = '\0';  // the byte the line's terminator took the place of
  char* pending_line = nullptr;
  size_t pending_length = 0;
  size_t pending_next = 0;

  // Moves what is left to the front and reads behind it; false when nothing
  // more came.
  bool refill();
  // The next line, from `from`, where the bytes read hold no line feed
  // before a lone carriage return: reading more (which keeps the bytes from
  // `begin` and moves `from` with them), or ending it at a carriage return
  // or at the end of the input; false at the end of the input.
  bool find_line_slowly(size_t& from, size_t& line_end);
  // Moves past the rest of a truncated line, or a line feed that completes
  // a carriage return.
  void finish_break();
};

// Whether the stream can be read again from where it is now.
bool las_text_seekable(FILE* stream);

// ------------------------------------------------------------------ quotes
//
// A quote within a field in double quotes is written "" (RFC 4180, as csv
// writers and data frames write it), or \" (R's write.table, which escapes
// it with a backslash by default). RFC 4180 is read first, so that its files
// stay as they are, backslashes ending a field included ("C:\dir\",2.5):
// backslashes escape quotes only in a field that reading leaves malformed,
// or ends at \" where the next quote closes the field instead.

namespace lastextquote {
// The closing quote as RFC 4180 reads it: the first quote not doubled, or the
// end of the text.
inline const char* doubled_close(const char* p) {
  for (; *p; p++) {
    if (*p == '"') {
      if (p[1] != '"') break;
      p++;
    }
  }
  return p;
}

// The closing quote of a field that RFC 4180 reads to `doubled`, where that
// is no closing one (followed by neither the separator nor the line's end,
// or the end of the text) or one behind a backslash: where the first quote
// not preceded by a backslash closes the field (`closes`), that one, as the
// backslashes escape the quotes before it ("pole \"a\"", "12\" pipe"); else
// `doubled` ("C:\dir\" followed by more quoted fields or none).
template <typename Closes>
[[gnu::noinline]] const char* escaped_close(const char* p, const char* doubled, Closes closes) {
  for (const char* c = p; *c; c++) {
    if (*c == '"' && c[-1] != '\\') return closes(c + 1) ? c : doubled;
  }
  return doubled;
}
}  // namespace lastextquote

// The closing quote of a quoted field whose text starts at `p` (right behind
// its opening quote), or the end of the text. `closes(q)` says whether the
// text at `q`, behind a quote, ends the field: the line's separator or its
// end. A quote is "" inside; where that leaves the field malformed, or ends
// it at \", the backslashes may escape its quotes (R's write.table).
template <typename Closes>
inline const char* las_text_closing_quote(const char* p, Closes closes) {
  const char* close = lastextquote::doubled_close(p);
  if (*close && closes(close + 1) && close[-1] != '\\') return close;
  return lastextquote::escaped_close(p, close, closes);
}

// ------------------------------------------------------------------ numbers
//
// Each scans at `p` (the text is zero-terminated; `end` is its terminator) as sscanf with
// the named conversion does: white space is skipped, then the number; true
// with `p` moved past what was taken, false with `p` unchanged when there is
// no number. Integers beyond their type saturate (sscanf's "%d" would keep
// the low bits of a 64-bit value).

namespace lastextscan {
// The C library's own scan, for what the fast path leaves to it (hexadecimal,
// infinities, NaN, exponents without digits, leading white space, values
// beyond the type's range).
bool scan_slow(const char*& p, F64& value);
bool scan_slow(const char*& p, F32& value);

template <typename T>
inline bool scan_real(const char*& p, const char* end, T& value) {
  const char* s = p;
  if (*s == '+') {
    s++;
    if (*s == '-' || *s == '+') return false;
  }
  const char c = *s;
  if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
    T v;
    const std::from_chars_result r = std::from_chars(s, end, v);
    // An 'e' or 'x' behind the number may belong to it as the library reads
    // it ("1e", "0x1p3"): those go to the library.
    if (r.ec == std::errc() && (*r.ptr | 0x20) != 'e' && (*r.ptr | 0x20) != 'x') {
      value = v;
      p = r.ptr;
      return true;
    }
  }
  return scan_slow(p, value);
}

template <typename T>
[[gnu::noinline]] bool scan_real_field_slowly(const char*& p, const char* end, T& value,
                                              const std::array<bool, 256>& ends) {
  const char* q = p;
  T v;
  if (!scan_real(q, end, v) || !ends[(U8)*q]) return false;
  value = v;
  p = q;
  return true;
}

// As scan_real, for a number that fills its field: true only where what
// follows it is one of the bytes `ends` marks (the terminator among them),
// false with `p` unchanged for a number followed by other text ("12.5m").
template <typename T>
[[gnu::always_inline]] inline bool scan_real_field(const char*& p, const char* end, T& value,
                                                   const std::array<bool, 256>& ends) {
  const char* s = p;
  const char c = *s;
  if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
    T v;
    const std::from_chars_result r = std::from_chars(s, end, v);
    if (r.ec == std::errc() && ends[(U8)*r.ptr]) {
      value = v;
      p = r.ptr;
      return true;
    }
  }
  return scan_real_field_slowly(p, end, value, ends);
}

template <typename T>
inline bool scan_integer(const char*& p, T& value) {
  const char* s = p;
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = (*s++ == '-');
  if (*s < '0' || *s > '9') return false;
  constexpr U64 LIMIT = (U64)std::numeric_limits<T>::max();
  const U64 limit = negative ? LIMIT + 1 : LIMIT;
  U64 magnitude = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    const U64 digit = (U64)(*s - '0');
    // Past the limit the magnitude stays just above it.
    if (magnitude <= limit) magnitude = magnitude > (limit - digit) / 10 ? limit + 1 : magnitude * 10 + digit;
  }
  if (magnitude > limit) magnitude = limit;
  value = negative ? (T)(0 - magnitude) : (T)magnitude;
  p = s;
  return true;
}
}  // namespace lastextscan

inline bool las_scan_f64(const char*& p, const char* end, F64& value) { return lastextscan::scan_real(p, end, value); }
inline bool las_scan_f32(const char*& p, const char* end, F32& value) { return lastextscan::scan_real(p, end, value); }
inline bool las_scan_i32(const char*& p, I32& value) { return lastextscan::scan_integer(p, value); }
inline bool las_scan_i64(const char*& p, I64& value) { return lastextscan::scan_integer(p, value); }
