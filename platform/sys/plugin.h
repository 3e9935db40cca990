// Optional plug-ins: shared libraries that the programs use when they are
// present and simply do without otherwise (the alarm sound, the symbol-byte
// table). A plug-in is loaded only from an absolute path (the program's own
// folder, see ProgramFolder() in paths.h, or a configured system folder),
// never by a bare name through the library search path, so that nothing on
// LD_LIBRARY_PATH or in the current folder can stand in for it. What a
// plug-in returns is outside input: callers validate it.
//
// Thread rules: one Plugin object is used by one thread at a time; separate
// objects may be used from separate threads.
#pragma once

#include <string>

namespace platform {

class Plugin {
 public:
  Plugin() = default;
  ~Plugin();  // unloads the library
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  Plugin(Plugin&& other) noexcept;
  Plugin& operator=(Plugin&& other) noexcept;

  // Loads the library at absolute_path (RTLD_NOW | RTLD_LOCAL), unloading any
  // library this object held before. A relative path or a bare name is refused.
  // Returns false when refused or when the loader fails; error() then says why.
  bool Load(const std::string& absolute_path);

  // Address of an exported symbol, or nullptr when it is missing or nothing is loaded.
  void* Symbol(const char* name) const;

  // The symbol as a function pointer of type F (e.g. int (*)(unsigned char*)),
  // or nullptr.
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }

  bool loaded() const { return handle_ != nullptr; }
  // Unloads the library now. Symbols taken from it must no longer be used.
  void Unload();
  // The loader's message for the last failed Load, empty after a success.
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform
