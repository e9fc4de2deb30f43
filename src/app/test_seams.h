#pragma once

#include "identify/serato_page_fetch.h"
#include "platform/recognition_service.h"

#include <QString>
#include <memory>
#include <optional>

namespace groovra {

// A scripted recognition service for end-to-end tests, only while GROOVRA_HOME is set:
// GROOVRA_TEST_RECOGNITION names a JSON file holding one record {"after_seconds", "id",
// "artist", "title"} or {"records": [record, ...]}; each session reports every record once
// it has been fed that much audio in all. Null otherwise.
std::shared_ptr<RecognitionService> testRecognition();

// Serato's playlist pages from a loopback server, only while GROOVRA_HOME is set:
// GROOVRA_TEST_SERATO_BASE ("http://127.0.0.1:<port>", a loopback address only) takes the place
// of Serato's host in every playlist address that is downloaded. None otherwise.
std::optional<SeratoLivePlaylist::Fetch> testSeratoFetch();

class Station;

// End-to-end tests change settings at run time as the Settings window would, only while
// GROOVRA_HOME is set: GROOVRA_TEST_SETTINGS_IMPORT names a settings export that the program
// imports over its settings and applies on SIGUSR1. Empty when the seam is off.
QString testSettingsImport();
// Imports that file into the Station's settings; a file that cannot be read is logged.
void importTestSettings(Station& station, const QString& path);

}  // namespace groovra
