#pragma once

#include "sync/protocol/Messages.h"

#include <string>

namespace velkin::sync::testing {

// A 22-character identifier made from `n`, distinct for distinct n.
std::string Uuid(unsigned n, char tag = 'A');

// Rows in the forms the store keeps, with every field set to something distinct.
ItemRecord SampleItem(unsigned n);
DocRecord SampleDoc(unsigned n, size_t docBytes = 40);
TreeRecord SampleTree(unsigned n);
TagRecord SampleTag(unsigned n);

// A batch of `n` rows of every kind (and n deletions of each kind).
SyncBatch SampleBatch(unsigned n);

// A frame of every message type, each with something in every part: the seeds of the fuzz
// corpus.
std::vector<std::pair<std::string, std::string>> SampleFrames();

} // namespace velkin::sync::testing
