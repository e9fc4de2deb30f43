#pragma once

#include <QString>
#include <stdexcept>

namespace groovra {

// An operation that fails with a sentence the user may see.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), text(message) {}
    const QString& message() const { return text; }

private:
    QString text;
};

}  // namespace groovra
