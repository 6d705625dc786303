// Deleting writer: forwards the points that are not marked deleted.
#include "layers/laswriterdeleted.hpp"

#include "core/laspoint.hpp"

// Takes ownership of `writer` and copies its scaling and expected point count, so callers of this
// wrapper see the wrapped writer's figures; a null writer returns false and leaves the current one
// in place.
bool LASwriterDeleted::open(LASwriter* writer) {
  if (writer == nullptr) return false;
  this->writer.reset(writer);
  scaling = writer->scaling;
  points_expected = writer->points_expected;
  return true;
}

// A point marked deleted returns false and is neither forwarded nor counted, so points_written
// counts only points passed on.
bool LASwriterDeleted::write_point(const LASpoint* point) {
  if (writer == nullptr || point->is_deleted) return false;
  points_written++;
  return writer->write_point(point);
}

bool LASwriterDeleted::update_inventory(const LASpoint* point) {
  if (writer == nullptr || point->is_deleted) return false;
  inventory.add(point);
  return writer->update_inventory(point);
}

bool LASwriterDeleted::takes_records(U8 format, U32 record_length) const {
  return writer && writer->takes_records(format, record_length);
}

// Whole record batches go straight through, their count added to points_written.
bool LASwriterDeleted::write_records(const U8* records, U32 count) {
  if (writer == nullptr) return false;
  points_written += count;
  return writer->write_records(records, count);
}

void LASwriterDeleted::update_inventory_records(const U8* records, U32 count, const LASrecordFields& fields) {
  if (writer == nullptr) return;
  inventory.add_records(records, count, fields);
  writer->update_inventory_records(records, count, fields);
}

bool LASwriterDeleted::chunk() { return writer ? writer->chunk() : false; }

// The header counts the points let through: the wrapped writer's inventory
// becomes this one's.
bool LASwriterDeleted::update_header(const LASheader* header, bool use_inventory, bool update_extra_bytes) {
  if (writer == nullptr) return false;
  // The wrapped writer's inventory is replaced by this one's, which holds only the points let
  // through.
  if (use_inventory) writer->inventory = inventory;
  return writer->update_header(header, use_inventory, update_extra_bytes);
}

I64 LASwriterDeleted::close(bool update_npoints) {
  if (writer == nullptr) return 0;
  // After the wrapped writer closes, its expected count is taken back and the written count
  // restarts at 0.
  const I64 bytes = writer->close(update_npoints);
  points_expected = writer->points_expected;
  points_written = 0;
  return bytes;
}

I64 LASwriterDeleted::tell() { return writer ? writer->tell() : 0; }
