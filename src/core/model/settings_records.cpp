/*
 * Clears a second logo name that is not a bare file name, and words MIDI triggers, where any kind
 * but "cc" reads as a note.
 */
#include "model/settings_records.h"

#include "support/text.h"

namespace groovra {

void B2BSettings::afterJsonDecode() {
    if (!logo2File.isEmpty() && !text::isBareFileName(logo2File)) logo2File.clear();
}

QString MidiTrigger::label() const {
    return (kind == QLatin1String("cc") ? QStringLiteral("CC ") : QStringLiteral("Note ")) + QString::number(number) +
           QStringLiteral(", channel ") + QString::number(channel);
}

}  // namespace groovra
