// velkin-gen: build-time generators that need nothing but the deployment parser.
//
//   velkin-gen deployment-source INI OUT.cpp
//       checks the deployment settings and writes them, without key material, as a C++ source.
//   velkin-gen embed NAME IN OUT.cpp
//       writes the bytes of IN as `const char NAME[]` and `NAMESize`.
//   velkin-gen lang-source TABLE ASCII|GBK NAME OUT.cpp
//       checks a language table (UTF-8 text) and writes it in that encoding with CR LF line ends.

#include "config/Deployment.h"
#include "tools/gen/FileIo.h"
#include "tools/gen/LangTableSource.h"

#include <iostream>
#include <string>

namespace {

using namespace velkin::gen;

int DeploymentSource(const std::string& iniPath, const std::string& outPath) {
    std::string text;
    if (!ReadFile(iniPath, text)) {
        std::cerr << "velkin-gen: cannot read " << iniPath << "\n";
        return 1;
    }
    std::string error;
    if (!velkin::ParseDeployment(text, velkin::KeyMaterialRule::Required, error)) {
        std::cerr << "velkin-gen: " << iniPath << ": " << error << "\n";
        return 1;
    }
    if (!WriteIfChanged(outPath, ByteArraySource("kVelkinDeploymentText", velkin::StripKeyMaterial(text)))) {
        std::cerr << "velkin-gen: cannot write " << outPath << "\n";
        return 1;
    }
    return 0;
}

int Embed(const std::string& name, const std::string& inPath, const std::string& outPath) {
    std::string bytes;
    if (!ReadFile(inPath, bytes)) {
        std::cerr << "velkin-gen: cannot read " << inPath << "\n";
        return 1;
    }
    if (!WriteIfChanged(outPath, ByteArraySource(name, bytes))) {
        std::cerr << "velkin-gen: cannot write " << outPath << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "deployment-source" && argc == 4)
        return DeploymentSource(argv[2], argv[3]);
    if (command == "embed" && argc == 5)
        return Embed(argv[2], argv[3], argv[4]);
    if (command == "lang-source" && argc == 6)
        return LangTableSource(argv[2], argv[3], argv[4], argv[5]);
    std::cerr << "usage: velkin-gen deployment-source INI OUT.cpp | embed NAME IN OUT.cpp"
                 " | lang-source TABLE ASCII|GBK NAME OUT.cpp\n";
    return 2;
}
