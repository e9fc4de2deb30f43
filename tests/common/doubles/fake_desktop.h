#pragma once

// For window tests (tests/app/...): links only groovra_ui's desktop interface.
#include "platform/desktop.h"

#include <QString>
#include <QStringList>

namespace groovra {

// Records what the windows asked of the desktop and answers the panels from a script.
// Applies the same refusals as the real one, so `urls` and `folders` hold what would
// have been opened and `refused` the rest.
class FakeDesktop : public Desktop {
public:
    QStringList urls, folders, revealed, refused, copied;
    QString saveAnswer, openAnswer, folderAnswer;  // what the panels "choose"; empty is a cancel
    int panels = 0;

    bool openURL(const QString& url) override {
        (isWebAddress(url) ? urls : refused) << url;
        return isWebAddress(url);
    }
    bool openFolder(const QString& path) override {
        (isFolder(path) ? folders : refused) << path;
        return isFolder(path);
    }
    bool reveal(const QString& path) override {
        (isFile(path) ? revealed : refused) << path;
        return isFile(path);
    }
    void copyText(const QString& text) override { copied << text; }
    QString saveFile(QWidget*, const QString&, const QString&, const QStringList&) override {
        ++panels;
        return saveAnswer;
    }
    QString openFile(QWidget*, const QString&, const QString&, const QStringList&) override {
        ++panels;
        return openAnswer;
    }
    QString chooseFolder(QWidget*, const QString&, const QString&) override {
        ++panels;
        return folderAnswer;
    }
};

// Puts a FakeDesktop in place for a scope and the previous desktop back after it.
class DesktopSwap {
public:
    DesktopSwap() : fake(std::make_shared<FakeDesktop>()), old(setDesktop(fake)) {}
    ~DesktopSwap() { setDesktop(old); }
    DesktopSwap(const DesktopSwap&) = delete;
    DesktopSwap& operator=(const DesktopSwap&) = delete;
    FakeDesktop& operator*() { return *fake; }
    FakeDesktop* operator->() { return fake.get(); }

private:
    std::shared_ptr<FakeDesktop> fake;
    std::shared_ptr<Desktop> old;
};

}  // namespace groovra
