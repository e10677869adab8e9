/*
 * Serves trees built by a test through the AccessibleObject interface. FrameOfWindow wraps the
 * root node of a window in a FakeObject, which hands out further FakeObjects for children, parent
 * and focus. They all hold the same Shared state and ask its Answer() before replying, so one
 * count-down can silence the whole program in the middle of a walk. The node pointers inside them
 * rely on Shared keeping replaced trees.
 */
#include "tests/support/platform/FakeAccessibility.h"

namespace velkin {

struct FakeAccessibility::Shared {
    std::map<WindowId, std::unique_ptr<FakeAccessibleNode>> trees;
    // Replaced trees stay alive for the objects already handed out.
    std::vector<std::unique_ptr<FakeAccessibleNode>> retired;
    std::vector<std::string> visited;
    int queries = 0;
    int answerLimit = -1; // -1: answers for ever
    std::function<void()> onStop;

    // Counts a query; false when the program no longer answers.
    bool Answer() {
        // Counted before the limit is looked at, so refused queries count too. With a limit of 2,
        // two queries are answered and the third is refused; onStop runs inside the second, before
        // its answer is returned.
        ++queries;
        if (answerLimit < 0)
            return true;
        if (answerLimit == 0)
            return false;
        if (--answerLimit == 0 && onStop) {
            // Moved out and cleared before the call, so that the callback may itself set a new
            // limit and callback.
            auto stop = std::move(onStop);
            onStop = nullptr;
            stop();
        }
        return true;
    }
};

namespace {

class FakeObject : public AccessibleObject {
public:
    FakeObject(const FakeAccessibleNode* node, std::shared_ptr<FakeAccessibility::Shared> shared)
        : node_(node), shared_(std::move(shared)) {}

    int Role() override {
        if (!shared_->Answer())
            return 0;
        // Only reading the role counts as a visit; the other queries leave no name behind.
        shared_->visited.push_back(node_->name);
        return node_->role;
    }
    std::string Name() override { return shared_->Answer() ? node_->name : std::string(); }
    std::string Value() override { return shared_->Answer() ? node_->value : std::string(); }
    std::uint32_t State() override {
        // A plain 0 would read as an ordinary showing object, so a silent program reports these
        // two bits instead.
        return shared_->Answer() ? node_->state : accessible_state::kInvisible | accessible_state::kUnavailable;
    }
    std::vector<std::unique_ptr<AccessibleObject>> Children() override {
        std::vector<std::unique_ptr<AccessibleObject>> children;
        if (!shared_->Answer())
            return children;
        // The whole list costs one query, however many children there are.
        for (const auto& child : node_->children)
            children.push_back(std::make_unique<FakeObject>(child.get(), shared_));
        return children;
    }

    std::unique_ptr<AccessibleObject> Parent() override {
        if (!shared_->Answer() || !node_->parent)
            return nullptr;
        return std::make_unique<FakeObject>(node_->parent, shared_);
    }
    std::unique_ptr<AccessibleObject> FocusedDescendant() override {
        if (!shared_->Answer())
            return nullptr;
        std::vector<const FakeAccessibleNode*> focused;
        // The search walks the nodes directly and costs no further queries. It starts with this
        // node itself, and two focused nodes give null just as none does.
        CollectFocused(*node_, focused);
        return focused.size() == 1 ? std::make_unique<FakeObject>(focused.front(), shared_) : nullptr;
    }

private:
    static void CollectFocused(const FakeAccessibleNode& node, std::vector<const FakeAccessibleNode*>& focused) {
        // Leaves out the whole subtree: a focused node below an invisible one does not count.
        if (node.state & accessible_state::kInvisible)
            return;
        if (node.state & accessible_state::kFocused)
            focused.push_back(&node);
        for (const auto& child : node.children)
            CollectFocused(*child, focused);
    }

    const FakeAccessibleNode* node_;
    std::shared_ptr<FakeAccessibility::Shared> shared_;
};

} // namespace

FakeAccessibleNode& FakeAccessibleNode::Add(int childRole, std::string childName, std::string childValue,
                                            std::uint32_t childState) {
    auto child = std::make_unique<FakeAccessibleNode>();
    child->role = childRole;
    child->name = std::move(childName);
    child->value = std::move(childValue);
    child->state = childState;
    // Points at this very node, so a node must not be moved or copied once it has children.
    child->parent = this;
    children.push_back(std::move(child));
    // The reference stays good when more children are added, as the vector moves only the owning
    // pointers.
    return *children.back();
}

FakeAccessibility::FakeAccessibility() : shared_(std::make_shared<Shared>()) {}

FakeAccessibleNode& FakeAccessibility::SetWindowObject(WindowId window, int role, std::string name) {
    auto root = std::make_unique<FakeAccessibleNode>();
    root->role = role;
    root->name = std::move(name);
    auto& slot = shared_->trees[window];
    // The slot is empty for a window seen for the first time; otherwise objects handed out may
    // still point into the old tree.
    if (slot)
        shared_->retired.push_back(std::move(slot));
    slot = std::move(root);
    return *slot;
}

void FakeAccessibility::SetAvailable(bool available) {
    available_ = available;
}

void FakeAccessibility::SetExposesWebDocuments(bool exposes) {
    exposesDocuments_ = exposes;
}

void FakeAccessibility::StopAnsweringAfter(int queries, std::function<void()> then) {
    shared_->answerLimit = queries;
    shared_->onStop = std::move(then);
}

const std::vector<std::string>& FakeAccessibility::Visited() const {
    return shared_->visited;
}

int FakeAccessibility::Queries() const {
    return shared_->queries;
}

bool FakeAccessibility::Available() {
    return available_;
}

bool FakeAccessibility::SwitchOn() {
    switchedOn_ = available_;
    return switchedOn_;
}

void FakeAccessibility::SetWindowCertain(WindowId window, bool certain) {
    certain_[window] = certain;
}

WindowFrame FakeAccessibility::FrameOfWindow(WindowId window) {
    ++windowLookups_;
    // A lookup while unavailable uses up no query, though it is counted above.
    if (!available_ || !shared_->Answer())
        return {};
    const auto it = shared_->trees.find(window);
    if (it == shared_->trees.end())
        return {};
    const auto certain = certain_.find(window);
    return {std::make_unique<FakeObject>(it->second.get(), shared_), certain == certain_.end() || certain->second};
}

} // namespace velkin
