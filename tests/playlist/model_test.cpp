/*
 * Checks the rules for playlist items in memory: how an item gets its title, schedule and state,
 * and how remembered row numbers stay on their items when the list changes. Rows plays the part of
 * the code that remembers rows and hands out a KeptRows of pointers into itself, so inserting,
 * moving and removing write straight into its fields. The tests set those fields, change the list
 * once or twice and compare. An empty optional means that no row is remembered, and it must stay
 * empty through each change.
 */
#include <gtest/gtest.h>

#include "playlist/playlist.h"

using namespace vyr::playlist;

TEST(SplitLeadingTime, Table) {
    struct Case {
        const char* text;
        std::optional<std::string> sched;
        std::string title;
    };
    // A time is split off only if it starts the text, has two digits in each of two or three
    // parts, and is followed by a space and a title. The digits aren't checked for range, so 99:99
    // passes. In all other cases the text comes back unchanged, trailing space included.
    const Case cases[] = {
        {"07:30 News at ten", "07:30", "News at ten"},
        {"07:30:15   News  ", "07:30:15", "News"},
        {"99:99 Test", "99:99", "Test"},
        {"07:30", std::nullopt, "07:30"},
        {"07:30 ", std::nullopt, "07:30 "},
        {"7:30 News", std::nullopt, "7:30 News"},
        {"07:30:00:00 News", std::nullopt, "07:30:00:00 News"},
        {" 07:30 News", std::nullopt, " 07:30 News"},
        {"07:30\tNews", std::nullopt, "07:30\tNews"},
        {"ab:cd News", std::nullopt, "ab:cd News"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto [sched, title] = split_leading_time(c.text);
        EXPECT_EQ(sched, c.sched) << c.text;
        EXPECT_EQ(title, c.title) << c.text;
    }
}

TEST(NewPlaylistItem, TitleFromFileName) {
    struct Case {
        const char* path;
        const char* title;
    };
    // The name is what follows the last slash or backslash, whatever the platform, and only its
    // last extension is cut. A leading dot starts no extension. Where no name is left, as in "C:\"
    // or "music/..", the whole path serves as the title. A time at the start of the file name is
    // split off like one in a given title.
    const Case cases[] = {
        {"C:\\Music\\Artist - Song.final.mp3", "Artist - Song.final"},
        {"/music/.hidden", ".hidden"},
        {"C:\\", "C:\\"},
        {"C:", "C:"},
        {"/", "/"},
        {"music/..", "music/.."},
        {"\\\\NAS\\Audio\\07:30 Jingle.wav", "Jingle"},
        {"noext", "noext"},
        {"bad\xFFname.mp3", "bad\xEF\xBF\xBDname"},
    };
    for (const auto& c : cases) EXPECT_EQ(new_playlist_item(c.path).title, c.title) << c.path;

    const PlaylistItem item = new_playlist_item("/a.mp3", std::string("08:00 Breakfast"), std::string("JINGLE"));
    EXPECT_EQ(item.sched, "08:00");
    EXPECT_EQ(item.title, "Breakfast");
    EXPECT_EQ(item.kind, "JINGLE");
    EXPECT_EQ(item.path, "/a.mp3");
    EXPECT_TRUE(item.state.is(ItemState::Kind::Waiting));
    // Making an item fills in nothing that would have to be read from the audio file.
    EXPECT_FALSE(item.duration || item.cue || item.fader || item.fad || item.stop);
}

TEST(PlaylistWords, RoundTrip) {
    for (auto f : {PlaylistFormat::VyrText, PlaylistFormat::M3u, PlaylistFormat::Pls, PlaylistFormat::Log}) {
        EXPECT_EQ(format_from_word(format_word(f)), f);
    }
    EXPECT_EQ(format_from_word("wpl"), std::nullopt);
    // Being in a player or having failed doesn't outlast a restart, so both are stored as waiting
    // and the item gets another try. An unknown word is read as waiting too.
    EXPECT_EQ(resume_word(ItemState::in_player(5)), "waiting");
    EXPECT_EQ(resume_word(ItemState::failed("x")), "waiting");
    EXPECT_EQ(state_from_resume_word("skipped"), ItemState::skipped());
    EXPECT_EQ(state_from_resume_word("???"), ItemState::waiting());
}

namespace {

struct Rows {
    std::optional<std::size_t> next;
    std::optional<std::size_t> decks[3];
    std::optional<std::size_t> detail;
    std::vector<std::optional<std::size_t>> slots;

    // The pointers lead into this object, so it has to outlive the KeptRows and must not be copied
    // in its place. The tests therefore see each change directly in the fields.
    KeptRows kept() { return KeptRows{&next, {&decks[0], &decks[1], &decks[2]}, &detail, &slots}; }
};

Playlist five_items() {
    std::vector<PlaylistEntry> entries;
    // The digit in the file name is the item's original row; MoveItem reads it back from the path
    // to see where each item went.
    for (int i = 0; i < 5; ++i) entries.push_back({"/m/" + std::to_string(i) + ".mp3", std::nullopt});
    return playlist_from_entries("Selected files", entries);
}

}  // namespace

TEST(InsertItem, NextItemFollowsTheRules) {
    struct Case {
        std::optional<std::size_t> next_before;
        std::optional<std::size_t> row;
        std::size_t placed;
        std::size_t next_after;
    };
    // The next row behaves differently from other kept rows when the insert hits it exactly: it
    // stays at 3 and so points to the new item, instead of following the old one to 4.
    const Case cases[] = {
        {3, 3, 3, 3},                       // took the next item's place: becomes next
        {3, 1, 1, 4},                       // above: old next moves down
        {3, 5, 5, 3},                       // below (at the end): unchanged
        {std::nullopt, 2, 2, 2},            // no next: the new one is next
        {3, 99, 5, 3},                      // beyond the end appends
        {3, std::nullopt, 5, 3},            // no row appends
    };
    for (const auto& c : cases) {
        Playlist pl = five_items();
        Rows rows;
        rows.next = c.next_before;
        EXPECT_EQ(insert_item(pl, rows.kept(), c.row, new_playlist_item("/new.mp3")), c.placed);
        EXPECT_EQ(pl.items.size(), 6u);
        EXPECT_EQ(pl.items[c.placed].path, "/new.mp3");
        EXPECT_EQ(rows.next, c.next_after);
    }
}

TEST(InsertItem, ShiftsEveryKeptRow) {
    Playlist pl = five_items();
    Rows rows;
    rows.next = 4;
    rows.decks[0] = 1;
    rows.decks[1] = 2;
    rows.detail = 2;
    rows.slots = {0, 1, 2, std::nullopt, 4};
    // Rows at or below the insert point move down with their items and rows above it stay: the
    // deck on 1 keeps its row, while the deck, the detail and the slot on 2 go to 3.
    insert_item(pl, rows.kept(), 2, new_playlist_item("/new.mp3"));
    EXPECT_EQ(rows.decks[0], 1u);
    EXPECT_EQ(rows.decks[1], 3u);
    EXPECT_EQ(rows.decks[2], std::nullopt);
    EXPECT_EQ(rows.detail, 3u);
    EXPECT_EQ(rows.slots, (std::vector<std::optional<std::size_t>>{0, 1, 3, std::nullopt, 5}));
    EXPECT_EQ(rows.next, 5u);
}

TEST(InsertPlaylistItem, WithoutAPlaylistMakesTheButtonBoxPlaylist) {
    std::optional<Playlist> open;
    Rows rows;
    int installs = 0;
    // The callback stands for the program's own installing of a playlist, which drops the next
    // item. The row 7 asked for has no meaning in a list that doesn't exist yet.
    insert_playlist_item(open, rows.kept(), 7, new_playlist_item("/jingle.wav"), [&](Playlist p) {
        ++installs;
        open = std::move(p);
        rows.next.reset();  // installing resets the next item
    });
    ASSERT_TRUE(open);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(open->name, "Button Box");
    ASSERT_EQ(open->items.size(), 1u);
    EXPECT_EQ(open->items[0].title, "jingle");
    // The next item must be set after the callback has run; set before, it would be wiped and the
    // new item would not be up next.
    EXPECT_EQ(rows.next, 0u);
    EXPECT_FALSE(open->source);
}

TEST(ShiftIndicesAfterRemove, ClearsAndMovesRows) {
    Rows rows;
    rows.next = 2;
    rows.decks[0] = 2;
    rows.decks[1] = 4;
    rows.decks[2] = 0;
    rows.detail = 3;
    rows.slots = {1, 2, 3};
    // Only the row numbers are adjusted here, no playlist is passed in. The result has one flag
    // per deck, true where the deck's own item was removed, so the caller knows which decks to
    // reset. Other rows on the removed item are just emptied.
    const auto reset = shift_indices_after_remove(rows.kept(), 2);
    EXPECT_EQ(reset, (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(rows.next, std::nullopt);
    EXPECT_EQ(rows.decks[0], std::nullopt);
    EXPECT_EQ(rows.decks[1], 3u);
    EXPECT_EQ(rows.decks[2], 0u);
    EXPECT_EQ(rows.detail, 2u);
    EXPECT_EQ(rows.slots, (std::vector<std::optional<std::size_t>>{1, std::nullopt, 2}));

    rows.next = 5;
    // Row 5 lies below the removed row 1 and moves up to 4, still on the same item.
    shift_indices_after_remove(rows.kept(), 1);
    EXPECT_EQ(rows.next, 4u);
}

TEST(ItemForSelection, PlayableOrFailed) {
    CueInfo cue;
    cue.intro = 4.5;
    // The last argument is either the measured length or an error. A length gives a waiting item,
    // and an error gives a failed one that carries the message.
    const PlaylistItem ok = item_for_selection("D:\\Jingles\\a.wav", std::string("Top of hour"), cue,
                                               std::optional<double>(12.0));
    EXPECT_EQ(ok.path, "D:\\Jingles\\a.wav");
    EXPECT_EQ(ok.title, "Top of hour");
    EXPECT_EQ(ok.duration, 12.0);
    EXPECT_EQ(ok.cue, cue);
    EXPECT_TRUE(ok.state.is(ItemState::Kind::Waiting));

    const PlaylistItem bad = item_for_selection("/x.mp3", std::nullopt, std::nullopt,
                                                vyr::make_error("Can't decode /x.mp3: bad header"));
    EXPECT_EQ(bad.state, ItemState::failed("Can't decode /x.mp3: bad header"));
    EXPECT_EQ(bad.title, "x");
}

TEST(MoveItem, EveryKeptRowFollowsItsItem) {
    struct Case {
        std::size_t from, to;
        std::optional<std::size_t> placed;
        std::vector<int> order;  // original rows in their new order
    };
    // The target is the row the item has after the move: 1 to 3 gives 0, 2, 3, 1, 4, so the item
    // ends up behind old row 3. A move to the same row or from a row that doesn't exist returns
    // nothing and leaves list and rows alone.
    const Case cases[] = {
        {1, 3, 3, {0, 2, 3, 1, 4}},
        {4, 0, 0, {4, 0, 1, 2, 3}},
        {0, 99, 4, {1, 2, 3, 4, 0}},  // beyond the end: the last row
        {2, 2, std::nullopt, {0, 1, 2, 3, 4}},
        {5, 0, std::nullopt, {0, 1, 2, 3, 4}},  // not a row
    };
    for (const auto& c : cases) {
        Playlist pl = five_items();
        Rows rows;
        rows.next = 2;
        rows.decks[0] = 1;
        rows.decks[1] = 4;
        rows.detail = 0;
        rows.slots = {0, 1, 2, 3, 4, std::nullopt};
        std::optional<std::size_t> anchor = 3;
        KeptRows kept = rows.kept();
        // Rows that have no field of their own in KeptRows are added to others by address and are
        // treated the same way.
        kept.others.push_back(&anchor);
        EXPECT_EQ(move_item(pl, kept, c.from, c.to), c.placed);
        std::vector<int> order;
        // Paths look like /m/0.mp3, so the character at index 3 is the original row.
        for (const auto& it : pl.items) order.push_back(it.path[3] - '0');
        EXPECT_EQ(order, c.order);
        // Where does original row r sit now?
        auto now_at = [&](std::size_t r) {
            for (std::size_t i = 0; i < order.size(); ++i)
                if (order[i] == int(r)) return i;
            // 99 matches no row, so an item missing from the list makes the comparisons below
            // fail.
            return std::size_t(99);
        };
        // In a move the next row follows its item like any other; the special rule for inserting
        // doesn't apply.
        EXPECT_EQ(rows.next, now_at(2));
        EXPECT_EQ(rows.decks[0], now_at(1));
        EXPECT_EQ(rows.decks[1], now_at(4));
        EXPECT_EQ(rows.decks[2], std::nullopt);
        EXPECT_EQ(rows.detail, now_at(0));
        EXPECT_EQ(anchor, now_at(3));
        for (std::size_t r = 0; r < 5; ++r) EXPECT_EQ(rows.slots[r], now_at(r));
        EXPECT_EQ(rows.slots[5], std::nullopt);
    }
}

TEST(KeptRows, FurtherRowsFollowInsertAndRemove) {
    Playlist pl = five_items();
    Rows rows;
    std::optional<std::size_t> anchor = 2, gone = 4, none;
    KeptRows kept = rows.kept();
    kept.others = {&anchor, &gone, &none};
    // Inserting at 1 pushes both rows down, 2 to 3 and 4 to 5.
    insert_item(pl, kept, 1, new_playlist_item("/new.mp3"));
    EXPECT_EQ(anchor, 3u);
    EXPECT_EQ(gone, 5u);
    // Row 5 is now the one that gone points to, so it is emptied, while the anchor at 3 lies above
    // it and stays.
    shift_indices_after_remove(kept, 5);
    EXPECT_EQ(anchor, 3u);
    EXPECT_EQ(gone, std::nullopt);
    EXPECT_EQ(none, std::nullopt);
}
