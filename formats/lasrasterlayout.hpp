// Byte layouts of the raster inputs: the 200-byte header of a DTM file and the
// 80-byte payload of the raster description record ("Raster VMB" 7113) that
// every raster reader adds to its header. Little-endian, packed. The tables
// live here once; the static_asserts make the compiler check the sums.
#pragma once

#include "core/laslayout.hpp"

namespace lasrasterlayout {

using laslayout::Field;

// ---------------------------------------------------------------- DTM header

enum DtmField {
  DTM_SIGNATURE,
  DTM_DESCRIPTION,
  DTM_VERSION,
  DTM_X_CORNER,
  DTM_Y_CORNER,
  DTM_UNUSED_1,
  DTM_UNUSED_2,
  DTM_ROTATION,
  DTM_COLUMN_SPACING,
  DTM_ROW_SPACING,
  DTM_NCOLS,
  DTM_NROWS,
  DTM_HORIZONTAL_UNITS,
  DTM_VERTICAL_UNITS,
  DTM_DATA_TYPE,
  DTM_COORDINATE_SYSTEM,
  DTM_COORDINATE_ZONE,
  DTM_HORIZONTAL_DATUM,
  DTM_VERTICAL_DATUM,
  DTM_RESERVED,
  DTM_FIELD_COUNT
};

// Names as the short-read messages spell them ("reading 2 byte %s for '%s'").
constexpr Field DTM_HEADER[DTM_FIELD_COUNT] = {
    {"signature", 0, 21, 0},
    {"description", 21, 61, 0},
    {"version", 82, 4, 0},
    {"x_corner", 86, 8, 0},
    {"y_corner", 94, 8, 0},
    {"unused_1", 102, 8, 0},
    {"unused_2", 110, 8, 0},
    {"rotation", 118, 8, 0},
    {"column_spacing", 126, 8, 0},
    {"row_spacing", 134, 8, 0},
    {"ncols", 142, 4, 0},
    {"nrows", 146, 4, 0},
    {"horizontal_units", 150, 2, 0},
    {"vertical_units", 152, 2, 0},
    {"data_type", 154, 2, 0},
    {"coordinate_system", 156, 2, 0},
    {"coordinate_zone", 158, 2, 0},
    {"horizontal_datum", 160, 2, 0},
    {"vertical_datum", 162, 2, 0},
    {"reserved", 164, 36, 0},
};
static_assert(laslayout::contiguous(DTM_HEADER), "DTM header fields follow each other");
constexpr U32 DTM_HEADER_SIZE = 200;
static_assert(laslayout::table_size(DTM_HEADER) == DTM_HEADER_SIZE);

// The 20 characters and the terminating zero of the signature field.
constexpr char DTM_SIGNATURE_TEXT[] = "PLANS-PC BINARY .DTM";
static_assert(sizeof(DTM_SIGNATURE_TEXT) == 21);

// Cell value types by the header's data type code, and their sizes.
enum DtmDataType : I16 { DTM_I16 = 0, DTM_I32 = 1, DTM_F32 = 2, DTM_F64 = 3 };
constexpr U32 DTM_VALUE_SIZE[] = {2, 4, 4, 8};

// ---------------------------------------------------------------- raster record

constexpr char RASTER_VMB_USER_ID[] = "Raster VMB";
constexpr U16 RASTER_VMB_RECORD_ID = 7113;

enum RasterVmbField {
  RASTER_NBANDS,
  RASTER_NBITS,
  RASTER_NCOLS,
  RASTER_NROWS,
  RASTER_RESERVED1,
  RASTER_RESERVED2,
  RASTER_STEPX,
  RASTER_STEPX_Y,
  RASTER_STEPY,
  RASTER_STEPY_X,
  RASTER_LLX,
  RASTER_LLY,
  RASTER_SIGMAXY,
  RASTER_FIELD_COUNT
};

// Names as "writing LASvlrRasterVMB.%s" spells them: six 32-bit integers, then
// seven 64-bit floats.
constexpr Field RASTER_VMB[RASTER_FIELD_COUNT] = {
    {"nbands", 0, 4, 0},   {"nbits", 4, 4, 0},     {"ncols", 8, 4, 0},  {"nrows", 12, 4, 0},
    {"reserved1", 16, 4, 0}, {"reserved2", 20, 4, 0}, {"stepx", 24, 8, 0}, {"stepx_y", 32, 8, 0},
    {"stepy", 40, 8, 0},   {"stepy_x", 48, 8, 0},  {"llx", 56, 8, 0},   {"lly", 64, 8, 0},
    {"sigmaxy", 72, 8, 0},
};
static_assert(laslayout::contiguous(RASTER_VMB), "raster record fields follow each other");
constexpr U32 RASTER_VMB_PAYLOAD_SIZE = 80;
static_assert(laslayout::table_size(RASTER_VMB) == RASTER_VMB_PAYLOAD_SIZE);
constexpr U32 RASTER_VMB_INTEGER_FIELDS = 6;

}  // namespace lasrasterlayout
