/*
 * Hands the process entry to the launcher and returns its status.
 */
#include "matchfile/launcher.h"

int main(int argc, char** argv) { return groovra::Launcher::main(argc, argv); }
