// The view blocks, the filtered list, single-item loads and the lookups of the fill hot keys.

#include "store/fields/FieldCipher.h"
#include "store/fields/ScrambleText.h"
#include "tests/store/items/ItemStoreFixture.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace velkin::testing {
namespace {

using ViewQueries = ItemStoreTest;

// Copies the texts without a closing NUL, so it relies on a new FilterSettings being filled with
// zeros. The copy does not check lengths either: search and tags must be shorter than their
// fields.
FilterSettings ListFilter(const std::string& search = "", uint8_t scope = 0, const std::string& tags = "") {
    FilterSettings f;
    std::memcpy(f.searchText, search.data(), search.size());
    std::memcpy(f.tagText, tags.data(), tags.size());
    f.searchScope = scope;
    return f;
}

// Takes its argument by value, so it sorts a copy; used where a test does not care about the order
// of the result.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST_P(ViewQueries, TheBlockHasTheFixedLayout) {
    NewNote("abc");
    NewNote("");
    NewLink("link", "https://l.example/");
    const auto block = store.FillView(kViewItems, DataView::Tree);
    ASSERT_TRUE(block);
    ItemListHeader h;
    // The size is asserted before the header is copied out, so a block that is too short ends the
    // test here. The header is copied rather than read in place because a string's bytes need not
    // be aligned for it.
    ASSERT_GE(block->size(), sizeof h);
    std::memcpy(&h, block->data(), sizeof h);
    EXPECT_EQ(h.totalSize, block->size());
    EXPECT_EQ(static_cast<uint8_t>((*block)[4]), 0);
    EXPECT_EQ(static_cast<uint8_t>((*block)[5]), 0);   // view code
    EXPECT_EQ(static_cast<uint8_t>((*block)[6]), 149); // marker
    EXPECT_EQ(h.itemCount, 3u);
    EXPECT_EQ(h.treeBytes, 3 * 76u);
    // Three fixed rows, "abc" and "link" with their NULs, the address with its NUL.
    EXPECT_EQ(h.itemBytes, 3 * sizeof(ItemRow) + 4 + 5 + std::strlen("https://l.example/") + 1);

    // The lengths in a row include the closing NUL, and an empty text is stored as length 0 with
    // no NUL at all: "abc" has length 4, the untitled note 0.
    const ItemListBuffer parsed = View(DataView::Tree);
    for (const ItemListEntry& e : parsed.items) {
        EXPECT_EQ(e.row.titleLength, e.title.empty() ? 0u : e.title.size() + 1);
        EXPECT_EQ(e.row.urlLength, e.url.empty() ? 0u : e.url.size() + 1);
    }
    EXPECT_EQ(Sorted(Titles(parsed)), (std::vector<std::string>{"", "abc", "link"}));

    // Other views carry no tree rows; the help view does.
    const auto hot = store.FillView(kViewItems, DataView::Hot);
    ASSERT_TRUE(hot);
    std::memcpy(&h, hot->data(), sizeof h);
    EXPECT_EQ(h.totalSize, sizeof h); // an empty result is the header alone
    // The header names the view it was filled for: 1 for Hot, where the tree view above had 0.
    EXPECT_EQ(h.view, 1);
    EXPECT_EQ(View(DataView::Help).tree.size(), 3u);
}

TEST_P(ViewQueries, RowsCarryTheItemFlags) {
    const std::string folder = NewNote("folder"), note = NewNote("note", "text");
    ASSERT_TRUE(store.SetItemPassword(note, "", "pw", ""));
    // The change names the item and sets four fields; the rows below must carry exactly these
    // values.
    ItemChange change;
    change.uuid = note;
    change.state = 1;
    change.browser = 21;
    change.openUrlKey = 4;
    change.pasteKey = 5;
    ASSERT_TRUE(store.UpdateItem(change));
    TreeSaveBuffer tree;
    tree.rows.resize(1);
    tree.rows[0].uuid = folder;
    // The count is simply stored, as no item was put below the folder. The row's hasChildren
    // follows this stored count, and is 1 and not 2 because it is a flag.
    tree.rows[0].nChildren = 2;
    ASSERT_TRUE(store.SaveTree(tree, true));

    for (const ItemListEntry& e : View(DataView::Tree).items) {
        const ItemRow& r = e.row;
        if (e.title == "folder") {
            EXPECT_EQ(r.hasChildren, 1);
            EXPECT_EQ(r.isProtected, 0);
        } else {
            EXPECT_EQ(r.uuid.str(), note);
            EXPECT_EQ(r.isProtected, 1);
            EXPECT_EQ(r.n8State, 1);
            EXPECT_EQ(r.n8Browser, 21);
            EXPECT_EQ(r.n8OpenUrlKey, 4);
            EXPECT_EQ(r.n8PasteKey, 5);
            EXPECT_EQ(r.hasChildren, 0);
        }
    }
}

TEST_P(ViewQueries, EachViewShowsItsItems) {
    const std::string normal = NewNote("normal"), hot = NewNote("hot"), trash = NewNote("trash"),
                      copy = NewNote("copy"), keyed1 = NewNote("paste 1"), keyed2 = NewNote("open 2"),
                      keyedTrash = NewNote("keyed in trash");
    Exec("UPDATE vk_item SET n8State=1 WHERE szUuid='" + hot + "'");
    Exec("UPDATE vk_item SET n8State=2 WHERE szUuid IN ('" + trash + "','" + keyedTrash + "')");
    // The copy also gets state 1, so the Hot view would show it if it went by the state alone.
    Exec("UPDATE vk_item SET n8State=1,n8Conflict=2 WHERE szUuid='" + copy + "'");
    Exec("UPDATE vk_item SET n8PasteKey=1 WHERE szUuid='" + keyed1 + "'");
    Exec("UPDATE vk_item SET n8OpenUrlKey=2 WHERE szUuid='" + keyed2 + "'");
    // A key on a trashed item: the view of shortcut keys must leave it out.
    Exec("UPDATE vk_item SET n8OpenUrlKey=3 WHERE szUuid='" + keyedTrash + "'");

    EXPECT_EQ(Titles(View(DataView::Hot)), std::vector<std::string>{"hot"});
    // Compared without sorting, so the order counts here: "paste 1" was made first but comes
    // second.
    EXPECT_EQ(Titles(View(DataView::ShortcutKey)), (std::vector<std::string>{"open 2", "paste 1"}));
    EXPECT_EQ(Sorted(Titles(View(DataView::Tree))),
              Sorted({"normal", "hot", "trash", "paste 1", "open 2", "keyed in trash"}));
    // A filter of zeros: everything but conflict copies, the trash included.
    const FilterSettings zeros;
    // Seven notes less the conflict copy make six.
    EXPECT_EQ(View(DataView::List, &zeros).items.size(), 6u);
    // Without a filter the list has no WHERE at all.
    EXPECT_EQ(View(DataView::List).items.size(), 7u);
    // Items without a tree row (none was ever saved here) have no children either.
    FilterSettings leaves;
    // Folder 2 asks for items without children and state 2 for the trash, so the two trashed notes
    // remain.
    leaves.folder = 2;
    leaves.state = 2;
    EXPECT_EQ(Sorted(Titles(View(DataView::List, &leaves))), Sorted({"trash", "keyed in trash"}));
}

TEST_P(ViewQueries, TheConflictViewListsTheCopiesThenTheItem) {
    const std::string item = NewNote("server version"), copy1 = NewNote("local 1"), copy2 = NewNote("local 2");
    NewNote("unrelated");
    Exec("UPDATE vk_item SET n8Conflict=1 WHERE szUuid='" + item + "'");
    Exec("UPDATE vk_item SET n8Conflict=2 WHERE szUuid IN ('" + copy1 + "','" + copy2 + "')");
    // Each record ties one copy to the item, and these records are how the view finds the copies
    // belonging to the uuid it is given.
    Exec("INSERT INTO vk_conflict (szUuid,szUuidConflictWith) VALUES ('" + copy1 + "','" + item + "'),('" + copy2 +
         "','" + item + "')");
    const ItemListBuffer view = View(DataView::Conflict, nullptr, item);
    ASSERT_EQ(view.items.size(), 3u);
    // The order of the two copies is left open; only the item's place after them is fixed.
    EXPECT_EQ(Sorted({view.items[0].title, view.items[1].title}), Sorted({"local 1", "local 2"}));
    EXPECT_EQ(view.items[2].title, "server version");
    EXPECT_EQ(view.items[2].row.n8Conflict, 1);
    EXPECT_TRUE(view.tree.empty());

    // This text is 22 characters long, just like a uuid, so its length alone does not rule it out.
    // Its quotes must be taken as part of the value, and then it matches no item.
    EXPECT_TRUE(View(DataView::Conflict, nullptr, "it's' OR 1=1 --xxxxxxx").items.empty());
}

TEST_P(ViewQueries, SearchTokensMatchThemselvesOnly) {
    // The titles come in pairs, where the second is what a careless pattern would also find: "axb"
    // fits a_b when the underscore stands for any character, and "100 percent" fits 100% when the
    // percent sign does.
    for (const char* title : {"100% sure", "100 percent", "a_b", "axb", "it's here", "its here", "back\\slash",
                              "back/slash", "Grab \xe4\xb8\xad\xe6\x96\x87 page"})
        NewNote(title);
    struct Case {
        std::string search;
        std::vector<std::string> found;
    };
    // Spaces and commas part the search into tokens, each of which must occur in the title in
    // whatever order. "sure,100" therefore finds "100% sure", and "here it's" leaves out "its
    // here", which lacks the quote.
    const Case cases[] = {
        {"100%", {"100% sure"}},
        {"a_b", {"a_b"}},
        {"it's", {"it's here"}},
        {"'", {"it's here"}},
        {"\\", {"back\\slash"}},
        {"%", {"100% sure"}},
        {"_", {"a_b"}},
        {"here it's", {"it's here"}}, // every token, anywhere
        {"\xe4\xb8\xad", {"Grab \xe4\xb8\xad\xe6\x96\x87 page"}},
        {"sure,100", {"100% sure"}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        const FilterSettings f = ListFilter(c.search, 1);
        EXPECT_EQ(Sorted(Titles(View(DataView::List, &f))), Sorted(c.found)) << c.search;
    }
}

TEST_P(ViewQueries, CharactersThatScrambleIntoWildcardsStayLiteral) {
    // Under a content key some ASCII characters are stored as '%' or '_'; a search holding
    // one must still match only titles holding that very character.
    std::vector<char> wild;
    // Each ASCII character but NUL is scrambled by itself, to find those whose stored form is a
    // wildcard of LIKE.
    for (int c = 1; c < 0x80; ++c) {
        const std::string image = ScrambleText(std::string(1, static_cast<char>(c)), key());
        // Comma, space and tab are left out because they would split the search into tokens
        // instead of being searched for.
        if (c != ',' && c != ' ' && c != '\t' && (image == "%" || image == "_"))
            wild.push_back(static_cast<char>(c));
    }
    if (!bound())
        wild = {'%', '_'}; // never synchronised: the user's own wildcards
    ASSERT_FALSE(wild.empty());
    for (const char c : wild) {
        // Starts afresh for each character, so the single expected title is the whole result.
        Exec("DELETE FROM vk_item");
        // The filler must differ from the character under test, so '#' gives way to '@' when it is
        // that character itself.
        const char filler = c == '#' ? '@' : '#';
        // For '%' the titles are "q%z", "q#z" and "q##z". Taken as a wildcard, '_' would also find
        // the second, and '%' the second and the third.
        const std::string with = std::string("q") + c + "z", without = std::string("q") + filler + "z",
                          longer = std::string("q") + filler + filler + "z";
        NewNote(with);
        NewNote(without);
        NewNote(longer);
        const FilterSettings f = ListFilter(with, 1);
        EXPECT_EQ(Titles(View(DataView::List, &f)), std::vector<std::string>{with}) << c;
    }
}

TEST_P(ViewQueries, CaseFoldingOfScrambledTextFindsNothingExtra) {
    // Characters 0x20 apart, like '[' and '{': LIKE takes them for the two cases of one letter
    // whenever their scrambled images are letters. Stored scrambled, a search for one must
    // not find the other.
    for (const char* pair : {"[{", "@`", "\\|", "]}", "^~"}) {
        // Both characters of a pair must be tried on an empty list, or the notes of the pair
        // before could be found.
        Exec("DELETE FROM vk_item");
        const std::string searched = std::string("q") + pair[0] + "z", other = std::string("q") + pair[1] + "z";
        // The other character is stored once in a title and once in a tag, because the two are
        // searched in different columns.
        NewNote(other + " tagged");
        ASSERT_TRUE(store.SetItemTag(NewNote("tagged"), false, other));
        const FilterSettings byTitle = ListFilter(searched, 1), byTag = ListFilter("", 0, searched);
        EXPECT_TRUE(View(DataView::List, &byTitle).items.empty()) << pair;
        EXPECT_TRUE(View(DataView::List, &byTag).items.empty()) << pair;
        NewNote(searched);
        // The note titled with the other character is still there, so the search must find the
        // right one and still leave that one out.
        EXPECT_EQ(Titles(View(DataView::List, &byTitle)), std::vector<std::string>{searched}) << pair;
    }
    // Letters: without a content key the search ignores ASCII case; scrambled, it respects it.
    Exec("DELETE FROM vk_item");
    NewNote("Zebra");
    NewNote("zebra");
    const FilterSettings f = ListFilter("zebra", 1);
    // A scrambled title no longer has its letters in two cases that LIKE could match, so with a
    // content key only the exact spelling is found.
    const std::vector<std::string> found =
        bound() ? std::vector<std::string>{"zebra"} : std::vector<std::string>{"Zebra", "zebra"};
    EXPECT_EQ(Sorted(Titles(View(DataView::List, &f))), found);
}

TEST_P(ViewQueries, ScopesAndTagsNarrowTheList) {
    // The words are crossed on purpose: one link has "shop" in its title and "news" in its
    // address, the other the reverse. Which link is found thus tells which column was searched.
    const std::string a = NewLink("shop list", "https://news.example/"),
                      b = NewLink("news today", "https://shop.example/"), c = NewNote("other");
    ASSERT_TRUE(store.SetItemTag(a, false, "homework"));
    ASSERT_TRUE(store.SetItemTag(b, false, "work"));
    ASSERT_TRUE(store.SetItemTag(b, false, "home"));
    ASSERT_TRUE(store.SetItemTag(c, false, "play"));
    struct Case {
        std::string search;
        uint8_t scope;
        std::string tags;
        std::vector<std::string> found;
    };
    // Scope 1 searches titles and 2 addresses, while 0 and 7 search both. Each word of the tag
    // filter must occur somewhere in the item's tags, part of a tag being enough: "home work"
    // finds the link tagged "homework", but no item has both "home" and "play".
    const Case cases[] = {
        {"shop", 1, "", {"shop list"}},
        {"shop", 2, "", {"news today"}},
        {"shop", 0, "", {"shop list", "news today"}},
        {"shop", 7, "", {"shop list", "news today"}},
        {"", 0, "work", {"shop list", "news today"}}, // "homework" ends in "work"
        {"", 0, "home work", {"shop list", "news today"}},
        {"", 0, "home,play", {}},
        {"", 0, "play", {"other"}},
        {"news", 1, "work", {"news today"}},
    };
    for (const Case& c : cases) {
        const FilterSettings f = ListFilter(c.search, c.scope, c.tags);
        EXPECT_EQ(Sorted(Titles(View(DataView::List, &f))), Sorted(c.found)) << c.search << " / " << c.tags;
    }
}

TEST_P(ViewQueries, OrderingAndPaging) {
    // The notes are made in neither alphabetical nor reverse order, so the results below cannot
    // come from the order of creation.
    for (const char* t : {"delta", "alpha", "charlie", "bravo"})
        NewNote(t);
    FilterSettings f;
    // Order 3 is by title; direction 1 goes up and 2 goes down.
    f.orderBy = 3;
    f.direction = 1;
    EXPECT_EQ(Titles(View(DataView::List, &f)), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
    f.direction = 2;
    EXPECT_EQ(Titles(View(DataView::List, &f)), (std::vector<std::string>{"delta", "charlie", "bravo", "alpha"}));
    f.direction = 1;
    // firstRow is how many rows are skipped, counted from 0: skipping "alpha" and taking two gives
    // "bravo" and "charlie".
    f.firstRow = 1;
    f.rowCount = 2;
    EXPECT_EQ(Titles(View(DataView::List, &f)), (std::vector<std::string>{"bravo", "charlie"}));
    // A row count of 0 means no limit only while firstRow is 0 too, as in the first queries of
    // this test.
    f.firstRow = 2;
    f.rowCount = 0; // LIMIT 2,0: nothing
    EXPECT_TRUE(View(DataView::List, &f).items.empty());
}

TEST_P(ViewQueries, PagesOfEveryOrderJoinUpToTheWholeList) {
    // Equal titles, addresses and times: only the tie-break keeps pages from repeating or
    // skipping items. Folders (items with children) must be told apart without a tree join.
    std::vector<std::string> folders;
    // 23 is no multiple of the page size 4, so the last filled page is a short one. Items 0, 4, 8,
    // 12, 16 and 20 become the 6 folders, and titles repeat so that sorting by title leaves ties.
    for (int i = 0; i < 23; ++i) {
        const std::string uuid = NewNote(i % 3 ? "same" : "other");
        if (i % 4 == 0)
            folders.push_back(uuid);
    }
    // With both times and the address key made equal, these orders consist of nothing but ties.
    Exec("UPDATE vk_item SET nCreateTime=100,nUpdateTime=200,szUrlSort='a'");
    for (const std::string& f : folders)
        Exec("INSERT OR REPLACE INTO vk_tree (szUuid,nChildren) VALUES ('" + f + "',2)");
    for (uint8_t folder : {0, 1, 2})
        for (uint8_t orderBy : {0, 1, 2, 3, 4})
            for (uint8_t direction : {0, 1, 2}) {
                // A new filter for each combination: the paging loop below leaves its row numbers
                // behind, and the whole list needs both at 0.
                FilterSettings f;
                f.state = 3;
                f.folder = folder;
                f.orderBy = orderBy;
                f.direction = direction;
                const ItemListBuffer whole = View(DataView::List, &f);
                // The folder setting gives all 23 items for 0, the 6 folders for 1 and the 17
                // others for 2.
                const size_t expected = folder == 0 ? 23 : folder == 1 ? folders.size() : 23 - folders.size();
                ASSERT_EQ(whole.items.size(), expected);
                std::vector<std::string> paged;
                // Reads eight pages, from row 0 to row 28. For the 23 items the sixth page holds
                // three and the last two are empty, so reading past the end is covered as well.
                for (f.firstRow = 0; f.firstRow < 30; f.firstRow += 4) {
                    f.rowCount = 4;
                    for (const auto& item : View(DataView::List, &f).items) {
                        paged.push_back(item.row.uuid.str());
                        // The uuid was just added to paged, and counting it among the folders
                        // gives 1 or 0, the very values of the flag.
                        EXPECT_EQ(item.row.hasChildren, std::count(folders.begin(), folders.end(), paged.back()));
                    }
                }
                std::vector<std::string> all;
                for (const auto& item : whole.items)
                    all.push_back(item.row.uuid.str());
                // Equal lists mean that no item was repeated or skipped between pages and that the
                // order is the same from one query to the next.
                EXPECT_EQ(paged, all) << int(folder) << "/" << int(orderBy) << "/" << int(direction);
                if (orderBy == 3) {
                    const std::vector<std::string> titles = Titles(whole);
                    // Sorted when read backwards means sorted downwards, which is what direction 2
                    // asks for.
                    EXPECT_TRUE(direction == 2 ? std::is_sorted(titles.rbegin(), titles.rend())
                                               : std::is_sorted(titles.begin(), titles.end()));
                }
            }
}

TEST_P(ViewQueries, TagTitlesComeAsLines) {
    const std::string a = NewNote("a");
    ASSERT_TRUE(store.SetItemTag(a, false, "\xe5\xb7\xa5\xe4\xbd\x9c"));
    ASSERT_TRUE(store.SetItemTag(a, false, "travel"));
    // This block has the same header as the item views, but its item bytes are plain text: one
    // title per line, each ended by a newline, with itemCount as the number of lines.
    const auto block = store.FillView(kViewTagTitles, DataView::List);
    ASSERT_TRUE(block);
    ItemListHeader h;
    std::memcpy(&h, block->data(), sizeof h);
    EXPECT_EQ(h.itemCount, 2u);
    EXPECT_EQ(h.totalSize, block->size());
    const std::string lines = block->substr(sizeof h, h.itemBytes);
    // The order of the titles is not fixed, so either one may come first.
    EXPECT_TRUE(lines == "\xe5\xb7\xa5\xe4\xbd\x9c\ntravel\n" || lines == "travel\n\xe5\xb7\xa5\xe4\xbd\x9c\n")
        << lines;
}

TEST_P(ViewQueries, FailuresGiveNoBlock) {
    NewNote("a");
    EXPECT_FALSE(store.FillView(1, DataView::Tree));
    // 9 is no view, and a view that is not known gives no block rather than an empty one.
    EXPECT_FALSE(store.FillView(kViewItems, static_cast<DataView>(9)));
    Exec("DROP TABLE vk_tree");
    EXPECT_FALSE(store.FillView(kViewItems, DataView::Tree));
    // The Hot view carries no tree rows but still fails, since its item rows take their
    // hasChildren flag from the same table.
    EXPECT_FALSE(store.FillView(kViewItems, DataView::Hot));
}

TEST_P(ViewQueries, LoadItemFillsEveryField) {
    const std::string uuid = NewLink("title", "https://site.example/a", 13);
    {
        auto db = Raw();
        CppSQLite3Statement s = db->compileStatement(
            "UPDATE vk_item SET nCreateTime=111,nUpdateTime=222,bSynced=1,n8OpenUrlKey=2,n8PasteKey=3,szTags=?");
        // The tag list is stored scrambled, so a list written past the store has to be scrambled
        // here for LoadItem to read it back.
        s.bind(1, ScrambleText("t1,", key()));
        s.execDML();
    }
    auto bare = store.LoadItem(uuid, "");
    ASSERT_TRUE(bare); // no content row: empty contents, size 0
    EXPECT_EQ(bare->docSize, 0);
    // Joined into one string, the three texts are empty only if each of them is.
    EXPECT_EQ(bare->login + bare->password + bare->doc, "");
    EXPECT_EQ(bare->created, 111);
    EXPECT_EQ(bare->updated, 222);
    EXPECT_EQ(bare->synced, 1);
    EXPECT_EQ(bare->browser, 13);
    EXPECT_EQ(bare->openUrlKey, 2);
    EXPECT_EQ(bare->pasteKey, 3);
    EXPECT_EQ(bare->tags, "t1,");
    EXPECT_EQ(bare->uuid.str(), uuid);
    // An item without a password counts as unlocked.
    EXPECT_EQ(bare->unlocked, 1);

    ASSERT_TRUE(store.SetItemText(ItemChange::Doc, uuid, "0123456789", ""));
    // A value other than 0, so that the 0 expected for the locked item below cannot simply be the
    // stored one.
    Exec("UPDATE vk_doc SET nFirstVisibleChar=4");
    ASSERT_TRUE(store.SetItemPassword(uuid, "", "pw", "tip"));
    // A wrong password is no failure: the item comes back with its title, while the text, its size
    // and the scroll position are held back and unlocked is 0.
    const auto locked = store.LoadItem(uuid, "nope");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->unlocked, 0);
    EXPECT_EQ(locked->docSize, 0);
    EXPECT_EQ(locked->firstVisibleChar, 0);
    EXPECT_EQ(locked->doc, "");
    EXPECT_EQ(locked->title, "title");
    EXPECT_EQ(locked->checksum.view().size(), 22u);
    const auto open = store.LoadItem(uuid, "pw");
    EXPECT_EQ(open->doc, "0123456789");
    EXPECT_EQ(open->firstVisibleChar, 4);
    EXPECT_EQ(open->unlocked, 1);
}

TEST_P(ViewQueries, ANoteInflatesNoFurtherThanItsRecordedSize) {
    // Protected, the note is enciphered and deflated in a database of either kind.
    const std::string uuid = NewNote("bomb");
    ASSERT_TRUE(store.SetItemPassword(uuid, "", "pw", ""));
    {
        auto db = Raw();
        // The row is written past the store, which allows a recorded size of 16 bytes for a note
        // that is far larger.
        CppSQLite3Statement s = db->compileStatement("INSERT INTO vk_doc (szUuid,szDoc,nDocSize) VALUES (?,?,16)");
        s.bind(1, uuid);
        // Enciphered with the item's own password, so that opening the note succeeds and only the
        // recorded size stands in its way.
        s.bind(2, EncipherField(HugeNote(), "pw", true));
        s.execDML();
    }
    const auto item = store.LoadItem(uuid, "pw");
    ASSERT_TRUE(item);
    // The text comes back empty, not cut to 16 bytes, and the rest of the item still loads.
    EXPECT_EQ(item->doc, "");
    EXPECT_EQ(item->title, "bomb");
    // Recorded as it is, the same note reads whole.
    Exec("UPDATE vk_doc SET nDocSize=" + std::to_string(HugeNote().size()));
    EXPECT_EQ(store.LoadItem(uuid, "pw")->doc.size(), HugeNote().size());
}

TEST_P(ViewQueries, FindWebsiteLoginByTheSiteOfAnAddress) {
    const std::string link = NewLink("mail", "https://mail.example/inbox");
    ItemChange change;
    change.uuid = link;
    change.text(ItemChange::Login) = "me@mail.example";
    // Longer than the 255 characters that the lookup returns, so that the cut can be seen.
    change.text(ItemChange::Password) = std::string(300, 'p');
    ASSERT_TRUE(store.UpdateItem(change));

    // The path plays no part: the address asked for shares only its scheme and host with the
    // stored link.
    EXPECT_EQ(store.FindWebsiteLogin("https://mail.example/settings/x", false), "me@mail.example");
    EXPECT_EQ(store.FindWebsiteLogin("https://mail.example", true), std::string(255, 'p'));
    EXPECT_FALSE(store.FindWebsiteLogin("http://mail.example/inbox", false)); // another scheme
    EXPECT_FALSE(store.FindWebsiteLogin("https://other.example/", false));
    EXPECT_FALSE(store.FindWebsiteLogin("", false));

    // A non-web address has no site; it must not match the items without one.
    const std::string ftp = NewLink("files", "ftp://files.example/");
    // The change is used again and still holds the password from above, so the ftp link has both a
    // login and a password that a wrong match would return.
    change.uuid = ftp;
    change.text(ItemChange::Login) = "ftp user";
    ASSERT_TRUE(store.UpdateItem(change));
    EXPECT_FALSE(store.FindWebsiteLogin("ftp://elsewhere.example/", false));

    // The link has answered the same question until now, so the password set here is the only
    // reason for the empty result.
    ASSERT_TRUE(store.SetItemPassword(link, "", "pw", ""));
    EXPECT_FALSE(store.FindWebsiteLogin("https://mail.example/", false)); // protected first match
}

TEST_P(ViewQueries, FindWebsiteLoginTakesTheNewestLiveLinkHoldingWhatIsAsked) {
    // The defaults describe a live, unprotected link changed at time 100, so each case spells out
    // only what differs.
    struct Link {
        std::string login, password;
        int updated = 100;
        int state = 0, conflict = 0;
        bool locked = false;
    };
    // Login and password are expected separately because each is looked up by itself, and no value
    // means that the lookup must find nothing.
    struct Case {
        const char* what;
        std::vector<Link> links; // stored in this order
        std::optional<std::string> login, password;
    };
    // A newer link that lacks what is asked for is passed over: with logins "old" and "" and
    // passwords "old pw" and "new pw", the login comes from the older link and the password from
    // the newer one. A protected newer link is not passed over but ends the search with nothing.
    const Case cases[] = {
        {"only in the trash", {{"gone", "gone pw", 100, 2}}, {}, {}},
        {"only a conflict copy", {{"copy", "copy pw", 100, 0, 2}}, {}, {}},
        {"a newer one in the trash", {{"live", "live pw"}, {"gone", "gone pw", 200, 2}}, "live", "live pw"},
        {"a newer conflict copy", {{"live", "live pw"}, {"copy", "copy pw", 200, 0, 2}}, "live", "live pw"},
        {"hot, and with conflict copies of its own", {{"hot", "hot pw", 100, 1, 1}}, "hot", "hot pw"},
        {"the newer has no login", {{"old", "old pw"}, {"", "new pw", 200}}, "old", "new pw"},
        {"the newer has no password", {{"old", "old pw"}, {"new", "", 200}}, "new", "old pw"},
        {"two logins", {{"new", "new pw", 300}, {"old", "old pw", 200}}, "new", "new pw"},
        {"changed in the same second", {{"first", "first pw"}, {"second", "second pw"}}, "second", "second pw"},
        {"a protected newer one", {{"open", "open pw"}, {"locked", "locked pw", 200, 0, 0, true}}, {}, {}},
        {"a protected older one",
         {{"locked", "locked pw", 100, 0, 0, true}, {"open", "open pw", 200}},
         "open",
         "open pw"},
    };
    for (const Case& c : cases) {
        // Clears both tables, or the links of the case before would still belong to the same site.
        Exec("DELETE FROM vk_doc; DELETE FROM vk_item;");
        for (size_t i = 0; i < c.links.size(); ++i) {
            const Link& l = c.links[i];
            // The addresses differ in their path but share one site, so each link of a case is a
            // candidate for both lookups.
            const std::string uuid = NewLink("site", "https://site.example/" + std::to_string(i));
            ItemChange change;
            change.uuid = uuid;
            change.text(ItemChange::Login) = l.login;
            change.text(ItemChange::Password) = l.password;
            ASSERT_TRUE(store.UpdateItem(change)) << c.what;
            if (l.locked) {
                ASSERT_TRUE(store.SetItemPassword(uuid, "", "item pw", ""));
            }
            // Written after the item is complete, so that the times and states of the case are the
            // ones the lookups see.
            Exec("UPDATE vk_item SET nUpdateTime=" + std::to_string(l.updated) + ",n8State=" + std::to_string(l.state) +
                 ",n8Conflict=" + std::to_string(l.conflict) + " WHERE szUuid='" + uuid + "'");
        }
        const auto login = store.FindWebsiteLogin("https://site.example/sign-in", false);
        const auto password = store.FindWebsiteLogin("https://site.example/sign-in", true);
        EXPECT_EQ(login, c.login) << c.what;
        EXPECT_EQ(password, c.password) << c.what;
    }
}

TEST_P(ViewQueries, ShortcutKeysGiveLinksAndNotes) {
    const std::string link = NewLink("site", "https://k.example/", 16), note = NewNote("snippet", "pasted text"),
                      secret = NewNote("secret", "hidden"), trashed = NewNote("old", "from the trash"),
                      copy = NewNote("copy", "copy text");
    // Links are opened and notes pasted by keys kept in two separate columns, so one number can
    // serve both kinds.
    Exec("UPDATE vk_item SET n8OpenUrlKey=3 WHERE szUuid='" + link + "'");
    // Key 10 is the highest in use; the loop at the end of the test refuses 11.
    Exec("UPDATE vk_item SET n8PasteKey=10 WHERE szUuid='" + note + "'");
    Exec("UPDATE vk_item SET n8PasteKey=4 WHERE szUuid='" + secret + "'");
    Exec("UPDATE vk_item SET n8PasteKey=5,n8State=2 WHERE szUuid='" + trashed + "'");
    Exec("UPDATE vk_item SET n8PasteKey=6,n8Conflict=2 WHERE szUuid='" + copy + "'");
    ASSERT_TRUE(store.SetItemPassword(secret, "", "pw", ""));

    const auto open = store.GetShortcutItem(kShortcutOpenLink, 3);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->browser, 16);
    EXPECT_EQ(open->address, "https://k.example/");
    EXPECT_EQ(store.GetShortcutItem(kShortcutPasteNote, 10).value().doc, "pasted text");
    // A note in the trash still answers its paste key, although the view of shortcut keys leaves
    // trashed items out.
    EXPECT_EQ(store.GetShortcutItem(kShortcutPasteNote, 5).value().doc, "from the trash");
    EXPECT_FALSE(store.GetShortcutItem(kShortcutPasteNote, 4)); // protected
    EXPECT_FALSE(store.GetShortcutItem(kShortcutPasteNote, 6)); // conflict copy
    // Key 10 belongs to a note as its paste key, and asking for a link on that number must not
    // find it.
    EXPECT_FALSE(store.GetShortcutItem(kShortcutOpenLink, 10)); // no link on that key
    EXPECT_FALSE(store.GetShortcutItem(kShortcutOpenLink, 7));
    // The first numbers on either side of the range from 1 to 10, and two further out.
    for (const int key : {0, -1, 11, 255})
        EXPECT_FALSE(store.GetShortcutItem(kShortcutOpenLink, key)) << key;
}

INSTANTIATE_TEST_SUITE_P(Keys, ViewQueries, ::testing::Bool(), KeyName);

} // namespace
} // namespace velkin::testing
