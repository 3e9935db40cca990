// The program's language, chosen once from the environment at start-up.
// Japanese when LC_ALL, else LC_MESSAGES, else LANG begins with "ja"; English otherwise.
#pragma once

namespace platform {

enum class Language { English = 1033, Japanese = 1041 };

// Reads the environment on every call (cheap); tests may set the variables.
Language SystemLanguage();

// The "thread locale" of the program: set once at start-up, read everywhere.
Language CurrentLanguage();
void SetCurrentLanguage(Language lang);
inline bool IsJapanese() { return CurrentLanguage() == Language::Japanese; }

}  // namespace platform
