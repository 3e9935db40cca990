// Fuzz target of the user record's reader: any bytes, taken both as a decrypted
// record image and as a record file (decrypted first, as loading does), must be
// refused or accepted without a fault; an accepted record must lay out again into
// an image that the reader accepts with the same content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "keyglyph/record_format.h"
#include "keyglyph/state.h"
#include "keyglyph/user_record.h"

namespace {

void CheckImage(const std::uint8_t* data, std::size_t size) {
  UserRecord record;
  if (ParseRecordImage(data, size, &record) != KG_OK) return;
  ApplyUserRecord(&record);
  const std::vector<std::uint8_t> image = BuildRecordImage(record);
  UserRecord again;
  if (image.empty() || ParseRecordImage(image.data(), image.size(), &again) != KG_OK) std::abort();
  if (again.digestTable != record.digestTable || again.partA != record.partA ||
      again.symbolPart != record.symbolPart || again.emergency != record.emergency ||
      again.settings.symbolByteTable != record.settings.symbolByteTable ||
      again.settings.screenName != record.settings.screenName)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckImage(data, size);
  if (size >= record_format::kMinRecordFileSize && size <= record_format::kMaxRecordFileSize &&
      size % record_format::kAesBlock == 0) {
    const std::vector<std::uint8_t> image = DecryptRecordBuffer(data, size);
    CheckImage(image.data(), image.size());
  }
  return 0;
}
