#pragma once

#include "platform/recognition_service.h"

#include <QString>
#include <memory>

namespace groovra {

// A scripted recognition service for end-to-end tests, only while GROOVRA_HOME is set:
// GROOVRA_TEST_RECOGNITION names a JSON file holding one record {"after_seconds", "id",
// "artist", "title"} or {"records": [record, ...]}; each session reports every record once
// it has been fed that much audio in all. Null otherwise.
std::shared_ptr<RecognitionService> testRecognition();

class Station;

// Writes to the Station's log why parts of the service endpoints' test seam
// (GROOVRA_TEST_ENDPOINTS, GROOVRA_TEST_CA_FILE, GROOVRA_TEST_CLIENT_IDS) were ignored.
void logEndpointNotes(Station& station);

// End-to-end tests change settings at run time as the Settings window would, only while
// GROOVRA_HOME is set: GROOVRA_TEST_SETTINGS_IMPORT names a settings export that the program
// imports over its settings and applies on SIGUSR1. Empty when the seam is off.
QString testSettingsImport();
// Imports that file into the Station's settings; a file that cannot be read is logged.
void importTestSettings(Station& station, const QString& path);

}  // namespace groovra
