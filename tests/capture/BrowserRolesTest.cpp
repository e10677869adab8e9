/*
 * Checks which accessible role is searched for each browser kind and method, which way of reading
 * the address is chosen, and how the walk through a window's object tree finds the address. The
 * first two are plain tables run as parameterised tests. The walk tests build a tree under one
 * root object, start the walk there with a wanted role, and compare the finding and, where the
 * order matters, the list of visited objects. The role decides more than what matches: it also
 * decides which property is taken as the address and whether a match may be passed over.
 */
#include "capture/BrowserRoles.h"
#include "capture/BrowserWalk.h"
#include "tests/support/platform/FakeAccessibility.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

using namespace accessible_role;
using accessible_state::kInvisible;
using accessible_state::kUnavailable;

struct RoleCase {
    BrowserKind kind;
    int method;
    int role;
};
// GoogleTest finds this by argument-dependent look-up, so it has to stay in the namespace of
// RoleCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RoleCase& c, std::ostream* out) {
    *out << "kind " << c.kind << " method " << c.method;
}

class WantedRoleTest : public testing::TestWithParam<RoleCase> {};

TEST_P(WantedRoleTest, MatchesTheTable) {
    EXPECT_EQ(WantedRole(GetParam().kind, GetParam().method), GetParam().role)
        << "kind " << GetParam().kind << " method " << GetParam().method;
}

// The method matters for some kinds only: kind 20 wants editable text with method 3 but a pane
// with 2, 4 and 5. Kind 0 and the custom code 105 expect editable text as well.
INSTANTIATE_TEST_SUITE_P(
    Table, WantedRoleTest,
    testing::Values(RoleCase{1, 0, kPane}, RoleCase{10, 0, kPane}, RoleCase{11, 1, kDocument},
                    RoleCase{11, 2, kDocument}, RoleCase{12, 0, kTitleBar}, RoleCase{18, 0, kTitleBar},
                    RoleCase{13, 3, kGrouping}, RoleCase{13, 1, kEditableText}, RoleCase{13, 2, kEditableText},
                    RoleCase{13, 4, kEditableText}, RoleCase{14, 4, kEditableText}, RoleCase{14, 1, kTitleBar},
                    RoleCase{14, 2, kTitleBar}, RoleCase{14, 3, kTitleBar}, RoleCase{15, 0, kClient},
                    RoleCase{16, 1, kEditableText}, RoleCase{16, 0, kTitleBar}, RoleCase{21, 1, kEditableText},
                    RoleCase{21, 0, kTitleBar}, RoleCase{17, 1, kEditableText}, RoleCase{17, 0, kPane},
                    RoleCase{19, 1, kClient}, RoleCase{19, 0, kPane}, RoleCase{20, 3, kEditableText},
                    RoleCase{20, 2, kPane}, RoleCase{20, 4, kPane}, RoleCase{20, 5, kPane},
                    RoleCase{22, 0, kEditableText}, RoleCase{0, 0, kEditableText}, RoleCase{105, 0, kEditableText}));

struct ReadingCase {
    BrowserKind kind;
    int method;
    AddressReading reading;
};
void PrintTo(const ReadingCase& c, std::ostream* out) {
    *out << "kind " << c.kind << " method " << c.method;
}

class AddressReadingTest : public testing::TestWithParam<ReadingCase> {};

TEST_P(AddressReadingTest, MatchesTheTable) {
    EXPECT_EQ(AddressReadingFor(GetParam().kind, GetParam().method), GetParam().reading)
        << "kind " << GetParam().kind << " method " << GetParam().method;
}

// A wanted role does not mean that a walk takes place: kind 0 has the role of editable text in the
// table above, yet its reading here is None. Kind 14 walks with method 4 only, and goes through
// the address bar with 1, 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressReadingTest,
    testing::Values(
        ReadingCase{12, 0, AddressReading::ClickThenWalk}, ReadingCase{14, 4, AddressReading::AccessibilityWalk},
        ReadingCase{14, 1, AddressReading::CopyThroughAddressBar},
        ReadingCase{14, 2, AddressReading::CopyThroughAddressBar},
        ReadingCase{14, 3, AddressReading::CopyThroughAddressBar}, ReadingCase{18, 0, AddressReading::WindowText},
        ReadingCase{20, 3, AddressReading::WindowTextOrWalk}, ReadingCase{20, 4, AddressReading::AccessibilityWalk},
        ReadingCase{0, 0, AddressReading::None}, ReadingCase{1, 0, AddressReading::AccessibilityWalk},
        ReadingCase{10, 0, AddressReading::AccessibilityWalk}, ReadingCase{11, 2, AddressReading::AccessibilityWalk},
        ReadingCase{13, 2, AddressReading::AccessibilityWalk}, ReadingCase{15, 0, AddressReading::AccessibilityWalk},
        ReadingCase{19, 0, AddressReading::AccessibilityWalk}, ReadingCase{22, 0, AddressReading::AccessibilityWalk}));

// A window's object tree for the walk tests.
class WalkTest : public testing::Test {
protected:
    // The object is dereferenced unchecked, which relies on the fixture having set one for window
    // 1. The request also counts as the first answer in the test that limits the number of
    // answers.
    WalkFinding WalkFor(int role) { return AccessibilityWalk(*accessibility.FromWindow(1), role); }

    FakeAccessibility accessibility;
    // Refers to a node held by the fake, so it must be declared after it.
    FakeAccessibleNode& root = accessibility.SetWindowObject(1, kWindow, "root");
};

TEST_F(WalkTest, PaneGivesAddressAndTitleAndEndsTheWalk) {
    auto& pane = root.Add(kPane, "Page title", "http://example.com/");
    pane.Add(kPane, "inner", "http://inner.example/");
    root.Add(kPane, "second", "http://second.example/");

    const WalkFinding finding = WalkFor(kPane);
    EXPECT_TRUE(finding.found);
    EXPECT_EQ(finding.address, "http://example.com/");
    EXPECT_EQ(finding.title, "Page title");
    // The match's own children are not entered, nor is anything after it.
    EXPECT_EQ(accessibility.Visited(), (std::vector<std::string>{"root", "Page title"}));
}

TEST_F(WalkTest, PaneEndsTheWalkEvenWithoutAnAddress) {
    // For a pane the role alone decides. An empty value still ends the walk, and the later pane
    // with a real address is not reached.
    root.Add(kPane, "Blank", "");
    root.Add(kPane, "later", "http://later.example/");
    const WalkFinding finding = WalkFor(kPane);
    EXPECT_TRUE(finding.found);
    EXPECT_EQ(finding.address, "");
    EXPECT_EQ(finding.title, "Blank");
}

TEST_F(WalkTest, ClientGivesItsNameAsTheAddress) {
    // For the client role the name is the address. The value is ignored and no title is given.
    root.Add(kClient, "http://qq.example/page", "ignored value");
    const WalkFinding finding = WalkFor(kClient);
    EXPECT_EQ(finding.address, "http://qq.example/page");
    EXPECT_EQ(finding.title, "");
}

TEST_F(WalkTest, ValueWithoutADotIsPassedOverAndTheWalkGoesOn) {
    // Editable text counts as an address only if its value contains a dot. Unlike a match, an
    // object passed over for this still has its children searched.
    auto& bar = root.Add(kEditableText, "search box", "no dot here");
    bar.Add(kEditableText, "inside the passed one", "inside.example");
    root.Add(kEditableText, "address", "www.example.com/path");

    const WalkFinding finding = WalkFor(kEditableText);
    // Depth first: the passed-over object's child comes before its next sibling.
    EXPECT_EQ(finding.address, "inside.example");
    EXPECT_EQ(accessibility.Visited(), (std::vector<std::string>{"root", "search box", "inside the passed one"}));
}

TEST_F(WalkTest, RootItselfIsVisitedFirstWhateverItsState) {
    root.role = kEditableText;
    root.value = "root.example";
    // Either of these bits would rule out a child. The root is exempt, since the state is tested
    // only on the way down to children.
    root.state = kInvisible | kUnavailable;
    EXPECT_EQ(WalkFor(kEditableText).address, "root.example");
}

TEST_F(WalkTest, InvisibleOrUnavailableChildrenAreSkippedWithTheirSubtrees) {
    root.Add(kPane, "hidden tab", "http://hidden.example/", kInvisible).Add(kPane, "below hidden", "x.y");
    root.Add(kPane, "disabled", "http://disabled.example/", kUnavailable).Add(kPane, "below disabled", "x.y");
    // Another state bit does not hide an object: the focused group is entered, and the page is
    // found inside it.
    auto& group = root.Add(kGrouping, "group", "", accessible_state::kFocused);
    group.Add(kPane, "Shown page", "http://shown.example/");

    const WalkFinding finding = WalkFor(kPane);
    EXPECT_EQ(finding.address, "http://shown.example/");
    EXPECT_EQ(accessibility.Visited(), (std::vector<std::string>{"root", "group", "Shown page"}));
}

TEST_F(WalkTest, NothingFoundLeavesTheFindingEmpty) {
    // An empty value has no dot, so even an object of the wanted role leaves the finding empty.
    root.Add(kEditableText, "empty bar", "");
    root.Add(43, "Back", "");
    const WalkFinding finding = WalkFor(kEditableText);
    EXPECT_FALSE(finding.found);
    EXPECT_EQ(finding.address, "");
}

TEST_F(WalkTest, LongTextsAreCutToTheirBuffers) {
    // The address has 19 + 600 = 619 characters and is cut to 511. The title, 300 characters long,
    // is cut to 255.
    const std::string address = "http://example.com/" + std::string(600, 'a');
    root.Add(kPane, std::string(300, 't'), address);
    const WalkFinding finding = WalkFor(kPane);
    EXPECT_EQ(finding.address, address.substr(0, 511));
    EXPECT_EQ(finding.title, std::string(255, 't'));
}

TEST_F(WalkTest, AProgramThatStopsAnsweringEndsTheWalkEmpty) {
    auto& group = root.Add(kGrouping, "group");
    group.Add(kEditableText, "address", "www.example.com");
    // The window's object, the root's role and its children are answered; then the program is gone.
    accessibility.StopAnsweringAfter(3);
    const WalkFinding finding = WalkFor(kEditableText);
    EXPECT_FALSE(finding.found);
    // The walk gives up at the first missing answer: the group is not visited and the address
    // below it is not reported.
    EXPECT_EQ(accessibility.Visited(), std::vector<std::string>{"root"});
}

TEST_F(WalkTest, ADeepTreeIsWalkedOnlyToItsDepthLimit) {
    FakeAccessibleNode* node = &root;
    // Builds a single chain, with node moving to each new child, so the object that would match
    // ends up 100 levels below the root.
    for (int depth = 0; depth < 100; ++depth)
        node = &node->Add(kGrouping, "level " + std::to_string(depth + 1));
    node->role = kEditableText;
    node->value = "deep.example";
    EXPECT_FALSE(WalkFor(kEditableText).found);
    // With one object on each level, the count shows the limit: the root and levels 1 to 64 are
    // visited.
    EXPECT_EQ(accessibility.Visited().size(), 65u);
}

} // namespace
} // namespace velkin
