// voxsifter's use of the suite's multi-process runner: no option text of its
// own; with layer output ("-olay...", which the children still see) the
// children write layer files beside their inputs, not point files.
#include "tool/voxsifter_multi_core.hpp"

#include <cstring>

#include "core/laswriteopener.hpp"
#include "tool/pelkarts_multi_core.hpp"

void voxsifter_multi_core(int argc, char* argv[], const GeoProjectionConverter& geoprojectionconverter,
                          const LASreadOpener& lasreadopener, const LASwriteOpener& laswriteopener, U32 cores,
                          bool cpu64, const char* layer_directory) {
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
