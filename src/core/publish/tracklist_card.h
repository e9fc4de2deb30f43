#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace groovra {

// Images of a set's tracklist for social media: the show's logo or name, the date and one
// row per track, in the program's dark or light colours. Drawing needs a QGuiApplication.
namespace TracklistCard {

struct Row {
    QString time;
    QString artist;
    QString title;
    bool operator==(const Row&) const = default;
};

struct Content {
    QString show;
    QString date;
    QList<Row> rows;
    std::optional<QString> logo;  // image file drawn in place of the title
    std::optional<QString> mark;  // small brand image, bottom right
};

// Where the rows go, from the card's size, the rows and the header above them.
struct Layout {
    double titleSize = 0;  // 0 when a logo takes the title's place
    double cursor = 0;     // top of the first rule, below the date line
    double rowHeight = 0;
    int shown = 0;  // rows drawn
    int more = 0;   // rows left out, counted on the "AND n MORE" line
    double text = 0;        // T, the row text size
    double timeColumn = 0;  // 3.4 T, or 4.6 T when a time has the hours form
    double artistX = 0;
    double textWidth = 0;   // from artistX to the right margin
};

// `titleWidth` measures the upper-case show name at a size; it is not called with a logo.
Layout layout(int width, int height, const QList<Row>& rows, bool logoDrawn,
              const std::function<double(double size)>& titleWidth);

// The font families standing in for the card's roles, after registerFonts().
QString family(bool mono);

// Adds the web folder's card fonts to the application's fonts; false without a
// QGuiApplication. Safe to call again.
bool registerFonts(const QString& webDir);

// An image file loaded when its extension is png, jpg or jpeg (any case) and it decodes
// within the allocation limit.
bool drawable(const QString& path);

// The card as PNG bytes; nullopt when it cannot be drawn (no QGuiApplication included).
std::optional<QByteArray> png(const Content& content, int width, int height, bool dark);

}  // namespace TracklistCard

}  // namespace groovra
