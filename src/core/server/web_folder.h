#pragma once

#include "server/http_response.h"

#include <QString>

namespace groovra {

// The folder of the pages the server hands out (overlay, control page, fonts, brand).
class WebFolder {
public:
    // GROOVRA_WEB_DIR when set and not empty, else the program's own pages, else the source
    // tree's resources/web. Worked out once per process.
    static QString dir();
    // The rule behind dir(): `env` is GROOVRA_WEB_DIR (empty counts as unset), `appDir` the
    // program's folder.
    static QString find(const QString& env, const QString& appDir);

    // The whole file with status 200 and `type`, or 404 "Not found".
    static HTTPResponse file(const QString& path, const QString& type);
    // A page of the folder with the tokens, the logo and the theme ("light", "dark", else
    // "system") filled in; 404 when it cannot be read.
    static HTTPResponse page(const QString& name, const QString& theme);
    // The font named by the last component of `path`, from the fonts folder only.
    static HTTPResponse font(const QString& path);
};

}  // namespace groovra
