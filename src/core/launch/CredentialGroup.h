#pragma once

// One run of the credential engine worked out in advance: what a trigger at a
// given field feeds (the values of the group with Tab between them, the macro
// tags' keys and pauses, the closing Enter) and where the next trigger starts.
// The desktop engine sends these as key strokes; the browser extension sets
// them in the page.

#include "core/common/SecureBytes.h"
#include "core/launch/KeyfortHooker.h"

#include <vector>

namespace keyfort {

struct CredentialStep
{
    enum class Kind
    {
        Value, // a field's value for the current input field
        Tab,   // to the next input field
        Enter, // submits, as the Enter key would
        Delay, // a pause of delayMs
    };

    Kind kind = Kind::Value;
    SecureBytes value;  // Value: the field as stored
    bool typed = false; // Value: typed (true) or pasted, as the options and tags chose
    int field = -1;     // Value: the index of the field it came from
    qint64 delayMs = 0; // Delay
};

struct CredentialGroup
{
    std::vector<CredentialStep> steps;
    // Where the engine stands after the run: the start of the next group, or the
    // empty field that ended the last one; -1 stays -1 unless field 1 holds
    // something (a trigger after the active period arms the entry again).
    int nextFieldIndex = -1;
};

// A field as the engine reads it: empty outside fields 1 to 15, and
// "<USER_NOTE>" for a field whose attribute is Note.
SecureBytes EngineField(const EntryData& data, int k);

// The run that a trigger at `fieldIndex` (-1: disarmed) makes of the entry:
// - fields are read from `fieldIndex` on while they are non-empty, 15 at most;
// - a value is followed by Tab when the next field is non-empty (a value, a tag
//   or a note); a note is skipped without Tab;
// - "<USE_KBD>"/"<USE_PASTE>" switch the method of the values after them,
//   "<ADD_ENTER>"/"<NO_ADD_ENTER>" decide the closing Enter, "<SEND_TAB>" and
//   "<SEND_ENTER>" are keys, the delay tags pauses;
// - the closing Enter follows when the options or tags ask for it and the run
//   read at least one and fewer than 15 fields;
// - the next index steps over the empty field that ended the group when a
//   field follows it.
CredentialGroup PlanCredentialGroup(const EntryData& data, int fieldIndex, const CredentialOptions& options);

} // namespace keyfort
