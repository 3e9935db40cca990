/*
 * Changes the shared worker state under its lock and derives from progress and state what the
 * display shows.
 */
#include "filemanager/worker_state.h"

#include "filemanager/text_util.h"
#include "filemanager/resources/string_ids.h"

namespace filemanager {

void WorkerStatus::Set(WorkerState state) {
  std::lock_guard<std::mutex> guard(lock_);
  SetLocked(state);
}

bool WorkerStatus::FinishOperation() {
  std::lock_guard<std::mutex> guard(lock_);
  // Test and store share one lock, so a close requested in between cannot be overwritten by
  // WORKER_IDLE.
  if (Get() == WORKER_CLOSE_REQUESTED) return false;
  SetLocked(WORKER_IDLE);
  return true;
}

int ProgressPosition(std::uint64_t total, std::uint64_t done) {
  if (total == 0) return 0;
  // In floating point, done * 100 cannot wrap around; 2 of 3 gives 66.
  double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  if (percent >= 100.0) return 100;
  return static_cast<int>(percent);
}

std::string ProgressFileName(const std::string& name) { return FirstChars(name, 19); }

StatusLook StatusLookFor(WorkerState state) {
  switch (state) {
    case WORKER_ENCRYPTING: return {true, IDS_STATE_ENCRYPTING};
    case WORKER_DECRYPTING: return {true, IDS_STATE_DECRYPTING};
    default: return {false, 0};
  }
}

}  // namespace filemanager
