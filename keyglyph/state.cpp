#include "keyglyph/state.h"
