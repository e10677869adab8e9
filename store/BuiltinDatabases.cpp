/*
 * Wraps the generated byte arrays as views with explicit lengths, so zero bytes inside a database
 * do not cut it short.
 */
#include "store/BuiltinDatabases.h"

// Written by velkin-gen at build time.
extern const char kVelkinTemplateDb[];
extern const unsigned long kVelkinTemplateDbSize;
extern const char kVelkinHelpDb[];
extern const unsigned long kVelkinHelpDbSize;

namespace velkin {

std::string_view BuiltinTemplateDatabase() { return {kVelkinTemplateDb, kVelkinTemplateDbSize}; }
std::string_view BuiltinHelpDatabase() { return {kVelkinHelpDb, kVelkinHelpDbSize}; }

} // namespace velkin
