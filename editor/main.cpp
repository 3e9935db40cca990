// sigil_crafter3, the symbol-screen editor: start-up, the main dialog, the end.
#include <unistd.h>

#include <string>
#include <vector>

#include "editor/memory_tuning.h"
#include "editor/resources/resources.h"
#include "editor/screen_names.h"
#include "editor/startup.h"
#include "platform/ui/app.h"

namespace {

// The program's own full path (the data folder lies beside it).
std::string ProgramPath(const char* argv0) {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) return std::string(buf.data(), static_cast<std::size_t>(n));
  return argv0 ? argv0 : "";
}

}  // namespace

int main(int argc, char** argv) {
  editor::KeepLargeBuffersInHeap();
  const std::string exe = ProgramPath(argc > 0 ? argv[0] : nullptr);
  return platform::ui::RunUiProgram(argc, argv, [&exe] {
    editor::RegisterEditorResources();
    return editor::RunEditor(editor::DataFolderFor(exe)) == editor::EditorRun::kRan ? 0 : 1;
  });
}
