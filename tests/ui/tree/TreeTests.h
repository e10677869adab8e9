/*
 * Lets the test program collect the item tree's test classes through factory functions, without
 * seeing their definitions.
 */
#pragma once

#include <QObject>

#include <memory>
#include <vector>

namespace velkin::testing {

// One of each test class of the item tree.
std::vector<std::unique_ptr<QObject>> TreeTestClasses();
std::unique_ptr<QObject> MakeTreeFillTest();
std::unique_ptr<QObject> MakeTreeCommandsTest();
std::unique_ptr<QObject> MakeTreeSelectionTest();
std::unique_ptr<QObject> MakeTreeDragTest();
std::unique_ptr<QObject> MakeOpenAddressTest();
std::unique_ptr<QObject> MakeItemDialogsTest();

// The vector owns the objects, and they run in the order pushed here. A new class needs its
// factory declared above and pushed here, or it is not run.
inline std::vector<std::unique_ptr<QObject>> TreeTestClasses() {
    std::vector<std::unique_ptr<QObject>> classes;
    classes.push_back(MakeTreeFillTest());
    classes.push_back(MakeTreeCommandsTest());
    classes.push_back(MakeTreeSelectionTest());
    classes.push_back(MakeTreeDragTest());
    classes.push_back(MakeOpenAddressTest());
    classes.push_back(MakeItemDialogsTest());
    return classes;
}

} // namespace velkin::testing
