// Selvane, the encrypting file manager: start-up, the main dialog, the end.
#include "filemanager/app.h"
#include "platform/ui/app.h"

int main(int argc, char** argv) {
  return platform::ui::RunUiProgram(argc, argv, [] {
    filemanager::RegisterSelvaneResources();
    filemanager::CSelvaneApp app;
    return filemanager::ExitCodeFor(app.InitInstance());
  });
}
