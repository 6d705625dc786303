// The work done for one input file: open, first pass, reopen, write the
// survivors, finish. Runs while the read opener has input.
#pragma once

#include "tool/voxsifter.hpp"

// Thins the read opener's next input file. A file that cannot be opened or
// written is skipped after its error (halting off).
void voxsifter_thin_next_file(VoxsifterRun& run);

// Seconds on a steady clock, for the times the run reports: time that
// passed, not processor time, which counts every thread that decodes or
// thins and would report a run several times longer than it took.
F64 voxsifter_seconds();

// The point fields (LAS_SELECTIVE_... bits) that the first pass of a voxel
// filter reads over `reader`: x, y, returns and channel, which every decoder
// gives, and z and GPS time for the grid and the identity of a point, the
// value its rule compares, and what the reader's filter, transform and ignore
// rules read. LAS_SELECTIVE_ALL where layers change the points.
U32 voxsifter_first_pass_fields(const VoxsifterOptions& options, const LASreader& reader);

// The GeoTIFF records of a projection given on the command line: the key
// directory 34735 (not set when longer than 65535 bytes), the double
// parameters 34736 (removed when there are none), and no ASCII parameters
// 34737, as their text would belong to another projection. The input's OGC
// WKT records (2112, VLR or EVLR, under any user id) go too and the WKT bit of the global
// encoding is cleared: a reader that takes the WKT first would otherwise
// still see the old projection.
void voxsifter_add_geo_keys(LASheader& header, int number_of_keys, const U16* geo_keys, int num_geo_double_params,
                            const F64* geo_double_params);
