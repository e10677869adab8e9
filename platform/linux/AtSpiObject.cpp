#include "platform/linux/AtSpiObject.h"

#include "platform/linux/AtSpiRoles.h"

#include <algorithm>

namespace velkin {
namespace {

// More text than any address, and more children than any sane window has: a damaged program
// must not make the walk read megabytes or loop over millions of children.
constexpr gint kMaxValueChars = 2048;
constexpr gint kMaxChildren = 4096;

// One query of the other program: refused when the budget is spent, and its failure (an error,
// or no result where one is due) reported back to the budget.
class Query {
public:
    explicit Query(AtSpiCallBudget& budget) : budget_(budget), start_(AtSpiCallBudget::Clock::now()) {}
    bool Allowed() const { return budget_.Open(); }
    // True when the query failed; frees the error.
    bool Failed(GError*& error, bool noResult = false) {
        const GErrorPtr owned(error);
        error = nullptr;
        const bool failed = owned != nullptr || noResult;
        budget_.Finish(start_, failed);
        return failed;
    }

private:
    AtSpiCallBudget& budget_;
    AtSpiCallBudget::Clock::time_point start_;
};

} // namespace

AtSpiObject::AtSpiObject(AtspiAccessible* object, std::shared_ptr<AtSpiCallBudget> budget)
    : object_(object), budget_(std::move(budget)) {}

std::optional<AtspiRole> AtSpiObject::NativeRole() {
    if (role_)
        return role_;
    Query query(*budget_);
    if (!query.Allowed())
        return std::nullopt;
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object_.get(), &error);
    if (query.Failed(error))
        return std::nullopt;
    role_ = role;
    return role_;
}

int AtSpiObject::Role() {
    const auto role = NativeRole();
    return role ? MsaaRoleOf(*role) : accessible_role::kNone;
}

std::string AtSpiObject::Name() {
    Query query(*budget_);
    if (!query.Allowed())
        return {};
    GError* error = nullptr;
    std::string name = TakeString(atspi_accessible_get_name(object_.get(), &error));
    if (query.Failed(error))
        return {};
    return name;
}

std::string AtSpiObject::Value() {
    const auto role = NativeRole();
    if (!role)
        return {};
    if (IsDocumentRole(*role))
        return DocumentAddress();
    if (IsTextEntryRole(*role))
        return EntryText();
    return {};
}

std::string AtSpiObject::DocumentAddress() {
    Query query(*budget_);
    if (!query.Allowed())
        return {};
    const GObjectPtr<AtspiDocument> document(atspi_accessible_get_document_iface(object_.get()));
    if (!document)
        return {};
    GError* error = nullptr;
    const GHashTablePtr attributes(atspi_document_get_document_attributes(document.get(), &error));
    if (query.Failed(error) || !attributes)
        return {};
    // Gecko names the address DocURL, Chromium URI.
    for (const char* key : {"DocURL", "URI"}) {
        const auto* value = static_cast<const gchar*>(g_hash_table_lookup(attributes.get(), key));
        if (value && *value)
            return value;
    }
    return {};
}

std::string AtSpiObject::EntryText() {
    Query query(*budget_);
    if (!query.Allowed())
        return {};
    const GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(object_.get()));
    if (!text)
        return {};
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text.get(), &error);
    if (query.Failed(error) || count <= 0)
        return {};
    Query read(*budget_);
    if (!read.Allowed())
        return {};
    std::string value = TakeString(atspi_text_get_text(text.get(), 0, std::min(count, kMaxValueChars), &error));
    if (read.Failed(error))
        return {};
    return value;
}

std::uint32_t AtSpiObject::State() {
    Query query(*budget_);
    if (!query.Allowed())
        return MsaaStateOf(nullptr);
    // libatspi reports no error for this query: a failed one comes back without a set.
    GError* none = nullptr;
    const GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(object_.get()));
    query.Failed(none, states == nullptr);
    std::uint32_t bits = MsaaStateOf(states.get());
    if (const auto role = NativeRole())
        bits |= EntryStateOf(*role, states.get());
    return bits;
}

std::unique_ptr<AccessibleObject> AtSpiObject::Parent() {
    Query query(*budget_);
    if (!query.Allowed())
        return nullptr;
    GError* error = nullptr;
    AtspiAccessible* parent = atspi_accessible_get_parent(object_.get(), &error);
    // The top of the tree has no parent, which is no failure of the program.
    if (query.Failed(error)) {
        if (parent)
            g_object_unref(parent);
        return nullptr;
    }
    return parent ? std::make_unique<AtSpiObject>(parent, budget_) : nullptr;
}

std::unique_ptr<AccessibleObject> AtSpiObject::FocusedDescendant() {
    Query query(*budget_);
    if (!query.Allowed())
        return nullptr;
    const GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(object_.get()));
    if (!collection)
        return nullptr;
    const GObjectPtr<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    atspi_state_set_add(states.get(), ATSPI_STATE_SHOWING);
    const GObjectPtr<AtspiMatchRule> rule(
        atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                             ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
    GError* error = nullptr;
    // Two are enough to know that the focus is not told apart.
    GArray* found = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 2,
                                                 TRUE, &error);
    std::vector<GObjectPtr<AtspiAccessible>> matches;
    if (found) {
        for (guint i = 0; i < found->len; ++i)
            matches.emplace_back(g_array_index(found, AtspiAccessible*, i));
        g_array_free(found, TRUE);
    }
    if (query.Failed(error) || matches.size() != 1 || !matches.front())
        return nullptr;
    return std::make_unique<AtSpiObject>(matches.front().release(), budget_);
}

std::vector<std::unique_ptr<AccessibleObject>> AtSpiObject::Children() {
    std::vector<std::unique_ptr<AccessibleObject>> children;
    Query query(*budget_);
    if (!query.Allowed())
        return children;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(object_.get(), &error);
    if (query.Failed(error) || count <= 0)
        return children;
    for (gint i = 0; i < std::min(count, kMaxChildren); ++i) {
        Query childQuery(*budget_);
        if (!childQuery.Allowed())
            break;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object_.get(), i, &error);
        if (childQuery.Failed(error, child == nullptr)) {
            if (child)
                g_object_unref(child);
            continue;
        }
        children.push_back(std::make_unique<AtSpiObject>(child, budget_));
    }
    return children;
}

} // namespace velkin
