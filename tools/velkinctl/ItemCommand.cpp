/*
 * Runs the subcommands that change, import or export items, and passes names it does not handle
 * itself on to the read commands. RunItemCommand picks a handler by name; the handler parses its
 * arguments, checks what can be checked without the database, opens the ItemStore singleton and
 * makes one store call. ParseArgs and OpenStore leave an exit code in `rc` when they refuse, and
 * the handler returns it at once. Since checking comes before OpenStore, a malformed command line
 * ends before the database is opened. A write the store refuses is reported through WriteFailed.
 */
#include "tools/velkinctl/ItemCommand.h"

#include "tools/velkinctl/ItemCommandSupport.h"

#include <iostream>

namespace velkinctl {

// Written by hand beside the usage strings in the handlers and the option sets given to ParseArgs.
// A new or changed option has to be entered in all three places, because nothing derives one from
// another.
const char* const kItemHelp =
    "  add-note DB --title T [--text-file F] a new note; prints its uuid\n"
    "  add-link DB --title T --url U [--browser N]\n"
    "                                        a new link; prints the result (2 added, 1 already\n"
    "                                        stored, 0 failed), a tab and the uuid\n"
    "  set DB UUID [--state N] [--browser N] [--paste-key N] [--open-key N] [--title T]\n"
    "      [--url U] [--tags T] [--doc-file F]\n"
    "                                        changes the given fields, and the login and the\n"
    "                                        website password to VELKIN_LOGIN and\n"
    "                                        VELKIN_WEBSITE_PASSWORD when they are set (empty\n"
    "                                        clears); the contents of a protected item need\n"
    "                                        VELKIN_ITEM_PASSWORD. The old forms --login L and\n"
    "                                        --website-password P still work but warn\n"
    "  item-password DB UUID [--tip T]       changes the item password from\n"
    "                                        VELKIN_ITEM_PASSWORD to VELKIN_NEW_ITEM_PASSWORD\n"
    "                                        (empty: none)\n"
    "  show DB UUID                          every field of an item as name: value\n"
    "  view DB --view N [--state N] [--folder N] [--protected N] [--synced N]\n"
    "      [--conflicted N] [--order N] [--direction N] [--scope N] [--link N] [--first N]\n"
    "      [--count N] [--search TEXT] [--tags TEXT] [--conflict-of UUID]\n"
    "                                        the rows of a view (0 tree, 1 hot, 2 list,\n"
    "                                        3 shortcut key, 4 conflict, 5 help): uuid, state,\n"
    "                                        protected, conflict, browser, open key, paste key,\n"
    "                                        has children, title, address; then a line 'tree'\n"
    "                                        and the tree rows for views 0 and 5\n"
    "  tags DB                               the tag titles\n"
    "  tag DB UUID add|remove TITLE          adds or removes a tag on an item\n"
    "  tree DB                               the tree rows: uuid, parent, previous,\n"
    "                                        children, expanded\n"
    "  save-tree DB FILE                     saves the tree from FILE: lines as 'tree' prints\n"
    "                                        them (uuid, parent, previous, children, expanded,\n"
    "                                        separated by tabs; parent and previous may be\n"
    "                                        empty), and 'trash', a tab and a uuid for each\n"
    "                                        item put into the trash; '#' starts a comment\n"
    "  delete DB UUID                        deletes an item for good\n"
    "  empty-trash DB                        deletes every item in the trash\n"
    "  resolve DB UUID                       settles a conflict with this version\n"
    "  import DB SOURCE                      copies every item of SOURCE (its password in\n"
    "                                        VELKIN_SOURCE_PASSWORD); prints the result (100\n"
    "                                        imported, 0 not a Velkin database, 1 unreadable,\n"
    "                                        5 key refused)\n"
    "  export-csv DB FILE                    the unprotected items as CSV\n"
    "  login-for DB URL [--want-password]    the login (or password) kept for the website\n"
    "  shortcut DB open|paste KEY            the link (browser, tab, address) or the note text\n"
    "                                        of shortcut key 1..10\n"
    "  Item output: one record per line, fields separated by tabs; in texts '\\' is written\n"
    "  as \\\\, line feed as \\n, carriage return as \\r and tab as \\t.\n";

namespace {

using items::CheckUuid;
using items::Env;
using items::OpenStore;
using items::ParseArgs;
using items::ParseNumber;
using items::ReadFile;

// A write the store did not take: what failed, and the store's reason for it.
int WriteFailed(const velkin::ItemStore& store, const std::string& what) {
    // The reason is fetched from the store at this moment, so call this straight after the failed
    // write, before another store call could replace it.
    return Fail(what + ": " + store.LastWriteError());
}

// Creates a note from a title and an optional text file, and prints the uuid of the new item.
int AddNote(const std::vector<std::string>& args) {
    const std::string usage = "DB --title T [--text-file F]";
    int rc = 0;
    const auto cl = ParseArgs("add-note", args, 1, {}, {"title", "text-file"}, usage, rc);
    if (!cl)
        return rc;
    // ParseArgs checks the count of positional words but not which options are present, so a
    // required option has to be tested here. The test is for presence, not for an empty title.
    const auto title = cl->option("title");
    if (!title)
        return Fail("usage: velkinctl add-note " + usage, 2);
    // Stays empty without --text-file, which creates a note with a title and no text. The file is
    // read before the store is opened, so an unreadable path leaves the database alone.
    std::string text;
    if (const auto file = cl->option("text-file")) {
        const auto content = ReadFile(*file);
        if (!content)
            return Fail(*file + ": cannot read");
        text = *content;
    }
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    const auto uuid = store.CreateItem(*title, text);
    if (!uuid)
        return WriteFailed(store, "the note was not added");
    // Reached after a successful write alone, so a script that captures standard output gets
    // either a uuid or nothing.
    std::cout << *uuid << "\n";
    return 0;
}

// Like AddNote, but the store answers with a result code as well as a uuid, since the link may be
// stored already.
int AddLink(const std::vector<std::string>& args) {
    const std::string usage = "DB --title T --url U [--browser N]";
    int rc = 0;
    const auto cl = ParseArgs("add-link", args, 1, {}, {"title", "url", "browser"}, usage, rc);
    if (!cl)
        return rc;
    const auto title = cl->option("title");
    const auto url = cl->option("url");
    if (!title || !url)
        return Fail("usage: velkinctl add-link " + usage, 2);
    // 0 is what the store receives when --browser is not given.
    int browser = 0;
    if (const auto b = cl->option("browser")) {
        const auto n = ParseNumber(*b, 0, 255);
        if (!n)
            return Fail("--browser takes a browser kind 0..255", 2);
        browser = *n;
    }
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    const velkin::AddLinkResult r = store.AddLinkItem(*title, *url, browser);
    // Printed before the result is judged, so a script sees the code on failure too. A link that
    // was already stored counts as success and exits with 0, like a new one; kAddLinkFailed is the
    // one value that leads to an error exit.
    std::cout << r.result << "\t" << r.uuid << "\n";
    return r.result == velkin::kAddLinkFailed ? WriteFailed(store, "the link was not added") : 0;
}

// Collects every requested change in one ItemChange and hands it over in a single UpdateItem call,
// so the options are not written one after the other.
int Set(const std::vector<std::string>& args) {
    const std::string usage = "DB UUID [--state N] [--browser N] [--paste-key N] [--open-key N] [--title T] [--url U] "
                              "[--tags T] [--doc-file F]";
    int rc = 0;
    // `login` and `website-password` are accepted here although the usage string leaves them out:
    // they are the old forms that kItemHelp describes as still working with a warning.
    const auto cl = ParseArgs(
        "set", args, 2, {},
        {"state", "browser", "paste-key", "open-key", "title", "url", "tags", "login", "website-password", "doc-file"},
        usage, rc);
    if (!cl)
        return rc;
    const std::string& uuid = cl->positional()[1];
    if (!CheckUuid(uuid))
        return 1;
    velkin::ItemChange change;
    change.uuid = uuid;
    // Ties each numeric option to its field in `change` and its highest value. The shortcut keys
    // go up to 10 and accept 0 as well, while the shortcut command takes 1..10. The pointers refer
    // to the local `change`, so the table must not outlive it.
    const struct {
        const char* option;
        int32_t* field;
        int high;
    } numbers[] = {{"state", &change.state, 2},
                   {"browser", &change.browser, 255},
                   {"paste-key", &change.pasteKey, 10},
                   {"open-key", &change.openUrlKey, 10}};
    // A field is written when its option is given and otherwise keeps the value ItemChange started
    // with. For example, `--paste-key 10` stores 10, while `--paste-key 11` ends the command with
    // "takes a number 0..10" and exit code 2.
    for (const auto& n : numbers) {
        if (const auto value = cl->option(n.option)) {
            const auto parsed = ParseNumber(*value, 0, n.high);
            if (!parsed)
                return Fail(std::string("--") + n.option + " takes a number 0.." + std::to_string(n.high), 2);
            *n.field = *parsed;
        }
    }
    const std::pair<const char*, velkin::ItemChange::TextSlot> texts[] = {
        {"title", velkin::ItemChange::Title}, {"url", velkin::ItemChange::Url}, {"tags", velkin::ItemChange::Tags}};
    // An option that was not given hands over an optional without a value rather than an empty
    // text. Replacing this with value_or("") would lose the difference between leaving a field
    // alone and emptying it.
    for (const auto& [option, slot] : texts)
        change.text(slot) = cl->option(option);
    // The environment variable is the intended source for both secrets; the old option's value and
    // its name are passed along for callers that still use it.
    change.text(velkin::ItemChange::Login) = Secret("VELKIN_LOGIN", cl->option("login"), "--login");
    change.text(velkin::ItemChange::Password) =
        Secret("VELKIN_WEBSITE_PASSWORD", cl->option("website-password"), "--website-password");
    // The document comes from a file, and its slot is filled when --doc-file is given. An
    // unreadable file stops the command before any of the collected changes reach the store.
    if (const auto file = cl->option("doc-file")) {
        const auto doc = ReadFile(*file);
        if (!doc)
            return Fail(*file + ": cannot read");
        change.text(velkin::ItemChange::Doc) = *doc;
    }
    // Env gives an empty string for an unset variable, so this slot is filled on every run, unlike
    // the optional ones above.
    change.text(velkin::ItemChange::ItemPassword) = Env("VELKIN_ITEM_PASSWORD");
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    if (!store.UpdateItem(change))
        return WriteFailed(store, uuid + ": nothing was changed");
    return 0;
}

// Replaces the password of one item. Both passwords come from the environment, so neither has to
// appear on the command line.
int ItemPassword(const std::vector<std::string>& args) {
    int rc = 0;
    const auto cl = ParseArgs("item-password", args, 2, {}, {"tip"}, "DB UUID [--tip T]", rc);
    if (!cl)
        return rc;
    const std::string& uuid = cl->positional()[1];
    if (!CheckUuid(uuid))
        return 1;
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    // An unset VELKIN_NEW_ITEM_PASSWORD reaches the store as an empty string, the same as one set
    // to nothing, and by the help text that asks for no password. A missing --tip is likewise
    // passed as an empty tip.
    if (!store.SetItemPassword(uuid, Env("VELKIN_ITEM_PASSWORD"), Env("VELKIN_NEW_ITEM_PASSWORD"),
                               cl->option("tip").value_or("")))
        return WriteFailed(store, uuid + ": the item password was not changed");
    return 0;
}

// Adds one tag to an item or removes one; both directions share the checks and the store call.
int Tag(const std::vector<std::string>& args) {
    int rc = 0;
    const auto cl = ParseArgs("tag", args, 4, {}, {}, "DB UUID add|remove TITLE", rc);
    if (!cl)
        return rc;
    const std::string& uuid = cl->positional()[1];
    const std::string& action = cl->positional()[2];
    // Everything below relies on `action` being one of these two words: the later tests look at
    // one of them and take the other for granted.
    if (action != "add" && action != "remove")
        return Fail("usage: velkinctl tag DB UUID add|remove TITLE", 2);
    if (!CheckUuid(uuid))
        return 1;
    const std::string& title = cl->positional()[3];
    // The limit counts bytes, not characters. In UTF-8, a title of 21 characters of three bytes
    // each has 63 bytes and passes, while 22 of them make 66 and are refused.
    if (title.empty() || title.size() > 64 || title.find(',') != std::string::npos)
        return Fail("a tag title has 1 to 64 bytes and no ','");
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    // The second argument is true for removal and false for adding.
    if (!store.SetItemTag(uuid, action == "remove", title))
        return WriteFailed(store, uuid + (action == "add" ? ": not added" : ": not removed"));
    return 0;
}

// One line of a save-tree file into `tree`; false with `error` set when it is not one.
bool ParseTreeLine(const std::string& line, velkin::TreeSaveBuffer& tree, std::string& error) {
    // Splits at each tab and keeps empty fields, since a row may have no parent or previous item.
    // The line "A", tab, tab, tab, "2", tab, "1" gives the five fields "A", "", "", "2" and "1".
    // Collapsing neighbouring tabs would shift the later columns.
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    // A longer identifier would be cut to 22 characters, which can name another item.
    auto tooLong = [&error](const std::string& uuid) {
        // Exactly 22 characters pass, and so do shorter and empty texts, which the parent and
        // previous columns need. CheckUuid would refuse those.
        if (uuid.size() <= 22)
            return false;
        error = "an identifier longer than 22 characters";
        return true;
    };
    // Tested before the count of five, because a trash line has two fields and would otherwise be
    // reported as malformed.
    if (fields.size() == 2 && fields[0] == "trash") {
        if (tooLong(fields[1]))
            return false;
        tree.trashed.emplace_back(fields[1]);
        return true;
    }
    if (fields.size() != 5) {
        error = "expected uuid, parent, previous, children and expanded separated by tabs, or 'trash' and a uuid";
        return false;
    }
    if (tooLong(fields[0]) || tooLong(fields[1]) || tooLong(fields[2]))
        return false;
    // The upper bound, 1073741824, fits both the int that ParseNumber returns and the uint32_t
    // field it ends up in; the lower bound of 0 keeps the cast from wrapping a negative number.
    const auto children = ParseNumber(fields[3], 0, 1 << 30);
    const auto expand = ParseNumber(fields[4], 0, 1);
    if (!children || !expand) {
        error = "children must be a number and expanded 0 or 1";
        return false;
    }
    // The row is built after all five fields have passed, so a rejected line adds nothing to the
    // buffer. Rows are appended in the order of the file.
    velkin::TreeRow row;
    row.uuid = fields[0];
    row.parentUuid = fields[1];
    row.previousUuid = fields[2];
    row.nChildren = static_cast<uint32_t>(*children);
    row.bExpand = static_cast<uint8_t>(*expand);
    tree.rows.push_back(row);
    return true;
}

// Reads the complete file into a TreeSaveBuffer before opening the store. One bad line ends the
// command, so a partly parsed tree is not saved.
int SaveTree(const std::vector<std::string>& args) {
    int rc = 0;
    const auto cl = ParseArgs("save-tree", args, 2, {}, {}, "DB FILE", rc);
    if (!cl)
        return rc;
    const std::string& file = cl->positional()[1];
    const auto text = ReadFile(file);
    if (!text)
        return Fail(file + ": cannot read");
    velkin::TreeSaveBuffer tree;
    size_t lineNumber = 0, start = 0;
    // Works with or without a line feed at the end of the file. For "a\nb", of size 3, the first
    // pass takes "a" and sets start to 2; the second finds no line feed, takes end as 3, reads "b"
    // and sets start to 4, which ends the loop.
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        std::string line = text->substr(start, end - start);
        start = end + 1;
        // Counted before blank lines and comments are skipped, so the number in an error message
        // matches what an editor shows.
        ++lineNumber;
        // Accepts files with CRLF line ends. A carriage return left in place would cling to the
        // last field and make ParseNumber refuse it, or lengthen the uuid of a trash line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A '#' marks a comment in the first column alone; after a space or later in the line it
        // is part of the data.
        if (line.empty() || line[0] == '#')
            continue;
        std::string error;
        if (!ParseTreeLine(line, tree, error))
            return Fail(file + ":" + std::to_string(lineNumber) + ": " + error);
    }
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    // A file without any rows, such as one holding nothing but comments, still gets here with an
    // empty buffer.
    if (!store.SaveTree(tree, true))
        return WriteFailed(store, "the tree was not saved");
    return 0;
}

// delete, empty-trash, resolve: one store call on an optional uuid.
int SimpleWrite(const std::string& name, const std::vector<std::string>& args) {
    // Decides both the number of positional words and whether a uuid is checked: two words for
    // delete and resolve, one for empty-trash.
    const bool needsUuid = name != "empty-trash";
    int rc = 0;
    const auto cl = ParseArgs(name, args, needsUuid ? 2 : 1, {}, {}, needsUuid ? "DB UUID" : "DB", rc);
    if (!cl)
        return rc;
    const std::string uuid = needsUuid ? cl->positional()[1] : "";
    if (needsUuid && !CheckUuid(uuid))
        return 1;
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    if (name == "delete")
        return store.DeleteItem(uuid, 0) ? 0 : WriteFailed(store, uuid + ": not deleted");
    if (name == "resolve")
        return store.ResolveConflict(uuid) ? 0 : WriteFailed(store, uuid + ": not resolved");
    // Reached by any name not handled above. A further command routed to SimpleWrite needs its own
    // branch before this line, or it would empty the trash.
    return store.EmptyTrash() ? 0 : WriteFailed(store, "the trash was not emptied");
}

// Copies the items of SOURCE into DB. DB is opened with VELKIN_PASSWORD as usual, while the source
// has a variable of its own because the two passwords may differ.
int Import(const std::vector<std::string>& args) {
    int rc = 0;
    const auto cl = ParseArgs("import", args, 2, {}, {}, "DB SOURCE", rc);
    if (!cl)
        return rc;
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    const std::string& source = cl->positional()[1];
    const int result = store.ImportDatabase(source, Env("VELKIN_SOURCE_PASSWORD"));
    // The raw code goes to standard output for scripts, whatever it is; the switch then turns it
    // into an exit code and a message.
    std::cout << result << "\n";
    switch (result) {
    case velkin::kImportOk:
        return 0;
    // This case and the refused key concern the source file, so they have messages of their own.
    // Every other failure falls to the default, which adds the store's write error.
    case velkin::kImportNotOpen:
        return Fail(source + ": not a Velkin database");
    case velkin::kImportKeyRefused:
        return Fail(source + ": its key could not be applied");
    default:
        return WriteFailed(store, source + ": not imported");
    }
}

// Prints nothing on success, as the result is the file itself; the path is passed to the store
// just as it was typed.
int ExportCsv(const std::vector<std::string>& args) {
    int rc = 0;
    const auto cl = ParseArgs("export-csv", args, 2, {}, {}, "DB FILE", rc);
    if (!cl)
        return rc;
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!OpenStore(store, cl->positional()[0], rc))
        return rc;
    if (!store.ExportCsv(cl->positional()[1]))
        return WriteFailed(store, cl->positional()[1] + ": the export failed");
    return 0;
}

} // namespace

// Has to list the same names as RunItemCommand. A name missing here is not recognised as an item
// command, and one listed here without a branch there ends in RunReadCommand as an unknown
// subcommand.
bool IsItemCommand(const std::string& name) {
    return name == "add-note" || name == "add-link" || name == "set" || name == "item-password" || name == "tag" ||
           name == "save-tree" || name == "delete" || name == "empty-trash" || name == "resolve" || name == "import" ||
           name == "export-csv" || items::IsReadCommand(name);
}

// Returns the exit code of the handler. The names that IsReadCommand covers have no branch here
// and fall through to RunReadCommand.
int RunItemCommand(const std::string& name, const std::vector<std::string>& args) {
    if (name == "add-note")
        return AddNote(args);
    if (name == "add-link")
        return AddLink(args);
    if (name == "set")
        return Set(args);
    if (name == "item-password")
        return ItemPassword(args);
    if (name == "tag")
        return Tag(args);
    if (name == "save-tree")
        return SaveTree(args);
    if (name == "delete" || name == "empty-trash" || name == "resolve")
        return SimpleWrite(name, args);
    if (name == "import")
        return Import(args);
    if (name == "export-csv")
        return ExportCsv(args);
    return items::RunReadCommand(name, args);
}

} // namespace velkinctl
