// Writes the seeds of the raster fuzz targets from the raster fixture builder
// into tests/fuzz/corpus/lasreader_{asc,bil,dtm}. Built with the tests, run
// by hand when the seeds should change:
//   build/plain/tests/fuzz/raster_make_seeds tests/fuzz/corpus
#include <cstdio>
#include <string>
#include <vector>

#include "support/raster_fixture.hpp"

// Opens in binary mode so zero bytes and line ends go out as given. A file that cannot be opened
// gets a perror line and is skipped, so main goes on with the other seeds and still returns 0.
static void write(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) {
    perror(path.c_str());
    return;
  }
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

// The BIL target's input: keyword file, zero byte, world file, zero byte, cells.
static std::string bil(const std::string& hdr, const std::string& blw, const std::string& cells) {
  // std::string(1, '\0') is needed because a "\0" literal would add nothing. With hdr "a", blw ""
  // and cells "c" the result is "a\0\0c", so an empty world file leaves two zero bytes side by
  // side, as in the int16 seed.
  return hdr + std::string(1, '\0') + blw + std::string(1, '\0') + cells;
}

int main(int argc, char** argv) {
  // Exactly one argument, the corpus directory, is required.
  if (argc != 2) {
    fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 1;
  }
  const std::string corpus = argv[1];
  // fopen creates no directories, so the lasreader_* subdirectories must already exist; a missing
  // one only costs a perror line per seed.
  const std::string asc = corpus + "/lasreader_asc/";
  write(asc + "corner.asc", "ncols 2\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 2\nNODATA_value -9999\n"
                            "1 2\n3 -9999\n5 6\n");
  // The values do not follow the row breaks: the lines hold 7, 1, 3 and 2 tokens, and one token is
  // nan.
  write(asc + "centre_wrapped.asc", "NCOLS 6\nNROWS 2\nXLLCENTER 10\nYLLCENTER 20\nCELLSIZE 0.5\n"
                                    "1 2 3 4 5 6 7\n8\n9 10 11\n12 nan\n");
  write(asc + "commas.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1,5 2,5\n3,25 -9999\n");
  // The first data line has four values for three columns, and the data stops after 8 of the 9
  // cells with no final line break.
  write(asc + "short.asc", "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\n9 9 9 9\n1 2 3\n4");

  const std::string dtm = corpus + "/lasreader_dtm/";
  rasterfix::DtmHeader h;
  h.x_corner = 1000, h.y_corner = 2000, h.column_spacing = h.row_spacing = 10, h.ncols = 3, h.nrows = 2;
  h.coordinate_system = 2, h.coordinate_zone = 17, h.horizontal_datum = 2, h.vertical_datum = 2;
  // One seed for each data_type from 0 to 3, all over the same six cells, one of which is -9999.
  for (int16_t type = 0; type < 4; type++) {
    h.data_type = type;
    write(dtm + "type" + std::to_string(type) + ".dtm", rasterfix::dtm_file(h, {1, 2, 3, -9999, 5, 6}));
  }
  h.data_type = 2, h.coordinate_system = 3, h.coordinate_zone = 1602, h.column_spacing = 0;
  // Three cells for a 3 by 2 grid with zero column spacing, and the file is cut off after its
  // first 210 bytes.
  write(dtm + "state_plane_short.dtm", rasterfix::dtm_file(h, {1, 2, 3}).substr(0, 210));

  const std::string bils = corpus + "/lasreader_bil/";
  write(bils + "float_big_endian",
        bil("ncols 3\nnrows 2\nnbands 1\nnbits 32\npixeltype float\nbyteorder M\n",
            rasterfix::world_file(10, -10, 500005, 4000015),
            rasterfix::bil_cells(rasterfix::F32, {1.25, 2, -9999, 4, 5, 6.5}, true)));
  write(bils + "int16", bil("# comment\nNCOLS 2\nNROWS 2\nNBANDS 1\nNBITS 16\nPIXELTYPE SIGNEDINT\nnodata 7\n", "",
                            rasterfix::bil_cells(rasterfix::I16, {-1, 7, 3, 4})));
  // Three bands of a 2 by 2 grid are given only three byte values, and the world file gives only
  // three lines.
  write(bils + "bytes_3_bands", bil("ncols 2\nnrows 2\nnbands 3\nnbits 8\nulxmap 5\nulymap 5\nxdim 0.25\nydim 0.25\n",
                                    "1\n0\n0\n", rasterfix::bil_cells(rasterfix::U8, {200, 1, 2}, false, 3)));
  return 0;
}
