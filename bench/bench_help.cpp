// The Help window: from its first show to the help page loaded, each time in a new window
// with its own web profile (as at the first opening in a process). Run under
// scripts/test-env.sh (a display, and the web engine's sandbox off for root).
#include "bench_figures.h"

#include "help/help_scheme.h"
#include "help/help_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    groovra::HelpScheme::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    constexpr int runs = 5;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        auto* view = new groovra::HelpView;
        QEventLoop loop;
        bool ok = false;
        QObject::connect(view->web(), &QWebEngineView::loadFinished, &loop, [&](bool done) {
            ok = done;
            loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        view->show();
        loop.exec();
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        if (!ok) {
            std::printf("help: run %d did not load within 30 s\n", i + 1);
            return 1;
        }
        ms.push_back(elapsed);
        std::printf("help: run %d %.0f ms\n", i + 1, elapsed);
        delete view;
        QCoreApplication::processEvents();
    }
    std::printf("help: median %.0f ms\n", bench::percentile(ms, 0.5));
    return 0;
}
