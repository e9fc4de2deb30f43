/*
 * Hands the process to Entry::main and returns its exit status.
 */
#include "shell/entry.h"

int main(int argc, char** argv) { return groovra::Entry::main(argc, argv); }
