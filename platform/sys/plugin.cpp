/*
 * Holds at most one dlopen handle, with null meaning that nothing is loaded. Load and move
 * assignment close the old library before taking a new one, and a move leaves the source null, so
 * each handle has a single owner to close it.
 */
#include "platform/sys/plugin.h"

#include <dlfcn.h>
#include <utility>

namespace platform {

Plugin::~Plugin() { Unload(); }

Plugin::Plugin(Plugin&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

Plugin& Plugin::operator=(Plugin&& other) noexcept {
  // Without this test, moving an object onto itself would unload its library and leave it empty.
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool Plugin::Load(const std::string& absolute_path) {
  Unload();
  error_.clear();
  if (absolute_path.empty() || absolute_path[0] != '/') {
    error_ = "not an absolute path: " + absolute_path;
    return false;
  }
  handle_ = ::dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = why ? why : "cannot load " + absolute_path;
    return false;
  }
  return true;
}

void* Plugin::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return ::dlsym(handle_, name);
}

void Plugin::Unload() {
  if (handle_) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace platform
