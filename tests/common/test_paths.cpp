/*
 * Turns three path macros, set at build time, into QStrings for the tests.
 */
#include "test_support.h"

namespace groovra::test {

QString testDataDir() { return QStringLiteral(GROOVRA_TEST_DATA); }
QString sourceDir() { return QStringLiteral(GROOVRA_SOURCE_DIR); }
QString groovraBinary() { return QStringLiteral(GROOVRA_BINARY); }

}  // namespace groovra::test
