// The read opener's opening part: the parse that hands the arguments on to
// filter, transform and ignore rules after the input options
// (lasreadopener_options.cpp), and the choice, configuration, opening and
// reopening of the readers.
#include "core/lasreadopener.hpp"

#include <cstdlib>
#include <cstring>

#include "core/lasreader.hpp"
#include "core/lasutility.hpp"
#include "filters/lasfilter.hpp"
#include "filters/lasignore.hpp"
#include "formats/lasformats.hpp"
#include "index/lascopc.hpp"
#include "index/lasindex.hpp"
#include "index/laskdtree.hpp"
#include "io/lasreaderbuffered.hpp"
#include "io/lasreadermerged.hpp"
#include "io/lasreaderpipeon.hpp"
#include "io/lasreaderstored.hpp"
#include "transforms/lasoperation.hpp"
#include "transforms/lastransform.hpp"

LASreadOpener::LASreadOpener() = default;

// The three stay plain public pointers that callers may set; what they hold
// is the opener's.
LASreadOpener::~LASreadOpener() {
  delete filter;
  delete transform;
  delete ignore;
}

namespace {

// Takes what the opener's field holds into an owner, leaving the field empty
// until the owner gives it back.
template <class T>
std::unique_ptr<T> take(T*& field) {
  std::unique_ptr<T> owned(field);
  field = nullptr;
  return owned;
}

// What the field holds, cleaned for a new parse, or a new object.
template <class T>
std::unique_ptr<T> take_cleaned(T*& field) {
  std::unique_ptr<T> owned = take(field);
  if (owned) {
    owned->clean();
  } else {
    owned = std::make_unique<T>();
  }
  return owned;
}

}  // namespace

// ------------------------------------------------------------------ parsing

bool LASreadOpener::parse(int argc, char* argv[], bool parse_ignore, bool suppress_ignore) {
  bool help = false;
  if (!parse_own_options(argc, argv, parse_ignore, suppress_ignore, help)) return false;
  if (help) return true;
  if (!check_neighbors() || !parse_filter(argc, argv) || !parse_transform(argc, argv)) return false;
  // The source ID of each file is put in when the file is opened.
  if (files_are_flightlines != 0 || apply_file_source_ID) point_source_transform()->setPointSource(0);
  return true;
}

// The input options and the ignore rules; `help` when "-h", "-help" or "-hh"
// ended the parse.
bool LASreadOpener::parse_own_options(int argc, char* argv[], bool parse_ignore, bool suppress_ignore, bool& help) {
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '\0') continue;
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "-help") == 0) {
      help = true;
      return true;
    }
    if (strcmp(argv[i], "-hh") == 0) {
      LASfilter().usage();
      LAStransform().usage();
      LASignore().usage();
      usage();
      help = true;
      return true;
    }
    if (strncmp(argv[i], "-ignore_", 8) == 0) {
      if (!parse_ignore_option(i, argc, argv, parse_ignore, suppress_ignore)) return false;
      continue;
    }
    if (!parse_option(i, argc, argv)) return false;
  }
  return true;
}

bool LASreadOpener::parse_ignore_option(int& i, int argc, char* argv[], bool parse_ignore, bool suppress_ignore) {
  if (parse_ignore) {
    std::unique_ptr<LASignore> rules = take(ignore);
    if (!rules) rules = std::make_unique<LASignore>();
    if (!rules->parse(i, argc, argv)) return false;
    ignore = rules.release();
  } else if (!suppress_ignore) {
    LASMessage(WARNING, "this tool does not process '-ignore_xxxx' options");
  }
  return true;
}

// The filter keeps its criteria only when the options gave it any.
bool LASreadOpener::parse_filter(int argc, char* argv[]) {
  std::unique_ptr<LASfilter> parsed = take_cleaned(filter);
  if (!parsed->parse(argc, argv)) return false;
  if (parsed->criteria_count > 0) filter = parsed.release();
  return true;
}

// The transform stays only when the options gave it operations; with
// "-filtered_transform" it takes the filter over.
bool LASreadOpener::parse_transform(int argc, char* argv[]) {
  std::unique_ptr<LAStransform> parsed = take_cleaned(transform);
  if (!parsed->parse(argc, argv)) return false;
  if (parsed->op_count == 0) {
    if (parsed->filtered_transform) {
      LASMessage(WARNING, "no LAStransform specified. '-filtered_transform' has no effect.");
    }
    return true;
  }
  if (parsed->filtered_transform) {
    if (filter) {
      // The filter now chooses the points to transform and drops none; the
      // transform owns it from here.
      parsed->setFilter(take(filter).release());
    } else {
      LASMessage(WARNING, "no LASfilter specified. '-filtered_transform' has no effect.");
    }
  }
  transform = parsed.release();
  return true;
}

// ------------------------------------------------------------------ formats

namespace {

void point_args(LASreaderPointArgs& args, const LASreadOpener& opener) {
  args.translate_intensity = opener.translate_intensity;
  args.scale_intensity = opener.scale_intensity;
  args.scale_factor = opener.get_scale_factor();
  args.offset = opener.get_offset();
  args.point_type = opener.point_type;
  args.populate_header = opener.populate_header;
}

// What the opener hands the reader of a format: the settings and open
// arguments of its options, the class by the rules below.
LASreaderArgs reader_args(LASreadOpener& opener) {
  LASreaderArgs args;
  args.opener = &opener;
  args.las.keep_copc = opener.keep_copc;
  args.las.io_buffer_size = (I32)opener.io_ibuffer_size;
  args.las.decompress_selective = opener.decompress_selective;
  args.asc.comma_not_point = opener.comma_not_point;
  point_args(args.ply, opener);
  args.ply.colours = opener.ply_colours;
  point_args(args.txt, opener);
  args.txt.pts = opener.ipts;
  args.txt.ptx = opener.iptx;
  args.txt.ptx_transform = opener.iptx_transform;
  args.txt.translate_scan_angle = opener.translate_scan_angle;
  args.txt.scale_scan_angle = opener.scale_scan_angle;
  args.txt.attributes = opener.attributes;
  args.txt.parse_string = opener.get_parse_string();
  args.txt.skip_lines = (I32)opener.skip_lines;
  return args;
}

// The class of a file's reader. LAS and VMB by the rescale, reoffset,
// auto-reoffset and offset-adjust settings; the other formats by rescale and
// reoffset, or with offset adjustment by reoffset alone when no transform is
// held (the transform's offset adjustment takes the scale then).
LASreaderArgs file_reader_args(LASreadOpener& opener, const LASformat& format) {
  LASreaderArgs args = reader_args(opener);
  const F64* s = opener.get_scale_factor();
  const F64* o = opener.get_offset();
  const bool has_transform = opener.transform != nullptr;
  if (format.las) {
    if (s && !o && (opener.auto_reoffset || opener.offset_adjust)) {
      // With a transform the offset adjustment takes the new scale factors.
      if (!(opener.offset_adjust && !opener.auto_reoffset && has_transform)) {
        args.rescale = s;
        args.auto_reoffset = true;
      }
    } else if (!s && !o && (opener.auto_reoffset || (opener.offset_adjust && !has_transform))) {
      args.auto_reoffset = true;
    } else {
      args.rescale = s;
      args.reoffset = o;
    }
  } else if (opener.offset_adjust) {
    if (o && !has_transform) args.reoffset = o;
  } else {
    args.rescale = s;
    args.reoffset = o;
  }
  return args;
}

// Formats without a reopen of their own open the file again for another
// pass, and so make their header anew.
bool reads_header_again(const LASformat& format) { return format.reopen == format.open; }

}  // namespace

LASreadOpener::InputKind LASreadOpener::input_kind(const char* name) { return &las_input_format(name); }

LASreadOpener::InputKind LASreadOpener::read_as(const char* name) const {
  const LASformat& by_name = las_input_format(name);
  return (itxt && !by_name.las) ? &las_stream_input_format(true) : &by_name;
}

// The caller owns the reader.
LASreader* LASreadOpener::construct_reader(InputKind kind) {
  return kind->make(file_reader_args(*this, *kind)).release();
}

// parse makes this transform for "-faf" and "-apply_file_source_ID"; an opener
// configured through its fields gets it here.
LAStransform* LASreadOpener::point_source_transform() {
  if (transform == nullptr) transform = new LAStransform();
  return transform;
}

U16 LASreadOpener::flightline_source_ID() const {
  return (U16)((I64)files_are_flightlines + file_name_current + files_are_flightlines_index);
}

void LASreadOpener::hand_over(LASreader* reader) {
  if (filter) reader->set_filter(filter);
  if (transform) reader->set_transform(transform);
  reader->set_ignore(ignore);
}

// LAS and VMB files take the rectangle, else the tile, else the circle; every
// other reader was given tile, circle and rectangle in turn, so the last of
// them set is the one in force. Only that one is applied, so that the bounds
// the reader saves (and restores on inside_none) are the input's own.
void LASreadOpener::apply_area(LASreader* reader, bool las_precedence) const {
  if (inside_rectangle) {
    const std::array<F64, 4>& r = *inside_rectangle;
    reader->inside_rectangle(r[0], r[1], r[2], r[3]);
  } else if (inside_tile && (las_precedence || !inside_circle)) {
    reader->inside_tile((*inside_tile)[0], (*inside_tile)[1], (*inside_tile)[2]);
  } else if (inside_circle) {
    reader->inside_circle((*inside_circle)[0], (*inside_circle)[1], (*inside_circle)[2]);
  }
}

// The depth or resolution query of the options stays in force for every file;
// without one a COPC file read without circle or rectangle is read through its
// hierarchy at unlimited depth (for this file only). With `check` a file without
// COPC hierarchy cannot take a query.
bool LASreadOpener::apply_copc_query(LASreader* reader, bool check) const {
  if (copc_query != LASreader::COPC_QUERY_NONE) {
    if (check && reader->get_copcindex() == nullptr) {
      laserror("queries with a depth limit are restricted to COPC files.");
      return false;
    }
    reader->inside_copc_depth(copc_query, max_depth, resolution);
  } else if (reader->get_copcindex() && !inside_circle && !inside_rectangle) {
    reader->inside_copc_depth(LASreader::COPC_QUERY_DEPTH, I32_MAX, 0.0f);
  }
  return true;
}

void LASreadOpener::attach_las_index(LASreader* reader, const char* name, bool reopened) const {
  // A reopened reader keeps the .lax index of its first opening; its COPC
  // index is made anew from the header read again.
  if (!reopened) attach_lax_index(reader, name);
  if (reader->header.copc_info) {
    if (reader->get_index()) {
      LASMessage(WARNING, "both LAX file and COPC spatial indexing registered. COPC has the precedence.");
      reader->set_index(nullptr);
    }
    auto copc_index = std::make_unique<COPCindex>(reader->header);
    copc_index->set_stream_order(copc_stream_order);
    reader->set_copcindex(copc_index.release());  // the reader owns its index
  }
}

void LASreadOpener::adjust_offset_when_transformation(LASreader* reader) {
  if (!offset_adjust || !transform || offset) return;
  transform->adjust_offset(reader, get_scale_factor());
  offset_from_adjustment = offset.has_value();
}

std::unique_ptr<LASreader> LASreadOpener::wrap(std::unique_ptr<LASreader> reader, const char* name, bool las_from_stdin,
                                               bool store, bool store_first) {
  if (stored || store) {
    auto stored_reader = std::make_unique<LASreaderStored>(this);
    // It owns the reader from now on, even when it fails.
    if (!stored_reader->open(reader.release(), store_first)) {
      laserror("could not open lasreaderstored with %s", name);
      return nullptr;
    }
    reader = std::move(stored_reader);
  }
  if (pipe_on) {
    auto pipe_reader = std::make_unique<LASreaderPipeOn>(this);
    // The same holds for the reader it pipes on.
    if (!pipe_reader->open(reader.release())) {
      if (las_from_stdin) {
        laserror("cannot open lasreaderpipeon with %s from stdin", name);
      } else {
        laserror("cannot open lasreaderpipeon with %s", name);
      }
      return nullptr;
    }
    reader = std::move(pipe_reader);
  }
  return reader;
}

// The points stored in place of a header box never finished gave theirs.
static void warn_box_of_points(const LASreader& reader, const char* name) {
  if (reader.points_expected > 0) las_warn_box_of_points(name);
}

// The caller owns the reader.
LASreader* LASreadOpener::open(const char* other_name, bool reset_list) {
  return open_next(other_name, reset_list).release();
}

std::unique_ptr<LASreader> LASreadOpener::open_next(const char* other_name, bool reset_list) {
  if (filter) filter->reset();
  if (transform) transform->reset();
  header_after_open.reset();
  stdin_format = nullptr;
  // A reopen keeps the adjusted offsets; another file gets its own.
  if (offset_from_adjustment) {
    offset.reset();
    offset_from_adjustment = false;
  }
  const U32 count = input.size();
  if (count > 0) {
    use_stdin = false;
    if (other_name) {
      if (buffer_size > 0.0f && (count > 1 || neighbors.size() > 0)) return open_buffered(other_name, reset_list);
      file_name = std::string(other_name);
      if (reset_list) file_name_current = 0;
      return open_single(other_name);
    }
    if (file_name_current >= count) return nullptr;
    if ((count > 1 && merged) || (count == 1 && merged && input.has_IDs())) return open_merged();
    if (buffer_size > 0.0f && (count > 1 || neighbors.size() > 0)) return open_buffered(nullptr, false);
    file_name = input.names[file_name_current];
    file_name_current++;
    return open_single(file_name->c_str());
  }
  if (other_name) {
    use_stdin = false;
    if (buffer_size > 0.0f && neighbors.size() > 0) return open_buffered(other_name, reset_list);
    file_name = std::string(other_name);
    if (reset_list) file_name_current = 0;
    return open_single(other_name);
  }
  if (use_stdin) return open_stdin();
  return nullptr;
}

std::unique_ptr<LASreader> LASreadOpener::open_single(const char* name) {
  const LASformat& format = *read_as(name);
  // A directory opens like a file here and reads as nothing; say what it is.
  if (las_refuse_folder(name)) return nullptr;
  // Opened again for the next pass, it must be the file read first.
  las_watch_input(name);
  // Every input is opened again for the next pass, and readers open their
  // file more than once, or seek in it, before a point is read: a named pipe
  // would wait forever for a writer the second time. Its bytes are held and
  // read from there, as the file of those bytes would be. First bytes the
  // reader refuses are held only as far as it needs to refuse them.
  if (las_is_pipe(name) && !las_hold_pipe(name, format.leading_bytes)) {
    laserror("cannot open %s with file name '%s'", format.reader_word, name);
    return nullptr;
  }
  if (las_refuse_las_as_text(name, &format == &las_stream_input_format(true))) return nullptr;
  const U16 source_ID = files_are_flightlines != 0 ? flightline_source_ID() : 0;
  return open_file(name, format, source_ID, false);
}

std::unique_ptr<LASreader> LASreadOpener::open_file(const char* name, const LASformat& format, U16 source_ID,
                                                    bool from_stdin) {
  const bool flightlines = files_are_flightlines != 0;
  if (flightlines) point_source_transform()->setPointSource(source_ID);
  const LASreaderArgs args = file_reader_args(*this, format);
  std::unique_ptr<LASreader> reader = format.make(args);
  if (!format.open(*reader, name, args)) {
    if (!from_stdin) {
      laserror("cannot open %s with file name '%s'", format.reader_word, name);
    } else {
      // The LAS message ends in a blank, as it always has.
      laserror(format.las ? "cannot open %s from stdin " : "cannot open %s from stdin", format.reader_word);
    }
    return nullptr;
  }
  const bool box_unfinished = format.las && reader->header.box_is_placeholder();
  if (format.las) {
    LASMessage(VERY_VERBOSE, "open file '%s'", name);
    // There is no .lax file beside standard input; a COPC hierarchy serves
    // it as it serves the file.
    attach_las_index(reader.get(), name, from_stdin);
  } else if (format.lax_index && !from_stdin) {
    attach_lax_index(reader.get(), name);
  }
  if (flightlines) {
    reader->header.file_source_ID = source_ID;
  } else if (format.las && apply_file_source_ID) {
    point_source_transform()->setPointSource(reader->header.file_source_ID);
  }
  hand_over(reader.get());
  apply_area(reader.get(), format.las);
  if (format.las && !apply_copc_query(reader.get(), true)) return nullptr;
  adjust_offset_when_transformation(reader.get());
  if (reads_header_again(format)) header_after_open = HeaderAfterOpen::of(reader->header);
  // A header never finished holds the box a writer starts from, which no
  // point has: the points are stored before the first pass, and every pass
  // has a header with their box, by name as through a pipe.
  std::unique_ptr<LASreader> opened =
      wrap(std::move(reader), format.reader_word, from_stdin && format.las, box_unfinished, box_unfinished);
  if (opened && box_unfinished) warn_box_of_points(*opened, name);
  return opened;
}

// The merged and buffered readers open each of their files more than once: a
// named pipe among them would wait forever for a writer the second time.
static bool refuse_pipes(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (las_is_pipe(name.c_str())) {
      laserror("input '%s' is a pipe that cannot be read twice. save it to a file first.", name.c_str());
      return true;
    }
  }
  return false;
}

std::unique_ptr<LASreader> LASreadOpener::open_merged() {
  if (refuse_pipes(input.names)) return nullptr;
  // Each file is opened for the header and again for the points of each pass.
  for (const std::string& name : input.names) las_watch_input(name.c_str());
  auto reader = std::make_unique<LASreaderMerged>(this);
  reader->set_scale_factor(get_scale_factor());
  reader->set_offset(get_offset());
  reader->set_parse_string(get_parse_string());
  reader->set_skip_lines((I32)skip_lines);
  reader->set_populate_header(populate_header);
  reader->set_keep_lastiling(keep_lastiling);
  reader->set_projection_replaced(projection_replaced);
  reader->set_layout_of_first(merged_layout_of_first);
  reader->set_translate_intensity(translate_intensity);
  reader->set_scale_intensity(scale_intensity);
  reader->set_translate_scan_angle(translate_scan_angle);
  reader->set_scale_scan_angle(scale_scan_angle);
  reader->set_io_ibuffer_size((I32)io_ibuffer_size);
  reader->set_copc_stream_order(copc_stream_order);
  reader->set_ply_colours(ply_colours);
  for (file_name_current = 0; file_name_current < input.size(); file_name_current++) {
    const char* name = input.names[file_name_current].c_str();
    if (input.has_IDs()) {
      reader->add_file_name(name, input.IDs[file_name_current]);
    } else {
      reader->add_file_name(name);
    }
  }
  if (!reader->open()) {
    laserror("cannot open lasreadermerged with %d file names", (I32)input.size());
    return nullptr;
  }
  if (files_are_flightlines) reader->set_files_are_flightlines(files_are_flightlines);
  if (apply_file_source_ID) reader->set_apply_file_source_ID(true);
  // The merged reader puts each file's source ID into this transform.
  if (files_are_flightlines || apply_file_source_ID) point_source_transform();
  hand_over(reader.get());
  apply_area(reader.get(), false);
  apply_copc_query(reader.get(), false);
  return wrap(std::move(reader), "lasreadermerged", false);
}

std::vector<std::string> LASreadOpener::buffered_neighbors(const char* main_name, I64 main_index) {
  std::vector<std::string> found;
  if (main_index < 0) {
    // A name given to open: every other listed name, without bounds.
    for (const std::string& name : input.names) {
      if (name != main_name) found.push_back(name);
    }
    for (const std::string& name : neighbors.names) {
      if (name != main_name) found.push_back(name);
    }
    return found;
  }
  // The main file's rectangle grown by the buffer on every side (unbounded
  // when its bounds are not known).
  F64 query[4] = {-UNBOUNDED, -UNBOUNDED, UNBOUNDED, UNBOUNDED};
  if (input.has_bounds()) {
    query[0] = input.min_x[main_index] - buffer_size;
    query[1] = input.min_y[main_index] - buffer_size;
    query[2] = input.max_x[main_index] + buffer_size;
    query[3] = input.max_y[main_index] + buffer_size;
  }
  auto overlapping = [&query](LASreadOpenerFileList& list, std::unique_ptr<LASkdtreeRectangles>& tree) {
    if (!tree) {
      tree = std::make_unique<LASkdtreeRectangles>();
      tree->init();
      for (U32 k = 0; k < list.size(); k++) tree->add(list.min_x[k], list.min_y[k], list.max_x[k], list.max_y[k]);
    }
    if (!tree->was_built()) tree->build();
    std::vector<U32> indices;
    tree->overlap(query[0], query[1], query[2], query[3]);
    if (tree->has_overlaps()) {
      U32 k;
      while (tree->get_overlap(k)) indices.push_back(k);
    }
    return indices;
  };
  if (input.has_bounds()) {
    for (U32 k : overlapping(input, kdtree_rectangles)) {
      if (k != (U32)main_index) found.push_back(input.names[k]);
    }
  } else {
    for (U32 k = 0; k < input.size(); k++) {
      if (k != (U32)main_index) found.push_back(input.names[k]);
    }
  }
  if (neighbors.has_bounds()) {
    for (U32 k : overlapping(neighbors, neighbor_kdtree_rectangles)) {
      if (neighbors.names[k] != main_name) found.push_back(neighbors.names[k]);
    }
  } else {
    for (const std::string& name : neighbors.names) {
      if (name != main_name) found.push_back(name);
    }
  }
  return found;
}

void LASreadOpener::forget_kdtree(bool is_neighbor) {
  (is_neighbor ? neighbor_kdtree_rectangles : kdtree_rectangles).reset();
}

std::unique_ptr<LASreader> LASreadOpener::open_buffered(const char* other_name, bool reset_list) {
  auto reader = std::make_unique<LASreaderBuffered>(this);
  reader->set_buffer_size(buffer_size);
  reader->set_scale_factor(get_scale_factor());
  reader->set_offset(get_offset());
  reader->set_parse_string(get_parse_string());
  reader->set_skip_lines((I32)skip_lines);
  reader->set_populate_header(populate_header);
  reader->set_translate_intensity(translate_intensity);
  reader->set_scale_intensity(scale_intensity);
  reader->set_translate_scan_angle(translate_scan_angle);
  reader->set_scale_scan_angle(scale_scan_angle);
  std::vector<std::string> neighbor_names;
  if (other_name == nullptr) {
    file_name = input.names[file_name_current];
    neighbor_names = buffered_neighbors(file_name->c_str(), file_name_current);
    file_name_current++;
  } else {
    file_name = std::string(other_name);
    if (reset_list) file_name_current = 0;
    neighbor_names = buffered_neighbors(other_name, -1);
  }
  neighbor_names.push_back(*file_name);
  if (refuse_pipes(neighbor_names)) return nullptr;
  neighbor_names.pop_back();
  // The file is opened again for the next pass; its neighbours are read once,
  // into the buffer.
  las_watch_input(file_name->c_str());
  reader->set_file_name(file_name->c_str());
  for (const std::string& name : neighbor_names) reader->add_neighbor_file_name(name.c_str());
  hand_over(reader.get());
  if (!reader->open()) {
    laserror("cannot open lasreaderbuffered with %d file names", (I32)(input.size() + neighbors.size()));
    return nullptr;
  }
  apply_area(reader.get(), false);
  return wrap(std::move(reader), "lasreaderbuffered", false);
}

// Standard input read as LAS whose held bytes begin as text or as a PLY file
// does, not with "LASF": refused naming the way such input is read, rather
// than by a header field of LAS. Other bytes are left to the LAS reader.
static bool refuse_stdin_not_las() {
  FILE* file = LASfopen(LAS_STDIN_NAME, "rb");
  if (file == nullptr) return false;
  char start[256];
  const size_t got = fread(start, 1, sizeof(start), file);
  fclose(file);
  // A LAS file, or one cut short within its signature.
  if (got == 0 || memcmp(start, "LASF", got < 4 ? got : 4) == 0) return false;
  if (got >= 4 && memcmp(start, "ply", 3) == 0 && (start[3] == '\n' || start[3] == '\r')) {
    laserror("standard input begins with 'ply' as a PLY file does, but it is read as LAS. PLY is read from a name "
             "that ends in .ply: save it to a file, or feed a named pipe so named ('-i points.ply')");
    return true;
  }
  // Text: a first line without control bytes but tabs.
  size_t end = 0;
  while (end < got && start[end] != '\n' && start[end] != '\r') end++;
  if (end == 0) return false;
  for (size_t k = 0; k < end; k++) {
    const unsigned char c = (unsigned char)start[k];
    if (c < 0x20 && c != '\t') return false;
    if (c == 0x7F) return false;
  }
  laserror("standard input begins with text, not with 'LASF' as a LAS file does. give '-itxt' to read it as text");
  return true;
}

std::unique_ptr<LASreader> LASreadOpener::open_stdin() {
  use_stdin = false;
  populate_header = true;
  // Read as the file of its bytes is read, as often as a pass needs: its
  // bytes are held first. First bytes that are not LAS are held only as far
  // as the reader needs to refuse them.
  const LASformat& format = las_stream_input_format(itxt);
  std::string failure;
  if (!las_hold_stdin(failure, format.leading_bytes)) {
    laserror(format.las ? "cannot hold the bytes of '%s' for reading them again: %s"
                        : "cannot hold the text of '%s' for the second pass: %s",
             LAS_STDIN_NAME, failure.c_str());
    return nullptr;
  }
  if (!format.las && las_refuse_las_as_text(LAS_STDIN_NAME)) return nullptr;
  if (format.las && refuse_stdin_not_las()) return nullptr;
  stdin_format = &format;
  // Standard input counts as the first file of a flight-line numbering.
  const U16 source_ID = (U16)((I64)files_are_flightlines + 1 + files_are_flightlines_index);
  return open_file(LAS_STDIN_NAME, format, source_ID, true);
}

// ------------------------------------------------------------------ reopening

bool LASreadOpener::reopen(LASreader* reader, bool keep_buffer) {
  return reopen(reader, keep_buffer, decompress_selective);
}

bool LASreadOpener::reopen(LASreader* reader, bool keep_buffer, U32 decompress_selective) {
  if (reader == nullptr) {
    LASMessage(WARNING, "pointer to LASreader is NULL");
    return false;
  }
  reader->close();
  if (filter) filter->reset();
  if (transform) transform->reset();
  if (pipe_on) reader = piped_reader(reader);
  // A header never finished is stored without "-stored": its reader tells.
  LASreaderStored* stored_reader = dynamic_cast<LASreaderStored*>(reader);
  if (stored || stored_reader) return reopen_stored(stored_reader);
  if (input.size() == 0 && stdin_format == nullptr) {
    laserror("no lasreader input specified");
    return false;
  }
  bool las_file = false;
  bool header_again = false;
  if (!reopen_input(reader, keep_buffer, decompress_selective, las_file, header_again)) return false;
  if (is_inside()) {
    reader->inside_none();
    apply_area(reader, las_file);
  }
  if (las_file || dynamic_cast<LASreaderMerged*>(reader)) apply_copc_query(reader, false);
  // A file that read its header again (LAS, VMB, BIN) gets back what the
  // first opening put there (flight-line ID, offsets, scales and bounds
  // adjusted to the transform), so that both passes see the same header and
  // points.
  if (header_again && header_after_open) header_after_open->restore(reader->header);
  return true;
}

// The points of a pipe-on reader were piped on in the first pass: only the
// reader it wraps is opened again.
LASreader* LASreadOpener::piped_reader(LASreader* reader) {
  LASreaderPipeOn* pipe_reader = dynamic_cast<LASreaderPipeOn*>(reader);
  if (pipe_reader == nullptr || pipe_reader->get_lasreader() == nullptr) return reader;
  pipe_reader->points_read = 0;
  return pipe_reader->get_lasreader();
}

bool LASreadOpener::reopen_stored(LASreaderStored* reader) {
  if (reader == nullptr || !reader->reopen()) {
    LASMessage(WARNING, "could not reopen lasreaderstored for stored input");
    return false;
  }
  return true;
}

// The reader's own kind decides: a list of one name may have been merged.
// `las_file` when a single LAS or VMB file was opened again, `header_again`
// when a single file read its header again.
bool LASreadOpener::reopen_input(LASreader* reader, bool keep_buffer, U32 decompress_selective, bool& las_file,
                                 bool& header_again) {
  if (LASreaderMerged* merged_reader = dynamic_cast<LASreaderMerged*>(reader)) {
    if (!merged_reader->reopen()) {
      LASMessage(WARNING, "cannot reopen lasreadermerged");
      return false;
    }
    return true;
  }
  if (LASreaderBuffered* buffered_reader = dynamic_cast<LASreaderBuffered*>(reader)) {
    if (!buffered_reader->reopen()) {
      laserror("cannot reopen lasreaderbuffered");
      return false;
    }
    if (!keep_buffer) buffered_reader->remove_buffer();
    return true;
  }
  // Standard input is read again from its held bytes.
  if (!file_name && stdin_format == nullptr) return false;
  const char* name = file_name ? file_name->c_str() : LAS_STDIN_NAME;
  const LASformat& format = file_name ? *read_as(name) : *stdin_format;
  LASreaderArgs args = file_reader_args(*this, format);
  args.las.decompress_selective = decompress_selective;
  if (!format.reopen(*reader, name, args)) {
    laserror("cannot reopen %s with file name '%s'", format.reader_word, name);
    return false;
  }
  header_again = reads_header_again(format);
  if (format.las) {
    las_file = true;
    attach_las_index(reader, name, true);
  }
  return true;
}

// The header fields a reopen gives back.
static F64 LASheader::* const HEADER_AFTER_OPEN[12] = {
    &LASheader::x_scale_factor, &LASheader::y_scale_factor, &LASheader::z_scale_factor,
    &LASheader::x_offset,       &LASheader::y_offset,       &LASheader::z_offset,
    &LASheader::min_x,          &LASheader::min_y,          &LASheader::min_z,
    &LASheader::max_x,          &LASheader::max_y,          &LASheader::max_z,
};

LASreadOpener::HeaderAfterOpen LASreadOpener::HeaderAfterOpen::of(const LASheader& header) {
  HeaderAfterOpen kept;
  for (int k = 0; k < 12; k++) kept.values[k] = header.*HEADER_AFTER_OPEN[k];
  kept.file_source_ID = header.file_source_ID;
  return kept;
}

void LASreadOpener::HeaderAfterOpen::restore(LASheader& header) const {
  for (int k = 0; k < 12; k++) header.*HEADER_AFTER_OPEN[k] = values[k];
  header.file_source_ID = file_source_ID;
}
