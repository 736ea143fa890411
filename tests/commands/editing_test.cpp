// The facet editing commands in process on the headless host: k K n b B C
// and the completion of a tier change.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "files/files.h"
#include "listing/listing.h"
#include "tests/support/command_session.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"

namespace {

using inspect::facets_of;
using inspect::planes_of;

// The facet of the tier at the index (as the gear reads it), or nullptr.
Facet* facet_of(Stone& stone, int tier, double index)
{
    for (Facet* f = stone.first; f; f = f->next)
        if (f->tier == tier &&
            std::fabs(index_of_azimuth(stone, facet_azimuth(f->a, f->b)) - index) < 1e-6)
            return f;
    return nullptr;
}

int facets_in_tier(const Stone& stone, int tier)
{
    int count = 0;
    for (const Facet* f : facets_of(stone))
        count += f->tier == tier;
    return count;
}

int backup_facets(const CommandSession& s)
{
    Stone backup;
    restore_project(backup, s.dir.file("ORLITH.BAK"));
    return backup.facet_count;
}

// Every link of the list agrees with its neighbour's, and the ends are right.
bool list_is_linked(const Stone& stone)
{
    int count = 0;
    const Facet* prev = nullptr;
    for (const Facet* f = stone.first; f; prev = f, f = f->next, count++)
        if (f->prev != prev)
            return false;
    return prev == stone.last && count == stone.facet_count;
}

constexpr int STAR = 7;  // the round brilliant's star tier, index 4, 12, ...

TEST(Editing, KillOneFacetLetsItsNeighboursGrowIntoItsPlace)
{
    CommandSession s(designs::round_brilliant);
    Stone& stone = s.program->stone;
    const Vec3 middle = centre_of(*facet_of(stone, STAR, 4));
    const double volume = stone_volume(stone);
    s.run(s.move_to(VIEW_TOP, middle) + "k" + s.snap("k.txt") + ".", 2);

    EXPECT_EQ(s.field("k.txt", "status"), "a21.00,i4.0");
    EXPECT_EQ(stone.facet_count, 72);
    EXPECT_EQ(facets_in_tier(stone, STAR), 7);
    EXPECT_EQ(facet_of(stone, STAR, 4), nullptr);
    EXPECT_EQ(backup_facets(s), 73);
    EXPECT_EQ(stone.saved, 0);
    EXPECT_TRUE(check_stone(stone));
    EXPECT_GT(stone_volume(stone), volume);
    // Where the star was, the table or a bezel now reaches.
    const Facet* there = findfct(stone, VIEW_TOP, middle.x, middle.y);
    ASSERT_NE(there, nullptr);
    EXPECT_NE(there->tier, STAR);
}

TEST(Editing, KillTierDeletesEveryFacetOfTheTier)
{
    const struct {
        const char* what;
        Vec3 at;  // in TOP
        int tier, removed;
    } cases[] = {
        {"a star", {0.25, 0.45, 0}, STAR, 8},
        {"the table", {0, 0, 0}, 6, 1},
    };
    for (const auto& c : cases) {
        CommandSession s(designs::round_brilliant);
        Stone& stone = s.program->stone;
        const Vec3 at = c.tier == STAR ? centre_of(*facet_of(stone, STAR, 4)) : c.at;
        s.run(s.move_to(VIEW_TOP, at) + "K", 1);
        EXPECT_EQ(stone.facet_count, 73 - c.removed) << c.what;
        EXPECT_EQ(facets_in_tier(stone, c.tier), 0) << c.what;
        EXPECT_TRUE(check_stone(stone)) << c.what;
    }
}

TEST(Editing, NameTakesOneWordAndEnterDeletesAName)
{
    const struct {
        const char* what;
        int tier;
        double index;
        const char* answer;
        const char* asked_status;  // while "Name of facet?" is asked
        const char* after_status;
        const char* name;
    } cases[] = {
        {"named, Enter", 2, 0, "{Enter}", "Name was Girdle", "Name deleted", ""},
        {"unnamed, Enter", 2, 16, "{Enter}", "a90.00,i16.0", "a90.00,i16.0", ""},
        {"two words", 2, 16, "Star facet{Enter}", "a90.00,i16.0", "", "Star"},
        {"renamed", 2, 0, "Belt{Enter}", "Name was Girdle", "", "Belt"},
    };
    for (const auto& c : cases) {
        CommandSession s(designs::round_brilliant);
        Stone& stone = s.program->stone;
        Facet* f = facet_of(stone, c.tier, c.index);
        // The girdle facets at index 0 and 16 face the END and SIDE views.
        const int view = c.index == 0 ? VIEW_END : VIEW_SIDE;
        s.run(s.move_to(view, {0, 0, 0}) + "n" + s.snap("asked.txt") + c.answer +
                  s.snap("after.txt") + ".",
              2);
        EXPECT_EQ(s.field("asked.txt", "prompt"), "Name of facet?") << c.what;
        EXPECT_EQ(s.field("asked.txt", "status"), c.asked_status) << c.what;
        EXPECT_EQ(s.field("after.txt", "status"), c.after_status) << c.what;
        EXPECT_EQ(f->name, c.name) << c.what;
        EXPECT_EQ(stone.saved, 0) << c.what;
        // Naming writes no backup: undo takes the name back with the rest.
        EXPECT_FALSE(std::filesystem::exists(s.dir.file("ORLITH.BAK"))) << c.what;
    }
}

TEST(Editing, BlinkRecomputesFacetsAndChangesNothing)
{
    for (const char* key : {"b", "B"}) {
        CommandSession s(designs::round_brilliant);
        Stone& stone = s.program->stone;
        const auto planes = planes_of(stone);
        const double volume = stone_volume(stone);
        s.run(s.move_to(VIEW_TOP, centre_of(*facet_of(stone, STAR, 4))) + key, 1);
        EXPECT_EQ(planes_of(stone), planes) << key;
        EXPECT_NEAR(stone_volume(stone), volume, 1e-12) << key;
        EXPECT_TRUE(check_stone(stone)) << key;
        EXPECT_EQ(stone.saved, 1) << key;
        EXPECT_FALSE(std::filesystem::exists(s.dir.file("ORLITH.BAK"))) << key;
    }
}

// Eight facets a tier at indexes 3, 11, ..., 59: pavilion, girdle, a crown
// whose facet at index 3 is named Main, and the table.
void eight_at_three(Stone& stone)
{
    stone.mirror = 0;
    designs::cut_through(stone, -41, 3, 1, -0.02);
    designs::cut_through(stone, 90, 3, 1, 0);
    designs::cut_through(stone, 35, 3, 1, 0.02, "Main");
    designs::cut_through(stone, 0, 0, 0, 0.35);
}

TEST(Editing, ChangeGivesTheNewTierTheOldNumberPlaceAndName)
{
    CommandSession s(eight_at_three);
    Stone& stone = s.program->stone;
    const Vec3 crown = centre_of(*facet_of(stone, 3, 11));
    s.run(s.move_to(VIEW_TOP, crown) + "C" + s.snap("changing.txt") + "a30{Enter}" +
              "q0{Enter}0{Enter}0.6{Enter}y{Enter}" + s.snap("done.txt") + ".",
          4);
    EXPECT_EQ(s.field("changing.txt", "cut"), "i11.0*");
    EXPECT_EQ(s.field("done.txt", "status"), "");
    EXPECT_EQ(s.program->loop.change_in_progress, 0);
    ASSERT_EQ(stone.facet_count, 25);
    const std::vector<const Facet*> list = facets_of(stone);
    for (int i = 0; i < 25; i++) {
        const int tier = i < 24 ? i / 8 + 1 : 4;
        EXPECT_EQ(list[i]->tier, tier) << i;
        if (tier == 3) {
            EXPECT_NEAR(angle_and_index(stone, list[i]->a, list[i]->b, list[i]->c).angle, 30, 1e-9);
        }
    }
    EXPECT_EQ(facet_of(stone, 3, 3)->name, "Main");
    EXPECT_TRUE(list_is_linked(stone));
    EXPECT_TRUE(check_stone(stone));
    // The next tier gets the number the new tier gave back.
    EXPECT_EQ(stone.tier_counter, 4);
    // Until the change was complete the backup kept the old crown.
    Stone backup, original;
    restore_project(backup, s.dir.file("ORLITH.BAK"));
    eight_at_three(original);
    EXPECT_EQ(planes_of(backup), planes_of(original));
}

TEST(Editing, ChangeOfTheFirstTierPutsTheNewTierFirst)
{
    CommandSession s(eight_at_three);
    Stone& stone = s.program->stone;
    facet_of(stone, 1, 3)->name = "Culet side";
    s.run(s.move_to(VIEW_BOTTOM, centre_of(*facet_of(stone, 1, 3))) + "Ca-43{Enter}" +
              "q0{Enter}0{Enter}-0.97{Enter}y{Enter}",
          3);
    EXPECT_EQ(s.program->loop.change_in_progress, 0);
    const std::vector<const Facet*> list = facets_of(stone);
    ASSERT_EQ(list.size(), 25u);
    for (int i = 0; i < 8; i++)
        EXPECT_NEAR(angle_and_index(stone, list[i]->a, list[i]->b, list[i]->c).angle, -43, 1e-9);
    EXPECT_EQ(list[0]->prev, nullptr);
    EXPECT_EQ(facet_of(stone, 1, 3)->name, "Culet side");
    EXPECT_TRUE(list_is_linked(stone));
}

TEST(Editing, TheOldNameGoesToTheNearestIndexRoundTheGear)
{
    const struct {
        int teeth;
        double old_index;
        std::vector<double> new_indexes;  // in list order
        double named;
    } cases[] = {
        {64, 1, {4, 63}, 63},                      // 2 teeth round the gear beat 3
        {64, 1, {63, 4}, 63}, {64, 1, {0, 2}, 2},  // equal: the one nearest the end of the list
        {64, 1, {2, 0}, 0},   {-64, 1, {4, 63}, 63},
        {96, 90, {2, 75}, 2},  // 8 teeth past 0 beat 15 back
    };
    for (const auto& c : cases) {
        CommandSession s([](Stone&) {});
        Program& p = *s.program;
        Stone& stone = p.stone;
        stone.gear_teeth = int16_t(c.teeth);
        stone.tier_counter = 1;
        for (double index : c.new_indexes) {
            const double phi = index * TWO_PI / c.teeth;
            append_facet(stone, 0.8 * std::sin(phi), 0.8 * std::cos(phi), 0.6, nullptr);
        }
        p.loop.change_in_progress = 1;
        p.loop.change = {9, c.old_index, "Main", nullptr, 0};
        complete_change(p);
        for (const Facet* f : facets_of(stone)) {
            EXPECT_EQ(f->tier, 9);
            const double index = index_of_azimuth(stone, facet_azimuth(f->a, f->b));
            EXPECT_EQ(f->name, std::fabs(index - c.named) < 1e-9 ? "Main" : "") << index;
        }
        EXPECT_EQ(stone.tier_counter, 0);
        EXPECT_EQ(p.loop.change_in_progress, 0);
        EXPECT_EQ(p.loop.change.old_name, "");
    }
}

TEST(Editing, CompletionWithoutANewTierLeavesTheChangeWaiting)
{
    CommandSession s(eight_at_three);
    Program& p = *s.program;
    const auto planes = planes_of(p.stone);
    p.loop.change_in_progress = 1;
    p.loop.change = {2, 3, "Main", nullptr, p.stone.tier_counter};
    complete_change(p);
    EXPECT_EQ(planes_of(p.stone), planes);
    EXPECT_EQ(p.stone.tier_counter, 4);
    EXPECT_EQ(p.loop.change_in_progress, 1);
    EXPECT_EQ(p.loop.change.old_name, "Main");
}

TEST(Editing, ChangeThenUndoBringsTheOldTierBack)
{
    CommandSession s(designs::round_brilliant);
    Stone& stone = s.program->stone;
    const auto planes = planes_of(stone);
    s.run(s.move_to(VIEW_TOP, centre_of(*facet_of(stone, STAR, 4))) + "C", 1);
    EXPECT_EQ(stone.facet_count, 65);
    EXPECT_EQ(s.program->loop.change.old_name, "Star");
    s.run("u", 1);
    EXPECT_EQ(planes_of(stone), planes);
    EXPECT_EQ(s.program->loop.change_in_progress, 0);
    EXPECT_EQ(s.program->loop.change.old_name, "");
    EXPECT_FALSE(s.program->pending.index_given);
}

TEST(Editing, ChangeWhosePlaceWasCutOffLeavesTheNewTierAtTheEnd)
{
    // The crown stands right after the table; the new crown, lower than the
    // table, cuts it off, and with it the place the crown is to go back to.
    CommandSession s([](Stone& stone) {
        designs::cut_through(stone, 90, 0, 1, 0);
        designs::cut_through(stone, -41, 0, 0, -1.2);
        designs::cut_through(stone, 0, 0, 0, 0.3);
        designs::cut_through(stone, 30, 0, 0, 0.6);
    });
    Stone& stone = s.program->stone;
    s.run(s.move_to(VIEW_TOP, centre_of(*facet_of(stone, 4, 8))) + "Ca20{Enter}" +
              "q0{Enter}0{Enter}0.25{Enter}y{Enter}" + s.snap("warning.txt") + "{Enter}",
          3);
    EXPECT_EQ(s.field("warning.txt", "prompt"), "Warning: 1 facet cut off! <any key>");
    EXPECT_EQ(s.program->loop.change_in_progress, 0);
    ASSERT_EQ(stone.facet_count, 24);
    const std::vector<const Facet*> list = facets_of(stone);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(list[i]->tier, i < 8 ? 1 : i < 16 ? 2 : 4) << i;
    EXPECT_EQ(stone.tier_counter, 4);
    EXPECT_TRUE(list_is_linked(stone));
    EXPECT_TRUE(check_stone(stone));
}

TEST(Editing, ChangeStartsOnlyOnAFacetAndOnlyOnce)
{
    CommandSession s(designs::round_brilliant);
    Program& p = *s.program;
    const Vec3 star = centre_of(*facet_of(p.stone, STAR, 4));
    // Off the stone: the backup is written and saved cleared, but no change starts.
    s.run("{move 170 10}C", 1);
    EXPECT_EQ(p.loop.change_in_progress, 0);
    EXPECT_EQ(p.stone.saved, 0);
    EXPECT_EQ(backup_facets(s), 73);
    s.run(s.move_to(VIEW_TOP, star) + "CC" + s.snap("again.txt") + "{Enter}", 2);
    EXPECT_EQ(s.field("again.txt", "prompt"), "Already changing a tier <any key>");
    EXPECT_EQ(p.loop.change_in_progress, 1);
    EXPECT_EQ(p.stone.facet_count, 65);
}

TEST(Editing, ANewOrReadStoneEndsAChangeBeforeItsBackup)
{
    for (const char* command : {"N", "R"}) {
        CommandSession s(designs::round_brilliant);
        Program& p = *s.program;
        // A short path: the answer line is not as wide as any path. The
        // reader shows each of the three lines it reads.
        const std::string file = s.dir.file("p.txt");
        write_file(file, "g 64 0\ny 8 y\na -41.00 i 0.00 G 1.0000\n");
        const std::string keys = command == std::string("N")
                                     ? "Ny{Enter}"
                                     : "Ry{Enter}" + file + "{Enter}{Enter}{Enter}{Enter}";
        s.run(s.move_to(VIEW_TOP, centre_of(*facet_of(p.stone, STAR, 4))) + "C", 1);
        ASSERT_EQ(p.loop.change_in_progress, 1);
        s.run(keys, 1);
        EXPECT_EQ(p.loop.change_in_progress, 0) << command;
        EXPECT_EQ(p.loop.change.old_name, "") << command;
        // The backup keeps the stone as it was, without the tier C took away.
        EXPECT_EQ(backup_facets(s), 65) << command;
    }
}

}  // namespace
