// Files kept in memory for the fuzz targets: the readers under test take a
// path, so the input bytes go to a memory file read through its /proc path
// like any file, and nothing is left behind in a folder. Readers that refuse
// such a path (they never follow a link) get a scratch folder instead, which
// goes when the process ends.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

// A new memory file holding the bytes; its path stays valid until the
// descriptor is closed (fd < 0 when none could be made).
struct MemoryFile {
  int fd = -1;
  std::string path;
  MemoryFile(const char* name, const uint8_t* data, size_t size) {
    fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return;
    size_t done = 0;
    while (done < size) {
      ssize_t n = write(fd, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  ~MemoryFile() {
    if (fd >= 0) close(fd);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
};

// One memory file for the whole process, refilled for every input.
class ScratchFile {
 public:
  explicit ScratchFile(const char* name) {
    fd_ = memfd_create(name, MFD_CLOEXEC);
    if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~ScratchFile() {
    if (fd_ >= 0) close(fd_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Empty when no memory file could be made.
  const std::string& path() const { return path_; }

  // Replaces the file's bytes with these; false when it cannot be written.
  bool Fill(const uint8_t* data, size_t size) const {
    if (path_.empty()) return false;
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) return false;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// A private folder in the system's temporary folder (TMPDIR, else /tmp),
// named prefix + six random characters, removed with what is in it when the
// object goes (a replay's or a fuzzing run's end). Use one static object per
// process.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    // Only the folder this object made, never what a link in it leads to.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Empty when no folder could be made: the target then tests nothing.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes the input to "source" in a scratch folder of its own, calls
// run(source, folder) and removes the folder with whatever run made in it:
// for readers that write files beside what they read (the page splitters).
template <typename Run>
void WithSourceInScratch(const std::uint8_t* data, std::size_t size, const char* prefix, Run run) {
  ScratchFolder scratch(prefix);
  if (scratch.path().empty()) return;
  const std::string source = scratch.path() + "/source";
  if (FILE* f = std::fopen(source.c_str(), "wb")) {
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) == 0 && ok) run(source, scratch.path());
  }
}

}  // namespace fuzz
