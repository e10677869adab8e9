#pragma once

namespace velkin {

class CppSQLite3DB;

// The database version this program reads and writes.
constexpr int kDbVersion = 6;

// The tables of a version-6 database. Identifiers key vk_item, vk_doc, vk_tree and vk_tag, so
// REPLACE INTO replaces the row with the same identifier; deleting an item (with foreign keys
// on) takes its document and tree rows with it.
const char* SchemaSql();

// Creates every table and index that is missing.
void CreateSchema(CppSQLite3DB& db);

} // namespace velkin
