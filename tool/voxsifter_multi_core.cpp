// voxsifter's use of the suite's multi-process runner: no option text of its
// own; with layer output ("-olay...", which the children still see) the
// children write layer files beside their inputs, not point files.
#include "tool/voxsifter_multi_core.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "core/lasreadopener.hpp"
#include "core/laswriteopener.hpp"
#include "tool/pelkarts_multi_core.hpp"

// A "-step_z" that a later "-step" replaces changes nothing but the warning
// this process gave about it: the children are not given it to warn again,
// which would end each with exit code 1.
static std::vector<char*> without_replaced_step_z(int argc, char* argv[]) {
  int last_step = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-step") == 0) last_step = i;
  }
  std::vector<char*> kept;
  for (int i = 0; i < argc; i++) {
    if (i > 0 && i + 1 < last_step && strcmp(argv[i], "-step_z") == 0) {
      i++;  // and its value
      continue;
    }
    kept.push_back(argv[i]);
  }
  return kept;
}

void voxsifter_multi_core(int argc, char* argv[], const GeoProjectionConverter& geoprojectionconverter,
                          const LASreadOpener& lasreadopener, const LASwriteOpener& laswriteopener, U32 cores,
                          bool cpu64, const char* layer_directory) {
  std::vector<char*> arguments = without_replaced_step_z(argc, argv);
  argc = (int)arguments.size();
  argv = arguments.data();
  bool layer_output = false;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "-olay", 5) == 0) layer_output = true;
  }
  // Point output options are ignored with layer output, which this process
  // has said: the children are not given them to say it again.
  const LASwriteOpener no_point_output;
  // Children writing layer files beside their inputs collide as point
  // outputs would.
  PelkartsLayerFiles layer_files;
  layer_files.directory = layer_directory;
  pelkarts_multi_core_standard(argc, argv, geoprojectionconverter, lasreadopener,
                               layer_output ? no_point_output : laswriteopener, cores, nullptr, cpu64 ? 1 : 0,
                               !layer_output, layer_output ? &layer_files : nullptr);
}

std::vector<bool> voxsifter_refused_layer_files(const LASreadOpener& lasreadopener, const char* layer_directory) {
  const U32 inputs = lasreadopener.get_file_name_number();
  // The jobs the children would run, one per input, each labelled with its
  // input's place in the list.
  std::vector<PelkartsJob> jobs(inputs);
  for (U32 k = 0; k < inputs; k++) {
    jobs[k].input = lasreadopener.get_file_name(k);
    jobs[k].label = std::to_string(k);
  }
  PelkartsLayerFiles layer_files;
  layer_files.directory = layer_directory;
  pelkarts_refuse_colliding_layer_files(jobs, lasreadopener, layer_files);
  std::vector<bool> refused(inputs, true);
  for (const PelkartsJob& job : jobs) refused[std::stoul(job.label)] = false;
  return refused;
}
