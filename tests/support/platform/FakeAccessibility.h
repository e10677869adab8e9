#pragma once

#include "platform/Accessibility.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velkin {

// One scripted object of a fake accessibility tree.
struct FakeAccessibleNode {
    int role = 0;
    std::string name;
    std::string value;
    std::uint32_t state = 0;
    std::vector<std::unique_ptr<FakeAccessibleNode>> children;
    FakeAccessibleNode* parent = nullptr;

    // Appends a child and returns it, for building trees in place.
    FakeAccessibleNode& Add(int childRole, std::string childName = {}, std::string childValue = {},
                            std::uint32_t childState = 0);
};

// Scripted accessibility trees for tests: each window may be given an object tree, found for
// certain unless the test makes it a guess among look-alikes. The focused object is the one
// showing node of the tree whose state has the focused bit. Records
// which objects were visited (their names, in the order their roles were read) and counts
// queries; can make the program stop answering part-way, as when its window closes during a
// walk.
class FakeAccessibility : public Accessibility {
public:
    FakeAccessibility();

    // The object of `window` itself; replaces an earlier tree.
    FakeAccessibleNode& SetWindowObject(WindowId window, int role = 9, std::string name = {});
    // Whether the window's object is found for certain (true until set).
    void SetWindowCertain(WindowId window, bool certain);
    void SetAvailable(bool available);
    void SetExposesWebDocuments(bool exposes);
    // After `queries` more queries the program no longer answers: every object reads as for a
    // closed window. `then` runs once at that moment (a test closes the window with it).
    void StopAnsweringAfter(int queries, std::function<void()> then = {});

    // Names of the objects whose role was read, in order.
    const std::vector<std::string>& Visited() const;
    int Queries() const;
    // How often a window's object was asked for.
    int WindowLookups() const { return windowLookups_; }
    bool SwitchedOn() const { return switchedOn_; }

    bool Available() override;
    bool ExposesWebDocuments() const override { return exposesDocuments_; }
    bool SwitchOn() override;
    WindowFrame FrameOfWindow(WindowId window) override;

    // The state shared with the objects handed out, which may outlive this fake's trees.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    bool available_ = true;
    bool exposesDocuments_ = false;
    bool switchedOn_ = false;
    std::map<WindowId, bool> certain_;
    int windowLookups_ = 0;
};

} // namespace velkin
