// The six layer kinds that act on a point file as a whole rather than on one
// point field: a change of the header alone, deleted marks, appended points,
// a filter or a transform run again on every point, and a variable-length
// record added to the header.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "core/lasutility.hpp"
#include "filters/lasfilter.hpp"
#include "layers/laslayer.hpp"
#include "transforms/lastransform.hpp"

// Nothing but header values, which take effect when the record is loaded.
class LASlayerChangeHeader : public LASlayer {
 public:
  explicit LASlayerChangeHeader(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  using LASlayer::init;
  bool write_point(const LASpointModified*) override { return true; }
  bool read_point(LASpoint*) override { return true; }
};

// One coded bit per point that its ignore rules leave: the point's deleted
// mark, coded with the model chosen by the bit before.
class LASlayerDeletePointsCompressed : public LASlayerPointwise {
 public:
  explicit LASlayerDeletePointsCompressed(LASheader* header, U32 modification_mask = 0,
                                          const char* description = nullptr);
  bool init(ByteStreamOut* stream) override;
  bool write_point(const LASpointModified* point) override;
  bool point_was_deleted() const override { return deleted_now; }
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  bool read_point(LASpoint* point) override;
  bool done(ByteStreamIn* stream) override;
  // The counts and box of the points that stay.
  bool update_lasheader() override;

 private:
  LASinventory inventory;
  U32 last = 0;
  bool deleted_now = false;
};

// Points stored after the last point of the point file: `first` and `end`,
// then for the points numbered first to end - 1 the 20 bytes of a LAS
// record's core and, where the points have one, the GPS time.
class LASlayerAppendPointsRaw : public LASlayer {
 public:
  explicit LASlayerAppendPointsRaw(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool init(ByteStreamOut* stream) override;
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  // The points of the point file pass unchanged and are counted; once
  // point_file_ended was called, every call delivers the next stored point
  // into `point` (false when none is left).
  bool read_point(LASpoint* point) override;
  bool update_lasheader() override;
  // The point file has no more points: what follows are the stored ones.
  void point_file_ended() { delivering = true; }

  I64 count = -1;
  I64 first = -1;
  I64 end = -1;

 private:
  LASinventory inventory;
  I64 end_position = 0;  // of the placeholder for `end`, while writing
  bool delivering = false;
  U64 delivered = 0;
};

// Filter or transform options stored as text and run again on every point
// read: the filter marks the points it drops as deleted, the transform
// changes them.
class LASlayerOptions : public LASlayer {
 public:
  bool init(ByteStreamOut* stream) override;
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  bool done(ByteStreamIn* stream) override;
  bool update_lasheader() override;
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  // The whole option text as stored.
  const std::string& get_text() const { return text; }

 protected:
  // `kind` names the options in messages: "filter" or "transform".
  LASlayerOptions(LASheader* header, U32 type, const char* kind, const char* text, U32 modification_mask,
                  const char* description);
  // Parses the text into the kind's filter or transform; false after an error.
  virtual bool parse_text() = 0;
  // Empties the kind's filter or transform.
  virtual void clean() = 0;
  // Parses words of option text into the transform (when given), then into
  // the filter (when given); a word neither takes is an error.
  bool parse_words(LAStransform* transform, LASfilter* filter);

  std::string text;

 private:
  const char* kind;
  LASinventory inventory;
};

class LASlayerFilter : public LASlayerOptions {
 public:
  explicit LASlayerFilter(LASheader* header, const char* text = nullptr, U32 modification_mask = 0,
                          const char* description = nullptr);
  bool read_point(LASpoint* point) override {
    if (filter.filter(point)) point->is_deleted = 1;
    return true;
  }

 private:
  bool parse_text() override { return parse_words(nullptr, &filter); }
  void clean() override { filter.clean(); }
  LASfilter filter;
};

class LASlayerTransform : public LASlayerOptions {
 public:
  explicit LASlayerTransform(LASheader* header, const char* text = nullptr, U32 modification_mask = 0,
                             const char* description = nullptr);
  bool read_point(LASpoint* point) override {
    transform.transform(point);
    return true;
  }

 private:
  // With "-filtered_transform" the filter options of the text choose the
  // points to change.
  bool parse_text() override;
  void clean() override { transform.clean(); }
  LAStransform transform;
};

// The records that say a header's projection: the GeoTIFF records (keys,
// doubles, texts) and the OGC WKT records of any user id (some writers store
// the WKT again under their own), as VLRs and as EVLRs.
bool las_is_projection_record(const char* user_id, U16 record_id);
// Removes the header's WKT records, VLRs and EVLRs, and the WKT bit of its
// global encoding.
void las_remove_wkt_records(LASheader& header);
// Removes every projection record and the WKT bit: a header then holds one
// projection, the one put in their place, or none.
void las_remove_projection_records(LASheader& header);

// What an add-VLR layer that replaces the projection stores after its data.
inline constexpr char LAS_LAYER_REPLACES_PROJECTION[8] = {'R', 'E', 'P', 'L', 'A', 'C', 'E', 'S'};

// A variable-length record that the layer adds to the header it is applied
// in, or that replaces the header's record of the same user id and record id.
// One that replaces the projection removes every projection record of the
// header first (and then adds its own, unless it holds no data): it stores
// so in the 8 bytes LAS_LAYER_REPLACES_PROJECTION after its data, which a
// reader that does not know them skips as bytes before offset_to_data.
class LASlayerAddVLR : public LASlayer {
 public:
  // `data` is copied (none when null or the length is 0).
  explicit LASlayerAddVLR(LASheader* header, const char* user_id = nullptr, U16 record_id = 0,
                          U16 record_length_after_header = 0, const U8* data = nullptr, bool always_append = false,
                          U32 modification_mask = 0, const char* description = nullptr);
  using LASlayer::init;
  bool write_point(const LASpointModified*) override { return true; }
  // Adds the record to the bound header, which takes over its data.
  bool init(ByteStreamIn* stream) override;
  bool read_point(LASpoint*) override { return true; }
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  char user_id[17] = {};
  U16 record_id = 0;
  U16 record_length_after_header = 0;
  bool always_append = false;
  bool replaces_projection = false;

 private:
  struct Free {
    void operator()(U8* data) const { free(data); }
  };
  // Released with free(), as the header releases it once it holds it.
  std::unique_ptr<U8, Free> data;
};
