#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pages.hpp"
#include "screen.hpp"
#include "system_fonts.hpp"
#include "window_fixture.hpp"

namespace zelt::ui {
namespace {

// Row separators are the only full-width lines in PAGE_BG. The toolkit
// strokes lines through pixel centres, half a point right of and below their
// end points.
std::vector<Shape> separators(float width, const std::vector<Shape>& page_bg_fills) {
  std::vector<Shape> found;
  for (const Shape& s : page_bg_fills) {
    if (std::abs(s.min.x - 264.5f) < 0.01f && std::abs(s.max.x - (width - 49.5f)) < 0.01f) {
      found.push_back(s);
    }
  }
  return found;
}

using Screen = WindowFixture;
using Frames = WindowFixture;

TEST_F(Screen, SidebarCardAndRowsFollowTheWindowSize) {
  add_paths(state, numbered_paths(10));
  const struct {
    float w, h;
    float card_right, card_bottom;
    std::size_t rows;
  } sizes[] = {{976, 700, 944, 472, 6}, {840, 610, 808, 382, 4}};
  for (const auto& size : sizes) {
    width = size.w;
    height = size.h;
    frame();
    EXPECT_TRUE(has_fill(packed(NAVY), {0, 0, 212, size.h})) << size.w;
    EXPECT_TRUE(has_fill(packed(WHITE), {246, 111, size.card_right, size.card_bottom})) << size.w;
    const std::vector<Shape> lines = separators(size.w, fills(packed(PAGE_BG)));
    ASSERT_EQ(lines.size(), size.rows) << size.w;
    for (std::size_t j = 0; j < lines.size(); ++j) {
      // 22 above the row's centre, 193 + 45 j, and half a point down.
      EXPECT_NEAR((lines[j].min.y + lines[j].max.y) / 2, 171.5f + 45.0f * static_cast<float>(j),
                  0.001f);
      EXPECT_NEAR(lines[j].height(), 1, 0.001f);
    }
  }
}

TEST_F(Screen, TheCurrentPageIsMarkedInTheSidebar) {
  for (int page = 0; page < 3; ++page) {
    state.page = static_cast<Page>(page);
    frame();
    const float top = 140 + 54.0f * static_cast<float>(page);
    EXPECT_TRUE(has_fill(packed(NAVY_SELECTED), {15, top, 197, top + 45}));
    EXPECT_TRUE(has_fill(packed(MINT), {16, top + 11, 19, top + 34}));
    EXPECT_EQ(fills(packed(NAVY_SELECTED)).size(), 1u);
    // The sidebar, then the two other items.
    EXPECT_EQ(fills(packed(NAVY)).size(), 3u);
  }
}

TEST_F(Screen, LogoMarkPaintsThreeDiamondsBottomFirst) {
  frame();
  const std::vector<Shape> all = shapes();
  // MINT scaled to 0.54 and 0.77 of its coverage, as straight colours.
  const ImU32 bottom = packed({68, 225, 181, 138});
  const ImU32 middle = packed({68, 225, 182, 196});
  const auto at = [&](ImU32 color) {
    return std::find_if(all.begin(), all.end(), [&](const Shape& s) { return s.color == color; });
  };
  ASSERT_NE(at(bottom), all.end());
  ASSERT_LT(at(bottom), at(middle));
  ASSERT_LT(at(middle), at(packed(MINT)));
  const Shape& top = *at(packed(MINT));
  EXPECT_FLOAT_EQ(top.min.x, 43 - 19);
  EXPECT_FLOAT_EQ(top.max.x, 43 + 19);
  EXPECT_NEAR((top.min.y + top.max.y) / 2, 49 - 19 * 0.52f, 0.01f);
  EXPECT_NEAR(top.height(), 2 * 0.49f * 19, 0.01f);
}

TEST_F(Screen, WheelScrollsTwoRowsAndTheThumbFollows) {
  add_paths(state, numbered_paths(10));
  frame();
  std::vector<Shape> thumb = fills(packed(HOVER_LIGHT));
  ASSERT_EQ(thumb.size(), 1u);
  EXPECT_FLOAT_EQ(thumb[0].min.x, 936);
  EXPECT_FLOAT_EQ(thumb[0].max.x, 940);
  EXPECT_NEAR(thumb[0].height(), 169.8f, 0.001f);
  EXPECT_FLOAT_EQ(thumb[0].min.y, 180);

  pointer = {600, 300};  // inside the card
  std::vector<std::size_t> offsets;
  for (int step = 0; step < 3; ++step) {
    scroll_down();
    offsets.push_back(state.scroll_offset);
  }
  EXPECT_EQ(offsets, (std::vector<std::size_t>{2, 4, 4}));
  thumb = fills(packed(HOVER_LIGHT));
  EXPECT_NEAR(thumb[0].min.y, 4 * (283 - 169.8f) / 4 + 180, 0.01f);

  wheel = 1;
  frame();
  EXPECT_EQ(state.scroll_offset, 2u);

  pointer = {100, 300};  // over the sidebar: the list does not move
  scroll_down();
  EXPECT_EQ(state.scroll_offset, 2u);

  height = 1000;  // every row fits
  frame();
  EXPECT_EQ(state.scroll_offset, 0u);
  EXPECT_TRUE(fills(packed(HOVER_LIGHT)).empty());
}

TEST_F(Screen, RowsShowFolderAndFileIcons) {
  const OsPath dir =
      std::filesystem::temp_directory_path() /
      ("zelt-window-rows-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir / "Photos");
  std::ofstream(dir / "notes.txt") << "text";
  add_paths(state, {dir / "Photos", dir / "notes.txt", dir / "missing"});
  frame();
  EXPECT_TRUE(has_fill(packed(AMBER), {267, 193 - 12, 290, 193 + 10}));  // body and tab
  EXPECT_TRUE(has_fill(packed(TEAL_LIGHT), {267, 238 - 9, 283, 238 + 10}));
  EXPECT_TRUE(has_fill(packed(TEAL_LIGHT), {267, 283 - 9, 283, 283 + 10}));
  // Size texts start at W - 176: "Папка", "4 Б", and none for a missing file.
  const auto size_text_rows = [&] {
    std::vector<float> centres;
    for (const Shape& s : texts(packed(SLATE))) {
      if (s.min.x >= 976 - 177 && s.min.x < 976 - 150) centres.push_back((s.min.y + s.max.y) / 2);
    }
    return centres;
  };
  std::vector<float> centres = size_text_rows();
  ASSERT_EQ(centres.size(), 2u);
  EXPECT_NEAR(centres[0], 193, 3);
  EXPECT_NEAR(centres[1], 238, 3);
  std::filesystem::remove(dir / "notes.txt");
  frame();  // nothing is cached: the size goes with the file
  centres = size_text_rows();
  ASSERT_EQ(centres.size(), 1u);
  EXPECT_NEAR(centres[0], 193, 3);
  std::filesystem::remove_all(dir);
}

// The name box of the first row.
constexpr Rect FIRST_NAME{303, 175, 976 - 189, 211};

TEST_F(Screen, LongNamesLoseTheirMiddleAndKeepTheirExtension) {
  add_paths(state, {OsPath("/x/" + std::string(150, 'w') + ".txt")});
  frame();
  // About as many letters before the ellipsis as after it.
  const std::u32string shown = painted_text(packed(INK), FIRST_NAME);
  const std::size_t ellipsis = shown.find(U'…');
  ASSERT_NE(ellipsis, std::u32string::npos);
  EXPECT_EQ(shown.substr(0, ellipsis), std::u32string(ellipsis, U'w'));
  EXPECT_EQ(shown.substr(ellipsis + 1),
            std::u32string(shown.size() - ellipsis - 5, U'w') + U".txt");
  EXPECT_NEAR(static_cast<double>(ellipsis), static_cast<double>(shown.size() - ellipsis - 5), 3);
  EXPECT_GT(ellipsis, 20u);
  const std::vector<Shape> ink = texts(packed(INK));
  const auto name =
      std::find_if(ink.begin(), ink.end(), [](const Shape& s) { return s.min.x >= 300; });
  ASSERT_NE(name, ink.end());
  // Whole glyphs only, none crossing the box's edge.
  EXPECT_LE(name->max.x, 976 - 189);
  EXPECT_GT(name->max.x, 976 - 189 - 12);
}

TEST_F(Screen, ATooltipShowsAShortenedTextWholeAfterTheDelayWrappedInTheWindow) {
  const std::string long_name = std::string(150, 'w') + ".txt";
  const std::string wide_name = std::string(64, 'w') + ".txt";  // one line in the tooltip
  add_paths(state, {OsPath("/x/" + long_name), OsPath("/x/" + wide_name), OsPath("/x/short.txt")});
  delta = 0.2f;
  pointer = {400, 193};  // one frame, not a settled hover: the delay counts frames' time
  frame();
  EXPECT_FALSE(tooltip_shown());
  EXPECT_NEAR(*seconds_until_tooltip(), 0.5f, 0.001f);
  frame();
  EXPECT_FALSE(tooltip_shown());
  EXPECT_NEAR(*seconds_until_tooltip(), 0.3f, 0.001f);
  frame();
  frame();  // due: the tooltip window is laid out
  frame();  // and shown
  ASSERT_TRUE(tooltip_shown());
  EXPECT_FALSE(seconds_until_tooltip());
  const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  // Inside the window with a margin, the whole name wrapped over lines.
  EXPECT_GE(tip->Pos.x, 8);
  EXPECT_LE(tip->Pos.x + tip->Size.x, 976 - 8 + 0.01f);
  EXPECT_EQ(tip->Size.y, 2 * 15 + 2 * 6);  // two lines
  const std::u32string whole = painted_text(packed(INK), {0, 0, 976, 700}, "##Tooltip_00");
  EXPECT_EQ(whole, std::u32string(150, U'w') + U".txt");
  const std::vector<Shape> tip_ink = shapes("##Tooltip_00");
  const auto tip_text =
      std::find_if(tip_ink.begin(), tip_ink.end(), [](const Shape& s) { return s.glyphs; });
  ASSERT_NE(tip_text, tip_ink.end());
  EXPECT_GE(tip_text->min.x, tip->Pos.x + 9);  // padded
  EXPECT_GE(tip_text->min.y, tip->Pos.y + 5);

  // Another row starts its own delay; a tooltip of one line stays on its row.
  hover(400, 238);
  EXPECT_FALSE(tooltip_shown());
  for (int i = 0; i < 4; ++i) frame();
  ASSERT_TRUE(tooltip_shown());
  tip = ImGui::FindWindowByName("##Tooltip_00");
  EXPECT_GE(tip->Pos.y, 238 - 18);
  EXPECT_LE(tip->Pos.y + tip->Size.y, 238 + 18);
  EXPECT_NEAR(tip->Pos.x, 303 - 10, 0.01f);  // the whole name over the shortened one

  // A name that fits has no tooltip, however long the pointer rests.
  hover(400, 283);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(tooltip_shown());
  EXPECT_FALSE(seconds_until_tooltip());
}

TEST_F(Screen, NamesInAnyScriptArePaintedInTheirOwnLetters) {
  fonts.reset();
  fonts.emplace(ImGui::GetIO(), 1.0f, make_folder_fonts(ZELT_TEST_CJK_FONT_DIR, {}));
  // UTF-8 paths on either system.
  add_paths(state, {OsPath(u8"/x/Łódź_zdjęcia.txt"), OsPath(u8"/x/Ελληνικά_Ωραία.txt"),
                    OsPath(u8"/x/中文_名字.txt"), OsPath(u8"/x/\U0001F600.txt")});
  frame_with_glyphs();
  EXPECT_EQ(painted_text(packed(INK), FIRST_NAME), U"Łódź_zdjęcia.txt");
  EXPECT_EQ(painted_text(packed(INK), {303, 220, 787, 256}), U"Ελληνικά_Ωραία.txt");
  EXPECT_EQ(painted_text(packed(INK), {303, 265, 787, 301}), U"中文_名字.txt");
  // No face here draws the emoji: a placeholder box, never U+FFFD.
  EXPECT_EQ(painted_text(packed(INK), {303, 310, 787, 346}), U"\uE000.txt");
}

TEST_F(Screen, AnErrorKeepsItsReasonWholeAndShortensThePath) {
  std::string path = "/home";
  for (int i = 0; i < 12; ++i) path += "/a_rather_long_folder";
  state.error_text = path + "/file.txt: No such file or directory (os error 2)";
  frame();
  const std::u32string shown = painted_text(packed(ERROR_RED), {246, 700 - 136, 944, 700 - 98});

  EXPECT_TRUE(shown.starts_with(U"/home/a_rather")) << shown.size();
  EXPECT_TRUE(shown.ends_with(U"file.txt:Nosuchfileordirectory(oserror2)"));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), U'…'), 1);
  const std::vector<Shape> red = texts(packed(ERROR_RED));
  ASSERT_EQ(red.size(), 1u);
  EXPECT_LE(red[0].max.x, 944);
}

TEST_F(Screen, ALongResultPathKeepsItsZeltExtension) {
  std::string path = "/home";
  for (int i = 0; i < 12; ++i) path += "/a_rather_long_folder";
  Report report;
  report.path = path + "/archive.zelt";
  state.last_report = report;
  frame();
  const std::u32string shown = painted_text(packed(SLATE), {246, 700 - 114, 944, 700 - 92});
  EXPECT_TRUE(shown.starts_with(U"/home/a_rather"));
  EXPECT_TRUE(shown.ends_with(U"archive.zelt"));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), U'…'), 1);
}

// After a verification the status line says that nothing was wrong; after
// an extraction the counts stand alone.
TEST_F(Screen, AVerificationThatPassedSaysNoErrorsWereFound) {
  const Rect status{246, 700 - 60, 976 - 420, 700 - 32};
  state.archive = OsPath("/x/a.zelt");
  state.last_report = Report{"/x/a.zelt", {}, 5, 5, 3};
  state.page = VerifyPage;
  frame();
  EXPECT_EQ(painted_text(packed(TEAL), status), U"Проверено•Файлов3•Ошибокненайдено");
  state.page = ExtractPage;
  frame();
  EXPECT_EQ(painted_text(packed(TEAL), status), U"Готово•Файлов3");
}

TEST_F(Screen, AtAnyContentScaleTheScreenKeepsItsPointsAndSharperText) {
  frame();
  const std::vector<Shape> at_one = texts(packed(WHITE));  // the brand and sidebar labels
  fonts->set_scale(2);
  frame();
  const std::vector<Shape> at_two = texts(packed(WHITE));
  ASSERT_EQ(at_two.size(), at_one.size());
  ASSERT_FALSE(at_one.empty());
  for (std::size_t i = 0; i < at_one.size(); ++i) {
    EXPECT_NEAR(at_two[i].min.x, at_one[i].min.x, 1);
    EXPECT_NEAR(at_two[i].max.x, at_one[i].max.x, 1.5f);
    EXPECT_NEAR(at_two[i].min.y, at_one[i].min.y, 1);
    EXPECT_NEAR(at_two[i].max.y, at_one[i].max.y, 1);
  }
  EXPECT_TRUE(has_fill(packed(NAVY), {0, 0, 212, 700}));
  EXPECT_EQ(font_of_size(29)->FontSize, 58);
}

TEST_F(Screen, HoveredButtonsTakeTheirHoverFillAndAPointingHand) {
  const float cx = (976 + 214) / 2.0f;
  const float cy = (700 - 117) / 2.0f;
  hover(cx - 80, cy + 50);  // "+  Файлы", primary
  EXPECT_TRUE(has_fill(IM_COL32(0, 115, 98, 219), {cx - 157, cy + 33, cx - 7, cy + 75}));
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);

  hover(100, 216);  // an unselected sidebar item
  EXPECT_TRUE(has_fill(packed({19, 30, 51, 219}), {15, 194, 197, 239}));  // NAVY at 86 %
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);

  add_paths(state, {"/x/a"});
  hover(976 - 100, 140);  // "Очистить", quiet
  EXPECT_TRUE(has_fill(packed(HOVER_LIGHT), {976 - 162, 125, 976 - 47, 161}));

  hover(700, 300);  // no button
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
}

TEST_F(Screen, SidebarClickSwitchesPageAndClearsTheOutcome) {
  state.last_report = Report{};
  state.error_text = "old";
  click(100, 216);
  EXPECT_EQ(state.page, ExtractPage);
  EXPECT_FALSE(state.last_report);
  state.error_text = "again";
  click(100, 216);  // the current page
  EXPECT_EQ(state.page, ExtractPage);
  EXPECT_TRUE(state.error_text.empty());
}

TEST_F(Screen, RemoveButtonRemovesTheEntryOfItsRowAndTheListKeepsItsPlace) {
  add_paths(state, numbered_paths(12));
  state.scroll_offset = 1;
  state.error_text = "old";
  frame();
  click(976 - 63, 238);  // the second row
  std::vector<OsPath> expected = numbered_paths(12);
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(state.selection, expected);
  EXPECT_TRUE(state.error_text.empty());
  // The pointer now rests on the "×" of the entry that moved up.
  EXPECT_EQ(state.scroll_offset, 1u);
  // At the end of the list the offset follows the shorter list: eleven
  // entries, six shown, offset 5; one fewer, offset 4.
  state.scroll_offset = 5;
  frame();
  click(976 - 63, 238);
  frame();
  expected.erase(expected.begin() + 6);
  EXPECT_EQ(state.selection, expected);
  EXPECT_EQ(state.scroll_offset, 4u);
}

TEST_F(Screen, ClearEmptiesTheSelectionAndTheDropZoneReturns) {
  add_paths(state, {"/x/a", "/x/b"});
  state.last_report = Report{};
  click(976 - 100, 140);
  EXPECT_TRUE(state.selection.empty());
  EXPECT_FALSE(state.last_report);
  frame();
  EXPECT_TRUE(has_fill(packed(TEAL), {595 - 157, 291.5f + 33, 595 - 7, 291.5f + 75}));
}

TEST_F(Screen, PickersAddWhatWasChosen) {
  dialogs.file_replies.push_back({"/x/a", "/x/b", "/x/a"});
  click(595 - 80, 291.5f + 50);  // drop zone "+  Файлы"
  EXPECT_EQ(state.selection, (std::vector<OsPath>{"/x/a", "/x/b"}));
  dialogs.folder_replies.push_back(OsPath("/x/folder"));
  click(440, 140);  // top bar "+  Папка"
  EXPECT_EQ(state.selection.back(), OsPath("/x/folder"));

  state.page = VerifyPage;
  dialogs.archive_replies.push_back(OsPath("/x/a.zelt"));
  click(595, 291.5f + 50);  // "Выбрать архив"
  EXPECT_EQ(state.archive, OsPath("/x/a.zelt"));
  EXPECT_EQ(state.page, VerifyPage);
  dialogs.archive_replies.push_back(OsPath("/x/readme.txt"));
  click(300, 140);  // "Выбрать другой"
  EXPECT_EQ(state.archive, OsPath("/x/a.zelt"));
  EXPECT_EQ(state.error_text, "Выберите архив с расширением .zelt");
  // More comes from the last entry's folder, another archive from the
  // archive's; the first dialogs open where the system chooses.
  EXPECT_EQ(dialogs.start_folders, (std::vector<OsPath>{"", "/x", "", "/x"}));
}

TEST_F(Screen, LevelButtonsChooseTheJobsLevel) {
  add_paths(state, {"/x/Photos"});
  frame();
  const float b = (976 - 394) / 3.0f;
  EXPECT_TRUE(has_fill(packed(INK), {346 + b + 8, 700 - 209, 346 + 2 * b + 8, 700 - 169}));
  state.error_text = "kept";
  click(346 + 2 * (b + 8) + b / 2, 700 - 189);
  EXPECT_EQ(state.level_choice, 2);
  EXPECT_EQ(state.error_text, "kept");

  dialogs.save_replies.push_back(OsPath("/out/backup"));
  click(976 - 148, 700 - 46);
  run_until_idle();
  EXPECT_EQ(dialogs.proposed_names, std::vector<std::string>{"Photos.zelt"});
  const StartedJob job = last_started();
  EXPECT_EQ(job.kind, JobKind::Pack);
  EXPECT_EQ(job.inputs, std::vector<OsPath>{"/x/Photos"});
  EXPECT_EQ(job.target, OsPath("/out/backup.zelt"));
  EXPECT_EQ(job.level, CompressionLevel::Maximum);
  ASSERT_TRUE(state.last_report);
}

TEST_F(Screen, ActionButtonIsInertUntilSomethingIsChosen) {
  const Rect action{976 - 264, 700 - 71, 976 - 32, 700 - 22};
  frame();
  EXPECT_TRUE(has_fill(packed(HOVER_LIGHT), action));
  click(976 - 148, 700 - 46);
  EXPECT_TRUE(dialogs.proposed_names.empty());
  EXPECT_FALSE(state.busy());
  add_paths(state, {"/x/a"});
  pointer = {-1, -1};
  frame();
  EXPECT_TRUE(has_fill(packed(TEAL), action));
}

TEST_F(Screen, CancellingTheTargetDialogStartsNoJob) {
  for (Page page : {CreatePage, ExtractPage}) {
    state.page = page;
    add_paths(state, {"/x/a.zelt"});
    state.error_text = "kept";
    click(976 - 148, 700 - 46);
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.error_text, "kept");
  }
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(dialogs.folder_titles, std::vector<std::string>{"Где создать папку для распаковки?"});
  // The archive is saved beside its first input, unpacked beside itself.
  EXPECT_EQ(dialogs.start_folders, (std::vector<OsPath>{"/x", "/x"}));
}

TEST_F(Screen, ArchivePagesRunTheirJobsOnTheChosenArchive) {
  state.page = ExtractPage;
  add_paths(state, {"/x/a.zelt"});
  dialogs.folder_replies.push_back(OsPath("/out"));
  click(976 - 148, 700 - 46);
  run_until_idle();
  EXPECT_EQ(last_started().kind, JobKind::Extract);
  EXPECT_EQ(last_started().target, OsPath("/out"));
  EXPECT_EQ(last_started().archive, OsPath("/x/a.zelt"));

  click(100, 270);  // "Проверить"
  click(976 - 148, 700 - 46);
  run_until_idle();
  EXPECT_EQ(last_started().kind, JobKind::Test);
  EXPECT_EQ(last_started().target, OsPath());
  EXPECT_EQ(dialogs.folder_titles.size(), 1u);
  // The report's two names follow the archive: three rows.
  frame();
  EXPECT_EQ(separators(976, fills(packed(PAGE_BG))).size(), 3u);
}

TEST_F(Screen, WhileBusyThePageIsFadedAndInertAndCancelWorks) {
  release_job = false;
  state.page = VerifyPage;
  add_paths(state, {"/x/a.zelt"});
  click(976 - 148, 700 - 46);
  EXPECT_EQ(state.stage_text, "Подготовка");
  EXPECT_EQ(state.progress, 0);
  frame();
  ASSERT_TRUE(state.busy());
  EXPECT_TRUE(has_fill(packed(NAVY), {0, 0, 212, 700}));
  EXPECT_TRUE(has_fill(faded(WHITE), {246, 111, 944, 472}));
  EXPECT_TRUE(has_fill(faded(HOVER_LIGHT), {246, 600, 944, 606}));  // progress track

  hover(320, 193);  // the archive's name
  EXPECT_FALSE(tooltip_shown());

  dialogs.archive_replies.push_back(OsPath("/x/other.zelt"));
  click(300, 140);  // "Выбрать другой"
  click(100, 162);  // "Создать"
  EXPECT_EQ(state.page, VerifyPage);
  EXPECT_EQ(state.archive, OsPath("/x/a.zelt"));
  EXPECT_EQ(dialogs.archive_replies.size(), 1u);

  ASSERT_NE(ImGui::FindWindowByName("cancel"), nullptr);
  click(976 - 148, 700 - 46);  // "Отменить"
  run_until_idle();
  EXPECT_EQ(state.error_text, "Операция отменена");
}

TEST_F(Screen, ProgressBarFillsItsFraction) {
  state.page = VerifyPage;  // no TEAL button on the card
  add_paths(state, {"/x/a.zelt"});
  auto [quiet_job, receiver] = make_channel<WorkerMessage>();
  state.job_receiver.emplace(std::move(receiver));
  frame();
  const auto bar_fills = [&] {
    std::vector<Shape> found = fills(faded(TEAL));
    std::erase_if(found, [](const Shape& s) { return s.min.y != 600; });
    return found;
  };
  EXPECT_TRUE(bar_fills().empty());  // fraction 0: the track only
  state.progress = 0.25f;
  frame();
  ASSERT_EQ(bar_fills().size(), 1u);
  EXPECT_TRUE(has_fill(faded(TEAL), {246, 600, 246 + 698 * 0.25f, 606}));
  state.job_receiver.reset();
}

// After a click the screen must show the state the click left: the frame
// the shell ends with equals one drawn afresh from that state.
TEST_F(Frames, AClickIsShownByTheFrameTheShellEndsWith) {
  const float b = (976 - 394) / 3.0f;
  const Rect balance{346 + b + 8, 700 - 209, 346 + 2 * b + 8, 700 - 169};
  const struct {
    const char* what;
    Page page;
    std::vector<OsPath> selection;
    float x, y;
    Color fill;  // painted after the click at `place`, or not
    Rect place;
    bool painted;
  } clicks[] = {
      {"Максимум", CreatePage, {"/x/a"}, 346 + 2 * (b + 8) + b / 2, 700 - 189, INK, balance, false},
      {"Распаковать", CreatePage, {}, 100, 216, MINT, {16, 205, 19, 228}, true},
      {"Создать", VerifyPage, {}, 100, 162, MINT, {16, 151, 19, 174}, true},
      {"Очистить",
       CreatePage,
       {"/x/a", "/x/b"},
       976 - 100,
       140,
       TEAL,
       {595 - 157, 291.5f + 33, 595 - 7, 291.5f + 75},
       true},
      {"×",
       CreatePage,
       numbered_paths(7),
       976 - 63,
       193,
       PAGE_BG,
       {264.5f, 380.5f, 926.5f, 381.5f},
       false},
  };
  for (const auto& click : clicks) {
    state.page = click.page;
    state.selection = click.selection;
    pointer = {-1, -1};
    settle();
    click_in_one_wake(click.x, click.y);
    const std::vector<Shape> shown = shapes();
    frame();
    EXPECT_EQ(shown, shapes()) << click.what;
    EXPECT_EQ(has_fill(packed(click.fill), click.place), click.painted) << click.what;
  }
  EXPECT_EQ(separators(976, fills(packed(PAGE_BG))).size(), 6u);  // six of the seven rows left
}

TEST_F(Frames, SettlesOnceAFrameTakesNoInputAndPaintsTheSame) {
  hover(300, 300);
  frame();
  EXPECT_FALSE(another);
  input.keys = {{Key::Tab}, {Key::Tab}};
  frame();
  EXPECT_TRUE(another);  // a key still waits
  frame();
  EXPECT_TRUE(another);  // it took a key
  frame();
  EXPECT_TRUE(another);  // the focus ring moved
  frame();
  EXPECT_FALSE(another);
}

// A press counts only for the button on screen when it came: a click
// meant for "Отменить" just as the job ends does not start it again.
TEST_F(Frames, APressMeantForCancelIsLostWhenTheJobHasEnded) {
  for (Page page : {VerifyPage, ExtractPage}) {
    state.page = page;
    add_paths(state, {"/x/a.zelt"});
    auto [sender, receiver] = make_channel<WorkerMessage>();
    state.job_receiver.emplace(std::move(receiver));
    hover(976 - 148, 700 - 46);
    ASSERT_NE(ImGui::FindWindowByName("cancel"), nullptr);
    sender.send(FinishedMessage{Report{"/x/a.zelt", {}, 1, 1, 1}});
    click_in_one_wake(976 - 148, 700 - 46);
    EXPECT_FALSE(state.busy());
    EXPECT_TRUE(state.last_report);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(dialogs.folder_titles.empty());
  }
  click(976 - 148, 700 - 46);  // now the action button is on screen
  EXPECT_EQ(dialogs.folder_titles.size(), 1u);
}

// The same rule within the panel: a press on a button that the frame of
// the press brought (the top bar, with the dropped path) opens no dialog.
TEST_F(Frames, APressOnAButtonNewToItsFrameIsLost) {
  hover(440, 140);  // where the top bar's "+  Папка" appears
  input.dropped = {"/x/a"};
  click_in_one_wake(440, 140);
  EXPECT_EQ(state.selection, std::vector<OsPath>{"/x/a"});
  EXPECT_TRUE(dialogs.folder_titles.empty());
  click(440, 140);  // now it was on screen
  EXPECT_EQ(dialogs.folder_titles, std::vector<std::string>{"Добавить папку в архив"});
}

TEST_F(Screen, WheelNotchesAddUpExactly) {
  add_paths(state, numbered_paths(300));
  pointer = {600, 300};
  settle();
  // 83 notches, in whole and partial steps and several to a frame.
  for (float delta : {-1.0f, -3.0f, -0.25f, -0.25f, -0.5f, -5.0f}) {
    for (int i = 0; i < 5; ++i) {
      wheel = delta;
      frame();
    }
  }
  for (int i = 0; i < 33; ++i) scroll_down();
  EXPECT_EQ(state.scroll_offset, 166u);
  wheel = 0.5f;
  frame();
  EXPECT_EQ(state.scroll_offset, 166u);
  wheel = 0.5f;
  frame();
  EXPECT_EQ(state.scroll_offset, 164u);
}

TEST_F(Screen, TheThumbCanBeDraggedAndTheTrackClicked) {
  add_paths(state, numbered_paths(10));  // thumb 169.8 long, 113.2 to travel, offsets 0 to 4
  const auto thumb_top = [&] { return fills(packed(HOVER_LIGHT)).at(0).min.y; };
  hover(938, 200);
  pressed = true;
  frame();
  const struct {
    float y;
    std::size_t offset;
  } drags[] = {{200 + 28.3f, 1}, {200 + 56.6f, 2}, {200 + 113.2f, 4}, {650, 4}, {0, 0}};
  for (const auto& drag : drags) {
    pointer.y = drag.y;
    pointer.x = 600;  // far from the bar: the drag goes on
    frame();
    EXPECT_EQ(state.scroll_offset, drag.offset) << drag.y;
  }
  pressed = false;
  settle();
  EXPECT_FLOAT_EQ(thumb_top(), 180);
  pointer = {938, 300};
  settle();  // released: moving on does not drag
  EXPECT_EQ(state.scroll_offset, 0u);

  click(938, 400);  // the track below the thumb: a page down
  EXPECT_EQ(state.scroll_offset, 4u);
  EXPECT_NEAR(thumb_top(), 180 + 113.2f, 0.01f);
  click(938, 200);  // above it: a page up
  EXPECT_EQ(state.scroll_offset, 0u);
}

TEST_F(Screen, AfterSuccessTheNewArchiveOrFolderCanBeShown) {
  const Rect show{976 - 416, 700 - 71, 976 - 272, 700 - 22};
  const struct {
    Page page;
    bool offered;
  } pages[] = {{CreatePage, true}, {ExtractPage, true}, {VerifyPage, false}};
  for (const auto& page : pages) {
    state.page = page.page;
    add_paths(state, {"/x/a.zelt"});
    frame();
    EXPECT_FALSE(has_fill(packed(TEAL_LIGHT), show));
    state.last_report = Report{"/out/made", {}, 1, 1, 1};
    pointer = {-1, -1};
    settle();
    EXPECT_EQ(has_fill(packed(TEAL_LIGHT), show), page.offered) << page.page;
    click(976 - 344, 700 - 46);
  }
  EXPECT_EQ(shown_in_file_manager, (std::vector<OsPath>{"/out/made", "/out/made"}));
}

TEST_F(Screen, WhenNothingCanShowTheResultTheStatusLineSaysSo) {
  const Rect status_line{240, 700 - 57, 976 - 426, 700 - 35};
  add_paths(state, {"/x/a"});
  state.last_report = Report{"/out/made.zelt", {}, 1, 1, 1};
  file_manager_found = false;
  settle();
  EXPECT_EQ(painted_text(packed(TEAL), status_line), U"Создано•Файлов1");
  click(976 - 344, 700 - 46);
  settle();
  EXPECT_EQ(painted_text(packed(ERROR_RED), status_line),
            U"Папкунечемоткрыть:файловыйменеджерненайден");
  // Gone with the outcome.
  add_paths(state, {"/x/b"});
  state.last_report = Report{"/out/other.zelt", {}, 1, 1, 1};
  settle();
  EXPECT_EQ(painted_text(packed(ERROR_RED), status_line), U"");
}

TEST(PercentageText, RoundsHalvesToEven) {
  EXPECT_EQ(percentage_text(0.37f), "37 %");
  EXPECT_EQ(percentage_text(0.125f), "12 %");
  EXPECT_EQ(percentage_text(0.375f), "38 %");
  EXPECT_EQ(percentage_text(0), "0 %");
  EXPECT_EQ(percentage_text(1), "100 %");
}

TEST_F(Frames, OneDroppedArchiveOpensTheExtractPage) {
  state.page = VerifyPage;
  input.dropped = {"/x/a.zelt"};
  frame();
  EXPECT_EQ(state.page, ExtractPage);
  EXPECT_EQ(state.archive, OsPath("/x/a.zelt"));
}

TEST_F(Frames, SeveralDroppedPathsJoinTheCurrentPage) {
  input.dropped = {"/x/a", "", "/x/b.zelt", "/x/c"};
  frame();
  EXPECT_EQ(state.page, CreatePage);
  EXPECT_EQ(state.selection, (std::vector<OsPath>{"/x/a", "/x/b.zelt", "/x/c"}));

  state.page = ExtractPage;
  input.dropped = {"/x/d", "/x/e"};
  frame();
  EXPECT_FALSE(state.archive);
  EXPECT_EQ(state.error_text, "Выберите архив с расширением .zelt");
}

TEST_F(Frames, CloseIsRefusedWhileBusyAndCancelsTheJob) {
  release_job = false;
  state.page = VerifyPage;
  add_paths(state, {"/x/a.zelt"});
  click(976 - 148, 700 - 46);
  input.close_requested = true;
  input.dropped = {"/x/b.zelt"};
  frame();
  EXPECT_FALSE(closing);
  EXPECT_TRUE(state.cancel_requested->load());
  EXPECT_TRUE(state.close_refused);
  // The stage line says why the window stays: a long line, not "a.txt".
  const std::vector<Shape> stage = texts(faded(INK));
  const auto line = std::find_if(stage.begin(), stage.end(), [](const Shape& s) {
    return s.min.x < 250 && s.min.y > 700 - 136 && s.max.y < 700 - 110;
  });
  ASSERT_NE(line, stage.end());
  EXPECT_GT(line->width(), 300);
  EXPECT_EQ(state.archive, OsPath("/x/a.zelt"));  // dropped while busy: discarded
  run_until_idle();
  EXPECT_EQ(state.error_text, "Операция отменена");
  input.close_requested = true;
  frame();
  EXPECT_TRUE(closing);
}

}  // namespace
}  // namespace zelt::ui
