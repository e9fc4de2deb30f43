#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Groovra %s\n", GROOVRA_VERSION);
    return 0;
}
