/*
 * Turns an entry's fields into the steps that one trigger feeds. Fields are read through
 * EngineField, so an index out of range ends a run and a note field becomes the note tag, which
 * yields no step.
 */
#include "core/launch/CredentialGroup.h"

#include "core/launch/KeyfortUtils.h"

#include <algorithm>

namespace keyfort {

SecureBytes EngineField(const EntryData& data, int k)
{
    if (k < 0 || k >= EntryFieldCount)
        return {};
    // The attribute string may be shorter than the field list; a field without an attribute is
    // read as ordinary.
    if (k < data.attributes.size() && data.attributes[k] == 'N')
        return SecureBytes(QByteArrayView("<USER_NOTE>"));
    return data.fields[static_cast<size_t>(k)];
}

CredentialGroup PlanCredentialGroup(const EntryData& data, int fieldIndex, const CredentialOptions& options)
{
    CredentialGroup group;
    auto& steps = group.steps;
    const auto key = [&steps](CredentialStep::Kind kind) {
        CredentialStep step;
        step.kind = kind;
        steps.push_back(std::move(step));
    };
    const auto pause = [&steps](qint64 ms) {
        CredentialStep step;
        step.kind = CredentialStep::Kind::Delay;
        step.delayMs = ms;
        steps.push_back(std::move(step));
    };

    // enterCredentialsUsing is clamped to 0..1, so any value of 1 or more selects typing; tags can
    // switch it for later values.
    bool typed = std::clamp(options.enterCredentialsUsing, 0, 1) == 1;
    bool addEnter = options.addEnter;
    int index = fieldIndex;
    int i = 0;
    SecureBytes t = index >= 0 ? EngineField(data, index) : SecureBytes();
    // i caps a run at EntryFieldCount fields; an empty field or an index past the last ends it
    // sooner.
    while (!t.isEmpty() && i < EntryFieldCount) {
        bool sent = false;
        switch (ParseMacroTag(t.view())) {
        case MacroTag::UserNote:
            break;
        case MacroTag::UseKbd:
            typed = true;
            break;
        case MacroTag::UsePaste:
            typed = false;
            break;
        case MacroTag::AddEnter:
            addEnter = true;
            break;
        case MacroTag::NoAddEnter:
            addEnter = false;
            break;
        case MacroTag::SendEnter:
            key(CredentialStep::Kind::Enter);
            break;
        case MacroTag::SendTab:
            key(CredentialStep::Kind::Tab);
            break;
        case MacroTag::DelaySec:
            // The tag's number counts seconds here, so it is scaled to milliseconds.
            pause(DelayTagNumber(t.view()) * 1000);
            break;
        case MacroTag::DelayMs:
            pause(DelayTagNumber(t.view()));
            break;
        case MacroTag::None: {
            CredentialStep step;
            step.kind = CredentialStep::Kind::Value;
            step.value = t;
            step.typed = typed;
            step.field = index;
            steps.push_back(std::move(step));
            sent = true;
            break;
        }
        }
        ++index;
        t = EngineField(data, index);
        // A value is followed by Tab whenever another field follows in the group.
        if (sent && !t.isEmpty())
            key(CredentialStep::Kind::Tab);
        ++i;
    }
    // A run through all fifteen fields gets no closing Enter.
    if (i > 0 && i < EntryFieldCount && addEnter)
        key(CredentialStep::Kind::Enter);
    // For example, a run from 0 over non-empty fields 0 and 1 stops at empty field 2 with index 2;
    // the next start is 3 if field 3 holds something, otherwise it stays 2. From -1 nothing is
    // read, and index becomes 0 when field 0 is non-empty.
    if (!EngineField(data, index + 1).isEmpty())
        ++index;
    group.nextFieldIndex = index;
    return group;
}

} // namespace keyfort
