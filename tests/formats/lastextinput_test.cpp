// Lines of text input (line breaks, a last line without one, lines longer
// than the block, dropping, going back, pipes held to go back), where a
// quoted field closes, and the number scanners, which must give what sscanf
// gives, bit for bit, on every input.
#include "formats/lastextinput.hpp"

#include "core/mydefs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A stream over `text`, closed with the object.
class TextStream {
 public:
  explicit TextStream(const std::string& text) : bytes(text) {
    stream = bytes.empty() ? fopen("/dev/null", "r") : fmemopen(bytes.data(), bytes.size(), "r");
  }
  ~TextStream() {
    if (stream) fclose(stream);
  }
  FILE* stream;

 private:
  std::string bytes;
};

std::vector<std::string> all_lines(LAStextLines& lines) {
  std::vector<std::string> got;
  size_t length;
  while (const char* line = lines.next(length)) {
    EXPECT_EQ(strlen(line), length);
    got.emplace_back(line, length);
  }
  return got;
}

TEST(TextLines, BreaksAndTheLastLine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"unix breaks", "1 2 3\n4 5 6\n", {"1 2 3", "4 5 6"}},
      {"windows breaks", "1 2 3\r\n4 5 6\r\n", {"1 2 3", "4 5 6"}},
      {"last line without a break", "1 2 3\n4 5 6", {"1 2 3", "4 5 6"}},
      {"empty lines count", "\n\r\n1\n\n", {"", "", "1", ""}},
      {"a lone carriage return ends a line", "1\r2\n", {"1", "2"}},
      {"carriage returns alone", "1 2 3\r4 5 6\r7 8 9\r", {"1 2 3", "4 5 6", "7 8 9"}},
      {"breaks mixed", "1\r\n2\r3\n\r\r\n4", {"1", "2", "3", "", "", "4"}},
      {"last line after a carriage return", "1\r2", {"1", "2"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextStream text(c.text);
    LAStextLines lines;
    lines.attach(text.stream);
    EXPECT_EQ(all_lines(lines), c.lines);
  }
}

// A line longer than the block comes whole as far as the block holds it and
// is dropped whole: what follows it starts at the next line.
TEST(TextLines, LongerThanTheBlock) {
  const std::string overlong(LAStextLines::CAPACITY + 1000, '7');
  const std::string exact(LAStextLines::CAPACITY, '8');
  TextStream text("first\n" + overlong + "\nafter\n" + exact + "\nlast");
  LAStextLines lines;
  lines.attach(text.stream);
  size_t length;
  EXPECT_STREQ(lines.next(length), "first");
  EXPECT_FALSE(lines.truncated());
  const char* line = lines.peek(length);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(length, LAStextLines::CAPACITY);
  EXPECT_TRUE(lines.truncated());
  EXPECT_EQ(std::string(line, 10), "7777777777");
  // Peeking again gives the same line.
  EXPECT_EQ(lines.peek(length), line);
  lines.advance();
  EXPECT_STREQ(lines.next(length), "after");
  // A line of exactly the block's size has no room for its break.
  line = lines.next(length);
  EXPECT_EQ(length, LAStextLines::CAPACITY);
  EXPECT_TRUE(lines.truncated());
  EXPECT_STREQ(lines.next(length), "last");
  EXPECT_EQ(lines.next(length), nullptr);
}

// A carriage return that is the last byte of a full block: the line feed
// read with the next block belongs to its break. A line longer than the
// block ends at a carriage return too.
TEST(TextLines, CarriageReturnsAtTheBlocksEnd) {
  const std::string filling(LAStextLines::CAPACITY - 1, '5');
  const std::string overlong(LAStextLines::CAPACITY + 10, '7');
  TextStream text(filling + "\r\nnext\r" + overlong + "\r\nafter\r" + filling + "\rlast");
  LAStextLines lines;
  lines.attach(text.stream);
  size_t length;
  ASSERT_NE(lines.next(length), nullptr);
  EXPECT_EQ(length, filling.size());
  EXPECT_FALSE(lines.truncated());
  EXPECT_STREQ(lines.next(length), "next");
  ASSERT_NE(lines.next(length), nullptr);
  EXPECT_TRUE(lines.truncated());
  EXPECT_STREQ(lines.next(length), "after");
  ASSERT_NE(lines.next(length), nullptr);
  EXPECT_EQ(length, filling.size());
  EXPECT_STREQ(lines.next(length), "last");
  EXPECT_EQ(lines.next(length), nullptr);
}

// Looking ahead copies the next lines that are not empty and moves past
// none of them, whatever ends them, also where they lie beyond the bytes
// read so far; it stops at the end of the input and at a line longer than
// the block.
TEST(TextLines, LookingAhead) {
  struct Case {
    const char* name;
    std::string before;  // moved past first
    std::string text;
    size_t count;
    std::vector<std::string> ahead;
  } cases[] = {
      {"breaks of every kind", "x y z\n", "1\r\n\r\n2\r3\n\n4", 3, {"1", "2", "3"}},
      {"fewer lines than asked", "x y z\r\n", "1\r\n2\r\n", 5, {"1", "2"}},
      {"nothing after the names", "x y z\n", "", 2, {}},
      {"beyond the bytes read", std::string(LAStextLines::CAPACITY - 3, 'n') + "\n", "1 2\n3 4\r\n5 6", 9,
       {"1 2", "3 4", "5 6"}},
      {"a line longer than the block", "x\n", "1\n" + std::string(LAStextLines::CAPACITY, '7') + "\n2\n", 3, {"1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextStream text(c.before + c.text);
    LAStextLines lines;
    lines.attach(text.stream);
    size_t length;
    ASSERT_NE(lines.next(length), nullptr);
    EXPECT_EQ(lines.look_ahead(c.count), c.ahead);
    // Every line is still there to be read, as it was.
    TextStream again(c.text);
    LAStextLines expected;
    expected.attach(again.stream);
    EXPECT_EQ(all_lines(lines), all_lines(expected));
  }
}

// A line peek handed out is taken back by looking ahead: it is the first
// line looked at, and is read again whole, whatever ended it.
TEST(TextLines, LookingAheadTakesBackAPeekedLine) {
  for (const std::string text : {"x y z\n1\n2\n", "x y z\r\n1\r\n2", "x y z\r1\r2\r"}) {
    SCOPED_TRACE(text);
    TextStream stream(text);
    LAStextLines lines;
    lines.attach(stream.stream);
    size_t length;
    ASSERT_STREQ(lines.peek(length), "x y z");
    EXPECT_EQ(lines.look_ahead(2), (std::vector<std::string>{"x y z", "1"}));
    EXPECT_EQ(all_lines(lines), (std::vector<std::string>{"x y z", "1", "2"}));
  }
}

TEST(TextLines, DropAndRewind) {
  TextStream text("a\nb\nc\n");
  ASSERT_EQ(fgetc(text.stream), 'a');  // attach starts where the stream is
  LAStextLines lines;
  lines.attach(text.stream);
  size_t length;
  EXPECT_TRUE(lines.drop(1));
  EXPECT_STREQ(lines.next(length), "b");
  EXPECT_FALSE(lines.drop(2));
  ASSERT_TRUE(lines.rewind());
  EXPECT_EQ(all_lines(lines), (std::vector<std::string>{"", "b", "c"}));

  // A pipe cannot go back.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "p\n", 2), 2);
  close(fds[1]);
  FILE* piped = fdopen(fds[0], "r");
  LAStextLines from_pipe;
  from_pipe.attach(piped);
  EXPECT_STREQ(from_pipe.next(length), "p");
  EXPECT_FALSE(from_pipe.rewind());
  fclose(piped);
}

// What a pipe gives, past the size of a pipe's buffer, is held and read again
// from its start, as many times as asked; a file needs no holding.
TEST(TextLines, HeldPipesGoBack) {
  std::string text;
  for (int k = 0; k < 20000; k++) text += std::to_string(k) + " 1 2\n";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&text, fd = fds[1]]() {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += (size_t)n;
    }
    close(fd);
  });
  FILE* piped = fdopen(fds[0], "r");
  EXPECT_FALSE(las_text_seekable(piped));
  std::string failure;
  FILE* held = las_held_copy(piped, failure);
  writer.join();
  fclose(piped);
  ASSERT_NE(held, nullptr) << failure;
  EXPECT_TRUE(las_text_seekable(held));
  LAStextLines lines;
  lines.attach(held);
  for (int pass = 0; pass < 2; pass++) {
    const std::vector<std::string> got = all_lines(lines);
    ASSERT_EQ(got.size(), 20000u);
    EXPECT_EQ(got.back(), "19999 1 2");
    ASSERT_TRUE(lines.rewind());
  }
  fclose(held);

  TextStream file("1 2 3\n");
  EXPECT_TRUE(las_text_seekable(file.stream));
}

// A line joined in place with the lines after it is one record, the line
// breaks between them kept as they were, whatever ends them, also where the
// lines lie beyond the bytes read or a carriage return is the block's last
// byte; moving past it moves past every line in it. Taken back, the lines
// are read again alone.
TEST(TextLines, JoiningTheNextLines) {
  struct Case {
    const char* name;
    std::string before;  // moved past first
    std::string text;
    int joins;
    std::string record;
  } cases[] = {
      {"line feeds", "", "1,\"two\nlines\",2\nnext\n", 1, "1,\"two\nlines\",2"},
      {"both", "", "1,\"two\r\nlines\",2\r\nnext\r\n", 1, "1,\"two\r\nlines\",2"},
      {"carriage returns, three lines", "", "1,\"a\rb\rc\",2\rnext\r", 2, "1,\"a\rb\rc\",2"},
      {"an empty line within", "", "1,\"a\n\nc\",2\nnext\n", 2, "1,\"a\n\nc\",2"},
      {"beyond the bytes read", std::string(LAStextLines::CAPACITY - 6, 'n') + "\n", "1,\"a\nb\",2\nnext\n", 1,
       "1,\"a\nb\",2"},
      {"a carriage return the block's last byte", std::string(LAStextLines::CAPACITY - 5, 'n') + "\n",
       "1,\"a\r\nb\",2\r\nnext\r\n", 1, "1,\"a\r\nb\",2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool taken_back : {false, true}) {
      TextStream text(c.before + c.text + "last");
      LAStextLines lines;
      lines.attach(text.stream);
      size_t length;
      if (!c.before.empty()) {
        ASSERT_NE(lines.next(length), nullptr);
      }
      const I64 passed = lines.passed();
      char* line = lines.peek(length);
      ASSERT_NE(line, nullptr);
      const std::string first(line, length);
      for (int k = 0; k < c.joins; k++) ASSERT_TRUE(lines.join_next(line, length));
      EXPECT_EQ(std::string(line, length), c.record);
      EXPECT_EQ(strlen(line), length);
      EXPECT_EQ(lines.joined(), c.joins);
      if (taken_back) {
        lines.unjoin(line, length);
        EXPECT_EQ(std::string(line, length), first);
        EXPECT_EQ(strlen(line), length);
        lines.advance();
        EXPECT_EQ(lines.passed(), passed + 1);
        // The lines joined before, then the rest.
        TextStream again(c.text + "last");
        LAStextLines expected;
        expected.attach(again.stream);
        std::vector<std::string> rest = all_lines(expected);
        rest.erase(rest.begin());
        EXPECT_EQ(all_lines(lines), rest);
      } else {
        lines.advance();
        EXPECT_EQ(lines.passed(), passed + 1 + c.joins);
        EXPECT_EQ(all_lines(lines), (std::vector<std::string>{"next", "last"}));
      }
    }
  }
}

// Where the input ends, or the lines together are longer than the block,
// the line stays as it was and is read as it was.
TEST(TextLines, JoiningAtTheEnd) {
  const std::string overlong(LAStextLines::CAPACITY, 'b');
  for (const std::string& rest : {std::string(), overlong + "\nlast"}) {
    SCOPED_TRACE(rest.size());
    TextStream text("x\n1,\"a\n" + rest);
    LAStextLines lines;
    lines.attach(text.stream);
    size_t length;
    ASSERT_NE(lines.next(length), nullptr);
    char* line = lines.peek(length);
    EXPECT_FALSE(lines.join_next(line, length));
    EXPECT_EQ(std::string(line, length), "1,\"a");
    EXPECT_EQ(lines.joined(), 0);
    lines.advance();
    EXPECT_EQ(lines.passed(), 2);
    if (rest.empty()) {
      EXPECT_EQ(lines.next(length), nullptr);
    } else {
      ASSERT_NE(lines.next(length), nullptr);
      EXPECT_TRUE(lines.truncated());
      EXPECT_STREQ(lines.next(length), "last");
    }
  }
}

// Double quotes and backslashes are found once among the bytes read: a line
// holds one or not, whatever the lines before and after it hold, also once
// joined with lines read after it.
TEST(TextLines, LinesHoldingQuotesOrBackslashes) {
  TextStream text("1 2 3\n\"a\" 2 3\n1 2 3\nc:\\ 2 3\n1 2 3\n1 \"\\ 3\n1 2 3");
  LAStextLines lines;
  lines.attach(text.stream);
  std::vector<bool> marked;
  size_t length;
  while (lines.peek(length)) {
    marked.push_back(lines.marked());
    lines.advance();
  }
  EXPECT_EQ(marked, (std::vector<bool>{false, true, false, true, false, true, false}));

  // A backslash in a line joined beyond the bytes read.
  TextStream joined(std::string(LAStextLines::CAPACITY - 8, 'n') + "\n1 \"a\nb\\ c\" 2\n");
  LAStextLines far;
  far.attach(joined.stream);
  ASSERT_NE(far.next(length), nullptr);
  char* line = far.peek(length);
  EXPECT_TRUE(far.marked());
  EXPECT_FALSE(far.backslashed());
  ASSERT_TRUE(far.join_next(line, length));
  EXPECT_EQ(std::string(line, length), "1 \"a\nb\\ c\" 2");
  EXPECT_TRUE(far.backslashed());
}

// ------------------------------------------------------------------ quotes

// Where a quoted field closes, as its writer wrote it: RFC 4180 first (""
// is a quote, a backslash before the closing quote is text, as write.csv
// keeps it); backslashes escape quotes only in a field RFC 4180 leaves
// malformed, as R's write.table writes a quote (\"), also at the field's end.
TEST(TextQuotes, ClosingQuoteAsTheWriterWroteIt) {
  const struct {
    const char* name;
    const char* line;  // the opening quote first
    char separator;
    const char* field;  // up to the closing quote; what follows is the rest
  } cases[] = {
      {"plain", "\"curb, left\" 7", ' ', "\"curb, left\""},
      {"doubled", "\"say \"\"hi\"\", twice\",7", ',', "\"say \"\"hi\"\", twice\""},
      {"doubled at the start", "\"\"\"q\"\"\",7", ',', "\"\"\"q\"\"\""},
      {"a backslash ending a csv field", "\"C:\\dir\\\",2.5", ',', "\"C:\\dir\\\""},
      {"a backslash ending a field before a blank", "\"dir\\\" 2.5", ' ', "\"dir\\\""},
      {"escaped", "\"pole \\\"a\\\"\" 7.5", ' ', "\"pole \\\"a\\\"\""},
      {"escaped, tabs", "\"say \\\"hi\\\", left\"\t7.5", '\t', "\"say \\\"hi\\\", left\""},
      {"escaped at the end", "\"5\\\"\" 7.5", ' ', "\"5\\\"\""},
      {"escaped at the end, quoted fields after", "\"5\\\"\" \"x\" 7.5", ' ', "\"5\\\"\""},
      {"escaped alone", "\"\\\"\",7.5", ',', "\"\\\"\""},
      {"escaped at the end of the line", "\"a \\\"b\\\"\"", ';', "\"a \\\"b\\\"\""},
      // An escaped quote before the separator, where the next quote closes.
      {"escaped before a blank", "\"12\\\" pipe\" 7.5", ' ', "\"12\\\" pipe\""},
      {"escaped before a tab, quoted fields after", "\"12\\\" pipe\"\t\"x\"\t7.5", '\t', "\"12\\\" pipe\""},
      // A backslash ending a field followed by another quoted field.
      {"a backslash ending a field, quoted fields after", "\"C:\\dir\\\" \"x\" 2.5", ' ', "\"C:\\dir\\\""},
      {"a backslash ending a csv field, quoted fields after", "\"C:\\dir\\\",2.5,\"x y\"", ',',
       "\"C:\\dir\\\""},
      // Malformed either way, or without a backslash: RFC 4180's reading.
      {"escaped, no closing quote", "\"a \\\"b 7.5", ' ', "\"a \\\""},
      {"a quote inside, no backslash", "\"a\"b\" 7.5", ' ', "\"a\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char separator = c.separator;
    const char* close =
        las_text_closing_quote(c.line + 1, [separator](const char* q) { return *q == separator || *q == '\0'; });
    EXPECT_EQ(std::string(c.line, close + (*close ? 1 : 0)), c.field);
  }
}

// ------------------------------------------------------------------ numbers

template <typename T>
struct Scanned {
  bool ok;
  T value;
  long taken;
  bool operator==(const Scanned& o) const {
    if (ok != o.ok) return false;
    if (!ok) return true;
    return taken == o.taken && std::memcmp(&value, &o.value, sizeof(T)) == 0;
  }
};

template <typename T>
std::ostream& operator<<(std::ostream& out, const Scanned<T>& s) {
  return out << (s.ok ? "ok " : "fail ") << std::hexfloat << s.value << " taken " << s.taken;
}

Scanned<F64> ours_f64(const std::string& text) {
  const char* p = text.c_str();
  Scanned<F64> s{false, 0.0, 0};
  s.ok = las_scan_f64(p, text.c_str() + text.size(), s.value);
  s.taken = p - text.c_str();
  return s;
}

Scanned<F64> library_f64(const std::string& text) {
  Scanned<F64> s{false, 0.0, 0};
  int taken = 0;
  s.ok = sscanf(text.c_str(), "%lf%n", &s.value, &taken) == 1;
  s.taken = taken;
  return s;
}

Scanned<F32> ours_f32(const std::string& text) {
  const char* p = text.c_str();
  Scanned<F32> s{false, 0.0f, 0};
  s.ok = las_scan_f32(p, text.c_str() + text.size(), s.value);
  s.taken = p - text.c_str();
  return s;
}

Scanned<F32> library_f32(const std::string& text) {
  Scanned<F32> s{false, 0.0f, 0};
  int taken = 0;
  s.ok = sscanf(text.c_str(), "%f%n", &s.value, &taken) == 1;
  s.taken = taken;
  return s;
}

// Where the fast path stops and the library takes over, and the forms only
// the library reads.
const char* const TRICKY[] = {
    "1",       "-1",       "+1",        "+-1",      "-+1",     "1.",       ".5",       "-.5",      "+.5",
    ".",       "-",        "+",         "",         "e5",      "1e",       "1e+",      "1e-",      "1ex",
    "1.e3",    "1E5",      "1e5e",      "0x",       "0x1p3",   "0X1.8P1",  "0xg",      "1x",       "inf",
    "-inf",    "INF",      "infinity",  "in",       "nan",     "-nan",     "nan(12)",  "nanx",     "1e400",
    "-1e400",  "1e-400",   "4.9e-324",  "1e39",     "1e-46",   " 5",       "\t5",      "\v5",      "\r5",
    "12.5m",   "1,5",      "1;5",       "00012",    "1.5e+3x", "9007199254740993",     "0.1",      "-0",
    "123456789012345678901234567890",   "2.2250738585072011e-308", "1.7976931348623157e308",
};

TEST(TextNumbers, RealsAsTheLibraryScansThem) {
  for (const char* text : TRICKY) {
    SCOPED_TRACE(std::string("'") + text + "'");
    EXPECT_EQ(ours_f64(text), library_f64(text));
    EXPECT_EQ(ours_f32(text), library_f32(text));
  }
}

// Random numbers in every notation, and random strings of the characters
// numbers are made of.
TEST(TextNumbers, RealsAsTheLibraryScansThemAtRandom) {
  std::mt19937_64 random(20240611);
  char text[64];
  for (int i = 0; i < 200000; i++) {
    const F64 value = std::ldexp((F64)(random() >> 11), (int)(random() % 200) - 150) * (random() % 2 ? 1 : -1);
    const char* formats[] = {"%.17g", "%.3f", "%g", "%.9e", "%.1f"};
    std::snprintf(text, sizeof(text), formats[i % 5], value);
    ASSERT_EQ(ours_f64(text), library_f64(text)) << text;
    ASSERT_EQ(ours_f32(text), library_f32(text)) << text;
  }
  const char alphabet[] = "0123456789.-+eExXpainf ";
  for (int i = 0; i < 200000; i++) {
    const size_t length = 1 + random() % 12;
    for (size_t k = 0; k < length; k++) text[k] = alphabet[random() % (sizeof(alphabet) - 1)];
    text[length] = '\0';
    ASSERT_EQ(ours_f64(text), library_f64(text)) << text;
    ASSERT_EQ(ours_f32(text), library_f32(text)) << text;
  }
}

// A number that fills its field is the library's number where what follows
// it ends the field, and no number where other text does ("12.5m", "1e").
template <typename T>
void expect_field_as_the_library(const std::string& text, Scanned<T> library) {
  std::array<bool, 256> ends{};
  ends[' '] = ends[','] = ends['\0'] = true;
  const bool whole = library.ok && ends[(U8)text[(size_t)library.taken]];
  const char* p = text.c_str();
  T value{};
  const bool ok = lastextscan::scan_real_field(p, text.c_str() + text.size(), value, ends);
  EXPECT_EQ(ok, whole);
  if (ok) {
    EXPECT_EQ(p - text.c_str(), library.taken);
    EXPECT_EQ(std::memcmp(&value, &library.value, sizeof(T)), 0);
  } else {
    EXPECT_EQ(p, text.c_str());
  }
}

TEST(TextNumbers, FieldsAreReadWhole) {
  for (const char* number : TRICKY) {
    for (const char* behind : {"", " 7", ",7", "m", "#"}) {
      const std::string text = std::string(number) + behind;
      SCOPED_TRACE("'" + text + "'");
      expect_field_as_the_library(text, library_f64(text));
      expect_field_as_the_library(text, library_f32(text));
    }
  }
}

// "%d" and "%lld" as the library reads them, except that values beyond the
// type saturate (the library keeps the low 32 bits of a 64-bit "%d").
TEST(TextNumbers, Integers) {
  struct Case {
    const char* text;
    bool ok;
    I64 value32, value64;
    long taken;
  } cases[] = {
      {"42", true, 42, 42, 2},
      {" \t-17x", true, -17, -17, 5},
      {"+8", true, 8, 8, 2},
      {"12.7", true, 12, 12, 2},
      {"1e3", true, 1, 1, 1},
      {"2147483647", true, 2147483647, 2147483647, 10},
      {"2147483648", true, 2147483647, 2147483648LL, 10},
      {"-2147483648", true, -2147483647 - 1, -2147483648LL, 11},
      {"-2147483649", true, -2147483647 - 1, -2147483649LL, 11},
      {"4294967297", true, 2147483647, 4294967297LL, 10},
      {"99999999999999999999", true, 2147483647, 9223372036854775807LL, 20},
      {"-99999999999999999999", true, -2147483647 - 1, -9223372036854775807LL - 1, 21},
      {"", false, 0, 0, 0},
      {"-", false, 0, 0, 0},
      {"+-5", false, 0, 0, 0},
      {"- 5", false, 0, 0, 0},
      {"x1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* p = c.text;
    I32 v32 = 77;
    EXPECT_EQ(las_scan_i32(p, v32), c.ok);
    EXPECT_EQ(p - c.text, c.taken);
    EXPECT_EQ(v32, c.ok ? c.value32 : 77);
    p = c.text;
    I64 v64 = 77;
    EXPECT_EQ(las_scan_i64(p, v64), c.ok);
    EXPECT_EQ(v64, c.ok ? c.value64 : 77);
    // Within 32 bits the library agrees.
    int library = 0;
    const bool library_ok = sscanf(c.text, "%d", &library) == 1;
    EXPECT_EQ(library_ok, c.ok);
    if (c.ok && c.value64 == c.value32) {
      EXPECT_EQ(library, v32);
    }
  }
}

}  // namespace
