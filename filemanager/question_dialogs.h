// The question dialogs of the file manager (over-long name, unreadable
// folder, missing folder, read-only file to delete, file to replace) and the
// file manager's message box. Each dialog shows one message about one item and
// returns a ConfirmResult; remembering an "all" answer is the caller's job.
// User-interface thread only.
#pragma once

#include "filemanager/questions.h"
