// Reading text points "x y z i" through LASreaderTXT::read_point from the page
// cache: the line block, the parse steps, the number scanners and the
// quantising. Times the populate pass (which parses x, y and z) and the
// reading pass (all four columns) apart, best of several runs, in lines per
// second on one core, for four shapes of the same points: blank-separated
// lines read with "-iparse xyzi"; a data frame's comma-separated table under
// its header line "x,y,z,intensity", and the same separated by blanks under
// "x y z intensity", each read by the layout its header gives; and that
// blank table with the intensity padded to a width of four, as a printf or
// savetxt format writes it, so that most lines are split at runs of blanks.
// The files (20 million lines by default) are generated once by the text
// fixture builder; the first run warms the cache.
//
//   lasreader_txt_bench [lines] [runs] [file]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/lasreader_txt.hpp"
#include "support/txt_fixture.hpp"

namespace {

enum class Table { NONE, COMMAS, BLANKS, PADDED };

// The fixture's lines "x y z i" with the intensity right-aligned to four
// characters.
std::string padded(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const size_t last = text.rfind(' ', end) + 1;
    out.append(text, start, last - start);
    out.append(last + 4 > end ? last + 4 - end : 0, ' ');
    out.append(text, last, end + 1 - last);
  }
  return out;
}

void generate(const std::string& path, uint64_t lines, Table table) {
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  if (table == Table::COMMAS) fputs("x,y,z,intensity\n", out);
  if (table == Table::BLANKS) fputs("x y z intensity\n", out);
  if (table == Table::PADDED) fputs("# x y z intensity\n", out);
  constexpr uint64_t BATCH = 1000000;
  for (uint64_t first = 0; first < lines; first += BATCH) {
    std::string text = txtfix::xyzi_lines(std::min(BATCH, lines - first), 1 + (uint32_t)(first / BATCH), first);
    if (table == Table::COMMAS) std::replace(text.begin(), text.end(), ' ', ',');
    if (table == Table::PADDED) text = padded(text);
    fwrite(text.data(), 1, text.size(), out);
  }
  fclose(out);
}

void generate_once(const std::string& path, uint64_t lines, Table table) {
  if (FILE* existing = fopen(path.c_str(), "rb")) {
    fclose(existing);
    return;
  }
  std::printf("generating %llu lines into %s\n", (unsigned long long)lines, path.c_str());
  generate(path, lines, table);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timing {
  double populate = 1e30;  // the populate pass inside open
  double reading = 1e30;   // reading every point
  long long points = 0;
};

void time_once(const std::string& path, const char* parse_string, bool populate, Timing& best) {
  LASreaderTXT reader(nullptr);
  const auto start = std::chrono::steady_clock::now();
  if (!reader.open(path.c_str(), 0, parse_string, 0, populate)) std::exit(1);
  const double opened = seconds_since(start);
  const auto reading = std::chrono::steady_clock::now();
  long long points = 0;
  while (reader.read_point()) points++;
  const double read = seconds_since(reading);
  reader.close();
  if (populate) best.populate = std::min(best.populate, opened);
  best.reading = std::min(best.reading, read);
  best.points = points;
}

void report(const char* shape, const Timing& plain, const Timing& populated) {
  std::printf("%s: %lld points\n", shape, plain.points);
  std::printf("  reading pass   %7.3f s  %6.2f M lines/s\n", plain.reading, plain.points / plain.reading / 1e6);
  std::printf("  populate pass  %7.3f s  %6.2f M lines/s\n", populated.populate,
              populated.points / populated.populate / 1e6);
  std::printf("  populated read %7.3f s  %6.2f M lines/s\n", populated.reading,
              populated.points / populated.reading / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string path = argc > 3 ? argv[3] : "/tmp/lasreader_txt_bench_" + std::to_string(lines) + ".txt";
  const std::string stem = path.substr(0, path.rfind('.'));
  const std::string table_path = stem + "_table.csv";
  const std::string blank_path = stem + "_table_blanks.txt";
  const std::string padded_path = stem + "_table_padded.txt";
  generate_once(path, lines, Table::NONE);
  generate_once(table_path, lines, Table::COMMAS);
  generate_once(blank_path, lines, Table::BLANKS);
  generate_once(padded_path, lines, Table::PADDED);
  set_message_log_level(WARNING);
  struct Shape {
    const char* name;
    const std::string& path;
    const char* parse_string;
    Timing plain, populated;
  } shapes[] = {{"lines read with xyzi", path, "xyzi", {}, {}},
                {"table under x,y,z,intensity", table_path, nullptr, {}, {}},
                {"table under x y z intensity", blank_path, nullptr, {}, {}},
                {"padded table under # x y z intensity", padded_path, nullptr, {}, {}}};
  for (Shape& s : shapes) time_once(s.path, s.parse_string, false, s.plain);  // warms the cache
  for (int r = 0; r < runs; r++) {
    for (Shape& s : shapes) {
      time_once(s.path, s.parse_string, false, s.plain);
      time_once(s.path, s.parse_string, true, s.populated);
    }
  }
  for (const Shape& s : shapes) report(s.name, s.plain, s.populated);
  return 0;
}
