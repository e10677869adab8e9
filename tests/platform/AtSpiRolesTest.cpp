/*
 * Checks how AT-SPI roles and state sets become Active Accessibility role numbers and state bits.
 * A table of pairs drives MsaaRoleOf, while plain tests cover the role predicates, MsaaStateOf and
 * EntryStateOf. The state tests build their input with States, whose owning pointer has to outlive
 * the raw pointer handed to the function under test. No running program is queried: the roles are
 * constants and the sets are made on the spot.
 */
#include "platform/linux/AtSpiRoles.h"
#include "platform/AccessibleObject.h"
#include "platform/linux/AtSpiGlib.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace velkin {
namespace {

struct RoleCase {
    AtspiRole role;
    int msaa;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoleCase; without it a failing parameter would be printed as raw bytes.
void PrintTo(const RoleCase& c, std::ostream* out) {
    *out << TakeString(atspi_role_get_name(c.role));
}

class AtSpiRoleTest : public testing::TestWithParam<RoleCase> {};

TEST_P(AtSpiRoleTest, MapsToTheActiveAccessibilityNumber) {
    EXPECT_EQ(MsaaRoleOf(GetParam().role), GetParam().msaa) << TakeString(atspi_role_get_name(GetParam().role));
}

// The mapping is many to one and cannot be reversed: 42 comes from entries, password texts and
// plain texts alike, so the number alone does not reveal a password field.
INSTANTIATE_TEST_SUITE_P(Table, AtSpiRoleTest,
                         testing::Values(RoleCase{ATSPI_ROLE_DOCUMENT_WEB, 15}, RoleCase{ATSPI_ROLE_DOCUMENT_FRAME, 15},
                                         RoleCase{ATSPI_ROLE_ENTRY, 42}, RoleCase{ATSPI_ROLE_PASSWORD_TEXT, 42},
                                         RoleCase{ATSPI_ROLE_TEXT, 42}, RoleCase{ATSPI_ROLE_GROUPING, 20},
                                         RoleCase{ATSPI_ROLE_PANEL, 16}, RoleCase{ATSPI_ROLE_TITLE_BAR, 1},
                                         RoleCase{ATSPI_ROLE_FRAME, 9}, RoleCase{ATSPI_ROLE_PUSH_BUTTON, 43},
                                         RoleCase{ATSPI_ROLE_TOOL_BAR, 22}, RoleCase{ATSPI_ROLE_LINK, 30},
                                         RoleCase{ATSPI_ROLE_PAGE_TAB, 37},
                                         // No counterpart: never the role a capture looks for.
                                         RoleCase{ATSPI_ROLE_FILLER, 0}, RoleCase{ATSPI_ROLE_SECTION, 0},
                                         RoleCase{ATSPI_ROLE_INVALID, 0}, RoleCase{ATSPI_ROLE_UNKNOWN, 0}));

// Password text shares its role number with entries but must fail IsTextEntryRole, so that test
// cannot be replaced by a comparison of MsaaRoleOf results.
TEST(AtSpiValueRolesTest, DocumentsGiveAddressesEntriesTheirTextPasswordsNothing) {
    EXPECT_TRUE(IsDocumentRole(ATSPI_ROLE_DOCUMENT_WEB));
    EXPECT_TRUE(IsDocumentRole(ATSPI_ROLE_DOCUMENT_FRAME));
    EXPECT_FALSE(IsDocumentRole(ATSPI_ROLE_FRAME));
    EXPECT_TRUE(IsTextEntryRole(ATSPI_ROLE_ENTRY));
    EXPECT_TRUE(IsTextEntryRole(ATSPI_ROLE_TEXT));
    EXPECT_FALSE(IsTextEntryRole(ATSPI_ROLE_PASSWORD_TEXT));
    EXPECT_FALSE(IsTextEntryRole(ATSPI_ROLE_LABEL));
}

// The caller owns the returned set. A temporary lives until the end of the full expression, which
// is long enough for States(...).get() as a call argument.
GObjectPtr<AtspiStateSet> States(std::initializer_list<AtspiStateType> states) {
    GObjectPtr<AtspiStateSet> set(atspi_state_set_new(nullptr));
    for (const AtspiStateType state : states)
        atspi_state_set_add(set.get(), state);
    return set;
}

TEST(AtSpiStateTest, NotShowingIsInvisibleAndNotEnabledUnavailable) {
    using namespace accessible_state;
    EXPECT_EQ(MsaaStateOf(States({ATSPI_STATE_SHOWING, ATSPI_STATE_ENABLED}).get()), 0u);
    // VISIBLE does not stand in for SHOWING: the set has the first without the second and still
    // reads as invisible.
    EXPECT_EQ(MsaaStateOf(States({ATSPI_STATE_ENABLED, ATSPI_STATE_VISIBLE}).get()), kInvisible);
    EXPECT_EQ(MsaaStateOf(States({ATSPI_STATE_SHOWING}).get()), kUnavailable);
    // The comparison is exact, so a stray bit fails too; SHOWING and ENABLED add nothing, and the
    // other five states give one bit each.
    EXPECT_EQ(MsaaStateOf(States({ATSPI_STATE_SHOWING, ATSPI_STATE_ENABLED, ATSPI_STATE_FOCUSED, ATSPI_STATE_FOCUSABLE,
                                  ATSPI_STATE_SELECTED, ATSPI_STATE_CHECKED, ATSPI_STATE_READ_ONLY})
                              .get()),
              kFocused | kFocusable | kSelected | kChecked | kReadOnly);
}

TEST(AtSpiStateTest, PasswordFieldsAreProtectedAndFieldsNotEditableReadOnly) {
    using namespace accessible_state;
    // Kept in named variables because the table below stores only raw pointers, which must stay
    // valid until the loop ends.
    const auto editable = States({ATSPI_STATE_EDITABLE, ATSPI_STATE_FOCUSED});
    const auto fixed = States({ATSPI_STATE_FOCUSED});
    const struct {
        AtspiRole role;
        AtspiStateSet* states;
        std::uint32_t bits;
    } cases[] = {
        {ATSPI_ROLE_PASSWORD_TEXT, editable.get(), kProtected},
        {ATSPI_ROLE_PASSWORD_TEXT, fixed.get(), kProtected | kReadOnly},
        {ATSPI_ROLE_ENTRY, editable.get(), 0},
        {ATSPI_ROLE_ENTRY, fixed.get(), kReadOnly},
        {ATSPI_ROLE_ENTRY, nullptr, kReadOnly},
        {ATSPI_ROLE_DOCUMENT_WEB, editable.get(), 0},
        {ATSPI_ROLE_LABEL, fixed.get(), 0},
    };
    // A null set on an entry counts as not editable and gives kReadOnly, while a label gets no
    // bits even though its set lacks EDITABLE.
    for (const auto& c : cases)
        EXPECT_EQ(EntryStateOf(c.role, c.states), c.bits) << TakeString(atspi_role_get_name(c.role));
}

TEST(AtSpiStateTest, MissingOrDefunctSetReadsAsGone) {
    using namespace accessible_state;
    EXPECT_EQ(MsaaStateOf(nullptr), kInvisible | kUnavailable);
    // DEFUNCT overrides the rest: SHOWING and ENABLED alone would give 0, yet here the result
    // equals that of a null set.
    EXPECT_EQ(MsaaStateOf(States({ATSPI_STATE_SHOWING, ATSPI_STATE_ENABLED, ATSPI_STATE_DEFUNCT}).get()),
              kInvisible | kUnavailable);
}

} // namespace
} // namespace velkin
