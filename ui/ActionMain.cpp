// velkin-action NAME: the named action for the running Velkin, as `velkin --action NAME` hands
// it over, without loading the desktop program's libraries. Compositor bindings run it at
// every key press, and the press waits for it.

#include "app/ActionClient.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments{argc > 0 ? argv[0] : "velkin-action", "--action"};
    arguments.insert(arguments.end(), argv + (argc > 0 ? 1 : 0), argv + argc);
    return velkin::RunActionCommand(arguments);
}
