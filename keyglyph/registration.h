// Completing a registration: the digest table, the registration time, the record
// secret, the registered screen's checksum, time and hidden copy, and the saved
// record. Called by the symbol input dialog once the KeyGlyphs (and the emergency
// symbol when chosen) have been entered twice. Engine thread only.
#pragma once

#include "keyglyph/lockout.h"
#include "keyglyph/result.h"

// Returns KG_REGISTERED when the new record was saved and the screen copy made;
// otherwise shows a message (error icon, the dialog as owner) and returns
// KG_CLOSED, leaving the previous registration in force: its record, and its
// screen copy, which is replaced only after the new record was saved.
KgResult FinishRegistration(KgDialogHost& host);
