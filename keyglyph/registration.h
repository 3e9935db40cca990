// Completing a registration: the digest table, the registration time, the record
// secret, the registered screen's checksum, time and hidden copy, and the saved
// record. Called by the symbol input dialog once the KeyGlyphs (and the emergency
// symbol when chosen) have been entered twice. Engine thread only.
#pragma once

#include "keyglyph/lockout.h"
#include "keyglyph/result.h"

// Writes the new screen copy first, then the record, and removes the copies of
// other screens last, so that a record on disk always has its copy. Returns
// KG_REGISTERED when both are in place; otherwise shows a message (error icon,
// the dialog as owner) and returns KG_CLOSED, leaving the previous registration
// in force: its record, and its screen copy (put back when the new copy had
// replaced it).
KgResult FinishRegistration(KgDialogHost& host);
