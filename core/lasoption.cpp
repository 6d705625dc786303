// Reading the values of an option, its standard messages, option text split
// into words, and the number formats of option text.
#include "core/lasoption.hpp"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>

// ------------------------------------------------------------------ numbers

// True when strto* stopped at the end of a text it read something from.
static bool whole(const char* text, const char* end) { return end != text && *end == '\0'; }

bool las_read_f64(const char* text, F64* value) {
  char* end;
  // strtod skips leading blanks and reads "inf" and "nan", which isfinite then rejects. An
  // overflowing text returns HUGE_VAL and is refused the same way.
  const F64 v = strtod(text, &end);
  if (!whole(text, end) || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool las_read_f32(const char* text, F32* value) {
  char* end;
  // Here too a value beyond float range becomes infinite and is rejected.
  const F32 v = strtof(text, &end);
  if (!whole(text, end) || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool las_read_i32(const char* text, I32* value) {
  char* end;
  // errno is cleared first so a stale ERANGE from an earlier call cannot refuse a good number.
  errno = 0;
  const long long v = strtoll(text, &end, 10);
  // Reading into long long and then checking the I32 bounds refuses values such as "3000000000",
  // which strtoll accepts.
  if (!whole(text, end) || errno == ERANGE || v < I32_MIN || v > I32_MAX) return false;
  *value = (I32)v;
  return true;
}

// No sign: a minus would wrap to a large value that passes as a number.
bool las_read_u32(const char* text, U32* value) {
  const char* digits = text;
  while (isspace((unsigned char)*digits)) digits++;
  if (*digits == '-') return false;
  char* end;
  errno = 0;
  const unsigned long long v = strtoull(text, &end, 10);
  if (!whole(text, end) || errno == ERANGE || v > U32_MAX) return false;
  *value = (U32)v;
  return true;
}

// ------------------------------------------------------------------ values

// Token k of a blank-separated list; the last token for every k past it.
static std::string word_of(const char* list, size_t k) {
  // For example, with "min max", k 0 gives "min", and k 1 or 7 both give "max", because the loop
  // ends on the last word assigned. An empty or all-blank list gives an empty string.
  std::string word;
  size_t index = 0;
  const char* p = list;
  while (*p) {
    while (*p == ' ') p++;
    if (*p == '\0') break;
    const char* start = p;
    while (*p && *p != ' ') p++;
    word.assign(start, p);
    if (index++ == k) break;
  }
  return word;
}

// A failed read leaves the typed field and f64 at their defaults and returns false. Any conversion
// other than the four numeric ones, "%s" included, accepts the text unread.
static bool read_value(const std::string& conversion, LASoptionValue& value) {
  const char* text = value.text;
  if (conversion == "%lf") return las_read_f64(text, &value.f64);
  if (conversion == "%f") {
    if (!las_read_f32(text, &value.f32)) return false;
    value.f64 = value.f32;
    return true;
  }
  if (conversion == "%d") {
    if (!las_read_i32(text, &value.i32)) return false;
    value.f64 = value.i32;
    return true;
  }
  if (conversion == "%u") {
    if (!las_read_u32(text, &value.u32)) return false;
    value.f64 = value.u32;
    return true;
  }
  return true;  // "%s": the text as it stands
}

// Short-circuit keeps argument[1] unread when argument[0] is not '-', so an empty argument is safe
// to test. A lone "-" is no option word because its second character is the terminator.
bool las_is_option_word(const char* argument) {
  return argument[0] == '-' && isalpha((unsigned char)argument[1]) != 0;
}

// Precondition: argv[i] is the option word. All `count` required values must exist before any is
// read; for example, with argc 4, i 1 and count 2, the check 3 >= 4 fails and argv[2] and argv[3]
// are taken. Further values (k past count) are then taken one at a time until one is refused.
bool las_take_option_values(const LASoption& option, int i, int argc, char* argv[], LASoptionCall& call) {
  call.option = &option;
  call.typed = argv[i];
  call.values.clear();
  if (i + (int)option.count >= argc) {
    laserror("%s", call.needs_message().c_str());
    return false;
  }
  for (int k = 1;; k++) {
    const bool further = k > (int)option.count;
    if (further) {
      // `more` bounds the number of further values; for example, count 1 and more 2 allow k 2 and
      // 3 and stop before k 4. LAS_OPTION_LIST lifts the bound, so only argc and the qualifying
      // test end the list.
      const bool more_allowed = option.more == LAS_OPTION_LIST || k <= (int)option.count + (int)option.more;
      if (!more_allowed || i + k >= argc) break;
      const char* next = argv[i + k];
      // With no `further` test, the next argument must begin with a digit. A negative or
      // leading-dot number such as "-5" or ".5" therefore ends the further values.
      if (!(option.further ? option.further(next) : isdigit((unsigned char)next[0]) != 0)) break;
    }
    // Only required values are checked here. A further value that looks like an option word
    // already fails the qualifying test above.
    if (!further && option.options_end_values && las_is_option_word(argv[i + k])) {
      laserror("%s", call.needs_message().c_str());
      return false;
    }
    LASoptionValue value;
    value.text = argv[i + k];
    // The value is pushed before it is read so that invalid_message finds its text at values[k-1]
    // for {arg}.
    call.values.push_back(value);
    if (!read_value(word_of(option.conversions, k - 1), call.values.back())) {
      laserror("%s", call.invalid_message(k - 1).c_str());
      return false;
    }
  }
  return true;
}

// ------------------------------------------------------------------ messages

// A list written "x, y, z" names its values without the commas.
std::string LASoptionCall::value_name(size_t k) const {
  std::string name = word_of(option->values, k);
  // For example, for values "x, y, z", value 0 is named "x" and value 2 is named "z".
  if (!name.empty() && name.back() == ',') name.pop_back();
  return name;
}

std::string LASoptionCall::needs_message() const {
  // A row's own `needs` template replaces the whole default. Otherwise, with count 2 and values
  // "min max", the text reads "'-x' needs 2 arguments: min max", where -x is the word as typed.
  if (option->needs) return las_option_message(option->needs, *this);
  std::string text = "'{option}' needs ";
  if (option->more == LAS_OPTION_LIST) text += "at least ";
  text += option->count == 1 ? "{count} argument: {values}" : "{count} arguments: {values}";
  return las_option_message(text.c_str(), *this);
}

std::string LASoptionCall::invalid_message(size_t k) const {
  const char* templ = option->invalid;
  // `invalid_more` applies only to values past `count`, that is the further ones.
  if (k >= option->count && option->invalid_more) templ = option->invalid_more;
  return las_option_message(templ ? templ : "{needs} but '{arg}' is no valid {name}", *this, k);
}

// Only a '{' that has a later '}' can open a field. An unknown name copies just the '{' and goes
// on scanning after it, so the rest of the braces appear literally. {arg} for k past the values
// read gives an empty text.
std::string las_option_message(const char* templ, const LASoptionCall& call, size_t k) {
  std::string out;
  for (const char* p = templ; *p; p++) {
    const char* close = (*p == '{') ? strchr(p, '}') : nullptr;
    if (close == nullptr) {
      out += *p;
      continue;
    }
    const std::string field(p + 1, close);
    if (field == "option") {
      out += call.typed;
    } else if (field == "count") {
      out += std::to_string(call.option->count);
    } else if (field == "values") {
      out += call.option->values;
    } else if (field == "needs") {
      out += call.needs_message();
    } else if (field == "arg") {
      out += k < call.values.size() ? call.values[k].text : "";
    } else if (field == "name") {
      out += call.value_name(k);
    } else {
      out += *p;  // not a field: the brace stands as written
      continue;
    }
    // The loop's p++ then moves past the '}'.
    p = close;
  }
  return out;
}

// No value names means the name alone. A row with required values and LAS_OPTION_LIST shows both,
// as in "-x <a> ...".
std::string las_option_synopsis(const LASoption& option) {
  std::string out = option.name;
  if (option.values == nullptr || option.values[0] == '\0') return out;
  if (option.count > 0) {
    out += std::string(" <") + option.values + ">";
  } else if (option.more > 0) {
    out += std::string(" [") + option.values + "]";
  }
  if (option.more == LAS_OPTION_LIST) out += " ...";
  return out;
}

std::string las_option_help_lines(const std::vector<std::pair<const LASoption*, const char*>>& rows) {
  size_t width = 0;
  // The first pass finds the widest synopsis so that every help starts in the same column. With
  // synopses of 10 and 14 characters, the shorter gets 6 blanks and the longer 2.
  for (const auto& [option, help] : rows) width = std::max(width, las_option_synopsis(*option).size());
  std::string text;
  for (const auto& [option, help] : rows) {
    const std::string synopsis = las_option_synopsis(*option);
    text += "  " + synopsis;
    if (help && help[0]) text += std::string(width - synopsis.size() + 2, ' ') + help;
    text += '\n';
  }
  return text;
}

// ------------------------------------------------------------------ option text

LASoptionWords::LASoptionWords(const char* text) : text(text ? text : "") {
  // argv[0] is a writable empty string, so blanking it by writing a terminator stays defined.
  static char program[] = "";
  words.push_back(program);
  // The words point into this object's own copy of the text, with blanks overwritten by
  // terminators in place. That is why argv() is valid only while the object lives, and why copying
  // is deleted.
  char* p = this->text.data();
  while (*p) {
    if (*p == ' ') {
      p++;
      continue;
    }
    words.push_back(p);
    while (*p && *p != ' ') p++;
    // Of a run of blanks only the first becomes '\0' and the rest are skipped. For example, "a  b"
    // gives argv "", "a", "b", null and argc 3.
    if (*p) *p++ = '\0';
  }
  words.push_back(nullptr);
}

void las_option_text(std::string& text, const char* word) {
  text += word;
  text += ' ';
}

// The check uses the same readers the option parsers use, so the written text is known to parse
// back to exactly the value. A NaN never compares equal and so always takes the exact format.
static bool reads_back(const char* text, F64 value) {
  F64 back;
  return las_read_f64(text, &back) && back == value;
}
static bool reads_back(const char* text, F32 value) {
  F32 back;
  return las_read_f32(text, &back) && back == value;
}

// The customary text of the value when it reads back to the value itself,
// else the text with every digit the type needs.
template <typename T>
static void number(std::string& text, const char* format, const char* exact, T value) {
  char buffer[512];  // "%lf" of the largest double takes 316 characters
  snprintf(buffer, sizeof(buffer), format, (F64)value);
  // For example, 1e-7 under "%lf" prints "0.000000", which reads back as 0, so the exact "%.17g"
  // form is written instead.
  if (!reads_back(buffer, value)) snprintf(buffer, sizeof(buffer), exact, (F64)value);
  las_option_text(text, buffer);
}

void las_option_text_lf(std::string& text, F64 value) { number<F64>(text, "%lf", "%.17g", value); }
void las_option_text_f(std::string& text, F32 value) { number<F32>(text, "%f", "%.9g", value); }
void las_option_text_g(std::string& text, F64 value) { number<F64>(text, "%g", "%.17g", value); }
void las_option_text_g(std::string& text, F32 value) { number<F32>(text, "%g", "%.9g", value); }
void las_option_text_3f(std::string& text, F32 value) { number<F32>(text, "%.3f", "%.9g", value); }
// An integer's decimal text is always exact, so no read-back is needed.
void las_option_text_d(std::string& text, I64 value) { las_option_text(text, std::to_string(value).c_str()); }
