#include "match_file_mode.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (const auto path = groovra::matchFileArgument(argc, argv)) return groovra::runMatchFile(*path);
    QCoreApplication app(argc, argv);
    std::printf("Groovra %s\n", GROOVRA_VERSION);
    return 0;
}
