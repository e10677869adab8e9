// The item tree's test classes in one program: with a class name as the first argument only
// that class runs (with the remaining arguments), otherwise all of them.

#include "tests/ui/tree/TreeTests.h"

#include <QApplication>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::unique_ptr<QObject>> classes = velkin::testing::TreeTestClasses();
    int failed = 0;
    const bool chosen = argc > 1 && argv[1][0] != '-';
    for (const auto& test : classes) {
        const char* name = test->metaObject()->className();
        const char* shortName = std::strrchr(name, ':') ? std::strrchr(name, ':') + 1 : name;
        if (chosen && std::strcmp(argv[1], shortName) != 0)
            continue;
        std::vector<char*> args{argv[0]};
        for (int i = chosen ? 2 : 1; i < argc; ++i)
            args.push_back(argv[i]);
        failed += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    return failed;
}
