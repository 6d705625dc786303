// Copies a LAS file into a VMB file whose items are of the requested coder
// version, through the library's version request: the tool itself always asks
// for the default version. A chunk size of -1 keeps the writer's default.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "formats/lasreader_las.hpp"
#include "formats/laswriter_las.hpp"

inline void write_vmb_of_version(const std::string& from, const std::string& to, I32 version, I32 chunk_size = -1) {
  LASreaderLAS reader(nullptr);
  ASSERT_TRUE(reader.open(from.c_str()));
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(to.c_str(), &reader.header, 2, version, chunk_size));
  while (reader.read_point()) {
    ASSERT_TRUE(writer.write_point(&reader.point));
    writer.update_inventory(&reader.point);
  }
  ASSERT_TRUE(writer.update_header(&reader.header, true));
  EXPECT_GT(writer.close(), 0);
  reader.close();
}
