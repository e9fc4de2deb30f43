#pragma once

#include "net/net.h"
#include "support/async.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>

namespace groovra {

// The cover of the current track. Only http and https addresses are fetched (15 s at most,
// 10 MB at most); the picture is decoded under an allocation limit, and an answer for an
// address that is no longer the one asked for is dropped. Anything else leaves no picture.
class ArtworkLoader : public QObject {
    Q_OBJECT

public:
    static constexpr double kTimeout = 15;
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    static constexpr int kDecodeLimitMB = 64;

    explicit ArtworkLoader(Net::Transport transport = Net::transport(), QObject* parent = nullptr);

    // The cover for this address; the same address again changes nothing.
    void load(const QString& address);
    const QImage& image() const { return image_; }
    const QString& address() const { return address_; }

    // Whether an address is one this loader fetches.
    static bool fetchable(const QString& address);
    // A picture from downloaded bytes, or a null image.
    static QImage decode(const QByteArray& bytes);

    LogFn log = [](const QString&) {};

Q_SIGNALS:
    void imageChanged();

private:
    QCoro::Task<> fetch(QString address, std::uint64_t ticket);
    void setImage(QImage image);

    Net::Transport transport;
    QString address_;
    std::uint64_t ticket_ = 0;
    QImage image_;
};

}  // namespace groovra
