#include "config/Deployment.h"

#include <cstdio>
#include <cstdlib>

// Written by velkin-gen at build time from the deployment settings file.
extern const char kVelkinDeploymentText[];
extern const unsigned long kVelkinDeploymentTextSize;

namespace velkin {

const Deployment& BuiltinDeployment() {
    static const Deployment deployment = [] {
        std::string error;
        auto parsed = ParseDeployment(std::string_view(kVelkinDeploymentText, kVelkinDeploymentTextSize),
                                      KeyMaterialRule::Absent, error);
        if (!parsed) {
            // The generator checked this text when it was built in; reaching here means a broken build.
            std::fprintf(stderr, "velkin: built-in deployment settings are damaged: %s\n", error.c_str());
            std::abort();
        }
        return *parsed;
    }();
    return deployment;
}

} // namespace velkin
