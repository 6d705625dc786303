// The hand-over of a voxsifter run to child processes: one per input file, at
// most `cores` at a time, or with "-cpu64" the whole work in one child.
#pragma once

#include <vector>

#include "core/mydefs.hpp"

class GeoProjectionConverter;
class LASreadOpener;
class LASwriteOpener;

// Runs the jobs and ends the process with the worst exit code of the run.
// `layer_directory` is where layer output goes (null: beside the inputs).
[[noreturn]] void voxsifter_multi_core(int argc, char* argv[], const GeoProjectionConverter& geoprojectionconverter,
                                       const LASreadOpener& lasreadopener, const LASwriteOpener& laswriteopener,
                                       U32 cores, bool cpu64, const char* layer_directory = nullptr);

// Layer output of one process: per input, whether its layer file (in
// `layer_directory` when given) is refused before anything is written, as
// the children's are, because it would be an input of the run or the layer
// file of an earlier input. Each refusal is an ERROR naming both files (the
// run ends while halting on errors is on).
std::vector<bool> voxsifter_refused_layer_files(const LASreadOpener& lasreadopener, const char* layer_directory);
