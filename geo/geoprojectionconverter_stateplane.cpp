// The state-plane zone lists. Empty so far: each holds only its terminator.
#include "geo/geoprojectionconverter_stateplane.hpp"

const StatePlaneLCC state_plane_lcc_nad27_list[] = {{0, nullptr, -1, -1, -1, -1, -1, -1}};
const StatePlaneLCC state_plane_lcc_nad83_list[] = {{0, nullptr, -1, -1, -1, -1, -1, -1}};
const StatePlaneTM state_plane_tm_nad27_list[] = {{0, nullptr, -1, -1, -1, -1, -1}};
const StatePlaneTM state_plane_tm_nad83_list[] = {{0, nullptr, -1, -1, -1, -1, -1}};
