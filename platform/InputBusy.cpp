#include "platform/InputBusy.h"

namespace velkin {
namespace {

int g_busyDepth = 0;

} // namespace

bool InputBusy() {
    return g_busyDepth > 0;
}

InputBusyScope::InputBusyScope() {
    ++g_busyDepth;
}

InputBusyScope::~InputBusyScope() {
    --g_busyDepth;
}

} // namespace velkin
