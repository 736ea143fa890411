// Status fields, the pending-facet text, and the line editor behind every
// prompt: the answer sentinel, first words, blanks, the length limit.

#include <gtest/gtest.h>

#include "display/display.h"
#include "tests/support/headless_session.h"

namespace {

// Each row fills a pending cut and looks for its text in the "cut" field. With nothing pending the
// field shows the facet count passed in, here 24. Otherwise the parts are joined by commas in a
// fixed order: points, angle with two decimals, index with one. A nonzero change_in_progress adds
// a star, so two points, index 12 and a change give "2pt,i12.0*".
TEST(Fields, PendingFacetText)
{
    struct Case {
        int points;
        bool angle_given;
        double angle;
        bool index_given;
        double index;
        int change_in_progress;
        const char* text;
    };
    const Case cases[] = {
        {0, false, 0, false, 0, 0, "24 facets"},
        {0, true, 41.5, false, 0, 0, "a41.50"},
        {2, false, 0, true, 12, 1, "2pt,i12.0*"},
        {1, true, -40.75, true, 3, 0, "1pt,a-40.75,i3.0"},
    };
    TempDir dir;
    start_headless(dir, "");
    // All rows share one session, so each call must also replace the text that the previous row
    // left in the field.
    for (const Case& c : cases) {
        PendingCut pending;
        pending.point_count = int16_t(c.points);
        pending.angle_given = c.angle_given;
        pending.pending_angle = c.angle;
        pending.index_given = c.index_given;
        pending.pending_index = c.index;
        show_pending_facet(pending, 24, c.change_in_progress);
        EXPECT_NE(snapshot_text(dir).find(field_line("cut", c.text)), std::string::npos) << c.text;
    }
}

TEST(Fields, CommandEchoIsNormalVideoAndMessagesInverse)
{
    TempDir dir;
    start_headless(dir, "");
    const int corner_x = 4, corner_y = 4;  // the box reaches one pixel beyond the text
    // The leading tab selects normal video and is not shown: the field reads "Q" and its corner
    // pixel keeps the background colour. Text without the tab is inverse, which turns the same
    // corner to the foreground colour.
    show_status("\tQ");
    EXPECT_NE(snapshot_text(dir).find(field_line("status", "Q")), std::string::npos);
    EXPECT_EQ(getpixel(corner_x, corner_y), screen.colours.background);
    show_status("Interrupted");
    EXPECT_NE(snapshot_text(dir).find(field_line("status", "Interrupted")), std::string::npos);
    EXPECT_EQ(getpixel(corner_x, corner_y), screen.colours.foreground);
    // The field keeps the first 18 characters and drops the rest.
    show_status("A status text longer than the field");
    EXPECT_NE(snapshot_text(dir).find(field_line("status", "A status text long")),
              std::string::npos);
}

TEST(Fields, NumberAnswers)
{
    struct Case {
        const char* keys;
        double result;  // starting from 7
    };
    // The result starts at 7 so that three outcomes can be told apart: a number read, NO_ANSWER
    // for an empty or abandoned line, and 7 left alone when the first word is no number. "  12.5
    // abc" gives 12.5 because only the first word counts, and the "y" typed by the left button
    // leaves 7 just as "abc" does.
    const Case cases[] = {
        {"{Enter}", NO_ANSWER},
        {"{Esc}", NO_ANSWER},
        {"4{Esc}", NO_ANSWER},
        {"  12.5 abc{Enter}", 12.5},
        {"abc{Enter}", 7},
        {"   {Enter}", NO_ANSWER},  // blanks only: no answer, not the earlier value
        {"12{Bksp}3{Enter}", 13},
        {"{Bksp}{Bksp}5{Enter}", 5},
        {"{Left}{Del}8{Right}9{Enter}", 8},
        {"{click 300 300}{wait 10}{click 300 300 right}", 7},  // left button types "y"
    };
    for (const Case& c : cases) {
        // The key script is an argument of start_headless, so each row needs a session of its own.
        TempDir dir;
        start_headless(dir, c.keys);
        double result = 7;
        ask("Angle?", result);
        EXPECT_EQ(result, c.result) << c.keys;
    }
}

TEST(Fields, WholeNumberAndWordAnswers)
{
    TempDir dir;
    // One script feeds four prompts in turn, each taking the keys up to its own Enter.
    start_headless(dir, "12.5{Enter}{Enter}  oval  cut{Enter}{Enter}");
    int number = 0;
    ask("Symmetry?", number);
    // The fraction is cut off when the answer goes into an int.
    EXPECT_EQ(number, 12);
    ask("Symmetry?", number);
    EXPECT_EQ(number, NO_ANSWER);
    std::string word;
    ask("File name?", word);
    // Only the first word is stored. The rest of the line is dropped with it, or "cut" would turn
    // up as the next answer.
    EXPECT_EQ(word, "oval");
    ask("File name?", word);
    EXPECT_EQ(word, NO_ANSWER_TEXT);
}

TEST(Fields, TextAnswerKeepsBlanksAndStopsAtTheLineEnd)
{
    TempDir dir;
    start_headless(dir, " a b {Enter}" + std::string(50, 'x') + "{Enter}{Enter}");
    std::string answer;
    ask_text("Name?", answer);
    EXPECT_EQ(answer, " a b ");
    ask_text("File name?", answer);
    // Question and answer share 56 characters: "File name?" takes 10, so 46 of the 50 x's are kept
    // and the others are ignored.
    EXPECT_EQ(answer, std::string(46, 'x'));
    ask_text("DOS>", answer);
    // An empty line replaces the old answer with an empty string; ask_text has no sentinel here,
    // unlike ask.
    EXPECT_EQ(answer, "");
}

TEST(Fields, LongFileNamesInAQuestionLeaveRoomForTheAnswer)
{
    const char* question = "Write over %s (y for yes)?";
    // A name of up to 30 characters fits whole. A longer one keeps its first 8 and last 21
    // characters around a "~", which makes 30 again and preserves the extension.
    const std::pair<const char*, const char*> rows[] = {
        {"old.orl", "Write over old.orl (y for yes)?"},
        // 54 characters: the answer still has 2.
        {"round-brilliant-for-quartz.orl",
         "Write over round-brilliant-for-quartz.orl (y for yes)?"},
        {"round-brilliant-for-quartz2.orl",
         "Write over round-br~liant-for-quartz2.orl (y for yes)?"},
        {"brilliant-with-a-longer-table-and-crown.orl",
         "Write over brillian~r-table-and-crown.orl (y for yes)?"},
    };
    for (const auto& [name, shown] : rows)
        EXPECT_EQ(question_with_name(question, name), shown) << name;
}

TEST(Fields, PromptShowsTheAnswerSoFarAndLeavesThePictureAsItWas)
{
    TempDir dir;
    start_headless(dir, "41{snap " + dir.file("typing.txt") + "}{Enter}x{snap " +
                            dir.file("message.txt") + "}y");
    // Copied before the prompt opens, so the later comparisons show that prompt and message both
    // put back the pixels they covered.
    const std::vector<uint8_t> before = raster.pixels;
    double angle = 0;
    ask("Angle?", angle);
    EXPECT_EQ(raster.pixels, before);
    EXPECT_NE(read_file(dir.file("typing.txt")).find(field_line("prompt", "Angle? 41")),
              std::string::npos);
    EXPECT_NE(snapshot_text(dir).find(field_line("prompt", "")), std::string::npos);
    show_message("Saved");
    EXPECT_EQ(raster.pixels, before);
    // Any key ends a message; the snapshot after "x" shows the next one waiting.
    show_message("Points are co-linear");
    EXPECT_NE(read_file(dir.file("message.txt"))
                  .find(field_line("prompt", "Points are co-linear <any key>")),
              std::string::npos);
}

}  // namespace
