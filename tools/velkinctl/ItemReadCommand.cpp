// The item commands that only read: show, view, tags, tree, login-for, shortcut.

#include "base/Utf8.h"
#include "store/records/ItemListBuffer.h"
#include "tools/velkinctl/ItemCommandSupport.h"

#include <cstring>
#include <iostream>

namespace velkinctl::items {
namespace {

// Prints one item, with one field per line.
int Show(const std::vector<std::string>& args) {
    int rc = 0;
    const auto cl = ParseArgs("show", args, 2, {}, {}, "DB UUID", rc);
    if (!cl)
        return rc;
    const std::string& uuid = cl->positional()[1];
    if (!CheckUuid(uuid))
        return 1;
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    // The item password is passed even when VELKIN_ITEM_PASSWORD is unset, then as an empty
    // string. The `unlocked` line below is the place to see the item's lock state in the output.
    const auto d = store.LoadItem(uuid, Env("VELKIN_ITEM_PASSWORD"));
    if (!d)
        return Fail(uuid + ": no such item");
    // The free texts at the end go through Escape, because a line feed in a title or document
    // would otherwise look like the start of another field.
    std::cout << "uuid: " << d->uuid.view() << "\n"
              << "checksum: " << d->checksum.view() << "\n"
              << "state: " << int{d->state} << "\n"
              << "browser: " << int{d->browser} << "\n"
              << "created: " << d->created << "\n"
              << "updated: " << d->updated << "\n"
              << "docSize: " << d->docSize << "\n"
              << "children: " << d->children << "\n"
              << "firstVisibleChar: " << d->firstVisibleChar << "\n"
              << "synced: " << int{d->synced} << "\n"
              << "conflict: " << int{d->conflict} << "\n"
              << "openUrlKey: " << int{d->openUrlKey} << "\n"
              << "pasteKey: " << int{d->pasteKey} << "\n"
              << "unlocked: " << int{d->unlocked} << "\n"
              << "title: " << Escape(d->title) << "\n"
              << "url: " << Escape(d->url) << "\n"
              << "tags: " << Escape(d->tags) << "\n"
              << "pwdTip: " << Escape(d->pwdTip) << "\n"
              << "login: " << Escape(d->login) << "\n"
              << "password: " << Escape(d->password) << "\n"
              << "doc: " << Escape(d->doc) << "\n";
    return 0;
}

// Writes the five columns in the order ParseTreeLine reads them, so the output of `tree` can be
// edited and given to save-tree. Changing the order or number of columns here means changing that
// parser too. int{} is needed for the 8-bit expanded flag, which `<<` would print as a character.
void PrintTreeRows(const std::vector<velkin::TreeRow>& rows) {
    for (const velkin::TreeRow& r : rows)
        std::cout << r.uuid.view() << "\t" << r.parentUuid.view() << "\t" << r.previousUuid.view() << "\t"
                  << r.nChildren << "\t" << int{r.bExpand} << "\n";
}

// A filter text into its fixed 256-byte field; false when it does not fit.
bool SetFilterText(char (&field)[256], const std::string& text) {
    // At most 255 bytes leave the last one for a terminator. A NUL inside the text is refused as
    // well, because it would end the filter text early.
    if (text.size() > 255 || text.find('\0') != std::string::npos)
        return false;
    // Copies the text without a terminator, so the field must hold zeros beforehand.
    std::memcpy(field, text.data(), text.size());
    return true;
}

// Lists the rows of one view. The options are all parsed and range-checked whatever the view is,
// but the filter they fill is handed to the store for the list view alone.
int View(const std::vector<std::string>& args) {
    const std::string usage =
        "DB --view N [--state N] [--folder N] [--protected N] [--synced N] [--conflicted N] [--order N] "
        "[--direction N] [--scope N] [--link N] [--first N] [--count N] [--search TEXT] [--tags TEXT] "
        "[--conflict-of UUID]";
    int rc = 0;
    const auto cl = ParseArgs("view", args, 1, {},
                              {"view", "state", "folder", "protected", "synced", "conflicted", "order", "direction",
                               "scope", "link", "first", "count", "search", "tags", "conflict-of"},
                              usage, rc);
    if (!cl)
        return rc;
    // --view is required although it is written as an option. A missing value and one outside 0..5
    // both leave `view` empty and get the same message.
    const auto viewText = cl->option("view");
    const auto view = viewText ? ParseNumber(*viewText, 0, 5) : std::nullopt;
    if (!view)
        return Fail("--view takes a view 0..5; usage: velkinctl view " + usage, 2);

    velkin::FilterSettings filter;
    const struct {
        const char* option;
        uint8_t* field;
    } codes[] = {
        {"state", &filter.state},         {"folder", &filter.folder},         {"protected", &filter.isProtected},
        {"synced", &filter.synchronised}, {"conflicted", &filter.conflicted}, {"order", &filter.orderBy},
        {"direction", &filter.direction}, {"scope", &filter.searchScope},     {"link", &filter.link}};
    // 0..255 is merely the range of the uint8_t fields. It keeps the cast below from cutting a
    // number, but does not tell whether the code has a meaning: 200 passes here for each of these
    // options.
    for (const auto& c : codes) {
        if (const auto value = cl->option(c.option)) {
            const auto n = ParseNumber(*value, 0, 255);
            if (!n)
                return Fail(std::string("--") + c.option + " takes a number 0..255", 2);
            *c.field = static_cast<uint8_t>(*n);
        }
    }
    // Row numbers and counts need more than a byte, so they are handled apart from the codes, with
    // an upper bound of 1073741824.
    for (const auto& [option, field] : {std::pair{"first", &filter.firstRow}, std::pair{"count", &filter.rowCount}}) {
        if (const auto value = cl->option(option)) {
            const auto n = ParseNumber(*value, 0, 1 << 30);
            if (!n)
                return Fail(std::string("--") + option + " takes a number 0 or more", 2);
            *field = *n;
        }
    }
    if (!SetFilterText(filter.searchText, cl->option("search").value_or("")) ||
        !SetFilterText(filter.tagText, cl->option("tags").value_or("")))
        return Fail("--search and --tags take at most 255 bytes", 2);
    // View 4 needs the uuid of the item whose conflicts are wanted. A missing option becomes an
    // empty string, which CheckUuid refuses; for the other views the text is passed on unchecked.
    const std::string conflictOf = cl->option("conflict-of").value_or("");
    if (*view == 4 && !CheckUuid(conflictOf))
        return 1;

    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    // The cast relies on the 0..5 check above and on DataView using the numbers the help text
    // lists.
    const auto dataView = static_cast<velkin::DataView>(*view);
    // A null filter is passed for every view but the list.
    const auto block = store.FillView(velkin::kViewItems, dataView,
                                      dataView == velkin::DataView::List ? &filter : nullptr, conflictOf);
    // FillView gives a serialized block, or nothing on failure, and Parse may refuse the block.
    // Both cases leave `parsed` empty and share one message.
    const auto parsed = block ? velkin::ItemListBuffer::Parse(*block) : std::nullopt;
    if (!parsed)
        return Fail("the view could not be read");
    // Ten columns separated by tabs, in the order kItemHelp gives. Title and address are escaped
    // so that a tab inside them cannot add a column.
    for (const velkin::ItemListEntry& e : parsed->items) {
        const velkin::ItemRow& r = e.row;
        std::cout << r.uuid.view() << "\t" << int{r.n8State} << "\t" << int{r.isProtected} << "\t" << int{r.n8Conflict}
                  << "\t" << int{r.n8Browser} << "\t" << int{r.n8OpenUrlKey} << "\t" << int{r.n8PasteKey} << "\t"
                  << int{r.hasChildren} << "\t" << Escape(e.title) << "\t" << Escape(e.url) << "\n";
    }
    // The word on its own line separates the item rows from the tree rows, which have another
    // number of columns. It is printed even when no tree rows follow, so a reader can count on it
    // for these two views.
    if (dataView == velkin::DataView::Tree || dataView == velkin::DataView::Help) {
        std::cout << "tree\n";
        PrintTreeRows(parsed->tree);
    }
    return 0;
}

// Serves both commands, which take the same single argument but read different blocks: `tree` asks
// for items in the tree view, `tags` for the tag titles.
int TagsOrTree(const std::string& name, const std::vector<std::string>& args) {
    int rc = 0;
    const auto cl = ParseArgs(name, args, 1, {}, {}, "DB", rc);
    if (!cl)
        return rc;
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    if (name == "tree") {
        const auto block = store.FillView(velkin::kViewItems, velkin::DataView::Tree);
        const auto parsed = block ? velkin::ItemListBuffer::Parse(*block) : std::nullopt;
        if (!parsed)
            return Fail("the tree could not be read");
        PrintTreeRows(parsed->tree);
        return 0;
    }
    const auto block = store.FillView(velkin::kViewTagTitles, velkin::DataView::List);
    // The block must hold at least a header before one is copied from it. The check also keeps
    // substr below from throwing, since its start may not lie beyond the end; a block of exactly
    // the header's size prints nothing.
    if (!block || block->size() < sizeof(velkin::ItemListHeader))
        return Fail("the tags could not be read");
    // Copied out with memcpy, because the bytes of a string need not be aligned for the header
    // type.
    velkin::ItemListHeader header;
    std::memcpy(&header, block->data(), sizeof header);
    // One title and a line feed each.
    std::cout << block->substr(sizeof header, header.itemBytes);
    return 0;
}

// Looks up what is kept for a website. --want-password is a flag without a value, so it goes into
// the flag set of ParseArgs, not the option set.
int LoginFor(const std::vector<std::string>& args) {
    int rc = 0;
    const auto cl = ParseArgs("login-for", args, 2, {"want-password"}, {}, "DB URL [--want-password]", rc);
    if (!cl)
        return rc;
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    // The flag selects which of the two texts is returned; one call gives the login or the
    // password, not both.
    const auto text = store.FindWebsiteLogin(cl->positional()[1], cl->flag("want-password"));
    if (!text)
        return Fail(cl->positional()[1] + ": no login kept for this website");
    std::cout << Escape(*text) << "\n";
    return 0;
}

// Prints what a shortcut key stands for: a link for `open`, a note for `paste`.
int Shortcut(const std::vector<std::string>& args) {
    int rc = 0;
    const auto cl = ParseArgs("shortcut", args, 3, {}, {}, "DB open|paste KEY", rc);
    if (!cl)
        return rc;
    const std::string& action = cl->positional()[1];
    // Keys are counted 1..10, with 10 standing for the digit 0, so typing 0 is refused. The range
    // is narrower than that of `set`, which also accepts 0.
    const auto key = ParseNumber(cl->positional()[2], 1, 10);
    if ((action != "open" && action != "paste") || !key)
        return Fail("usage: velkinctl shortcut DB open|paste KEY (KEY 1..10, 10 for the digit 0)", 2);
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    const bool open = action == "open";
    // The action selects which kind of item is looked up, and the same key number may be asked for
    // in both kinds.
    const auto item = store.GetShortcutItem(open ? velkin::kShortcutOpenLink : velkin::kShortcutPasteNote, *key);
    if (!item)
        return Fail("no " + std::string(open ? "link" : "unprotected note") + " on shortcut key " +
                    std::to_string(*key));
    // A link prints its browser, a tab and the address; a note prints its text as one escaped
    // line.
    if (open)
        std::cout << item->browser << "\t" << Escape(item->address) << "\n";
    else
        std::cout << Escape(item->doc) << "\n";
    return 0;
}

} // namespace

// Must name the same commands as RunReadCommand. IsItemCommand calls this too, so a new read
// command needs no entry there.
bool IsReadCommand(const std::string& name) {
    return name == "show" || name == "view" || name == "tags" || name == "tree" || name == "login-for" ||
           name == "shortcut";
}

// Returns the handler's exit code. It also receives names from RunItemCommand that no branch there
// took.
int RunReadCommand(const std::string& name, const std::vector<std::string>& args) {
    if (name == "show")
        return Show(args);
    if (name == "view")
        return View(args);
    if (name == "tags" || name == "tree")
        return TagsOrTree(name, args);
    if (name == "login-for")
        return LoginFor(args);
    if (name == "shortcut")
        return Shortcut(args);
    // Reports a name that neither dispatcher knows, as a usage error.
    return Fail("unknown subcommand '" + name + "'", 2);
}

} // namespace velkinctl::items
