#pragma once

#include <string>
#include <vector>

namespace velkinctl {

// velkinctl codec …: the stored forms of texts, one transformation per call.
int RunCodec(const std::vector<std::string>& args);
extern const char* const kCodecHelp;

} // namespace velkinctl
