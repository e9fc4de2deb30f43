#pragma once

#include <QString>
#include <span>

namespace groovra {

// One key a global shortcut can use. Stored shortcuts keep the key codes of the settings file
// (the other desktop's virtual key codes), so files move between machines unchanged; this
// table turns them into this desktop's key symbols and back. Keys match by symbol, not by
// position: "Z" stays the key that types z on any layout.
struct KeyEntry {
    int code = 0;              // the stored key code
    quint32 keysym = 0;        // X key symbol (the unshifted one)
    int qtKey = 0;             // Qt::Key
    const char* text = "";     // the character the key types without modifiers; empty for none
    const char* symbolName = "";  // the key symbol's name, as desktop shortcut triggers spell it
};

namespace KeyTable {

// Letters, digits, punctuation, F1 to F20, navigation and editing keys.
std::span<const KeyEntry> entries();
const KeyEntry* byCode(int code);
const KeyEntry* byKeysym(quint32 keysym);
const KeyEntry* byQtKey(int qtKey);

// The key's name in a label: its character upper-cased, or "key " and the stored code.
QString keyName(int code);

}  // namespace KeyTable

// The modifier mask of stored shortcuts.
namespace KeyMask {
constexpr int command = 256;  // Super
constexpr int shift = 512;
constexpr int option = 2048;  // Alt
constexpr int control = 4096;
constexpr int all = command | shift | option | control;
}  // namespace KeyMask

}  // namespace groovra
