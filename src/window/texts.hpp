// Every fixed text the window shows. The font's glyph ranges are built from
// this list, so a character used here always has a glyph.
#pragma once

#include <array>
#include <string_view>

#include "zelt/engine.hpp"
#include "version.hpp"

namespace zelt::ui {

inline constexpr std::string_view WINDOW_TITLE = "ZELT  •  Архиватор    1.0.19.12.26.2.beta";
inline constexpr std::string_view VERSION_TEXT = VERSION;
static_assert(WINDOW_TITLE.ends_with(VERSION_TEXT));
inline constexpr std::string_view BRAND_TEXT = "ZELT";
inline constexpr std::string_view OPERATIONS_TEXT = "ОПЕРАЦИИ";
inline constexpr std::string_view FOOTER_TEXT = "LZMA2    •    SHA-256";
inline constexpr std::string_view CANCEL_TEXT = "Отменить";
using zelt::CANCELLED_TEXT;
inline constexpr std::string_view INTERRUPTED_TEXT = "Операция прервана";
inline constexpr std::string_view PREPARING_TEXT = "Подготовка";
inline constexpr std::string_view CLOSE_REFUSED_TEXT =
    "Окно закроется только после остановки операции — операция отменяется";
inline constexpr std::string_view SHOW_IN_FOLDER_TEXT = "Открыть папку";
inline constexpr std::string_view SHOW_FAILED_TEXT =
    "Папку нечем открыть: файловый менеджер не найден";
inline constexpr std::string_view WRONG_ARCHIVE_TEXT = "Выберите архив с расширением .zelt";
inline constexpr std::string_view COUNT_LINE_TEXT = "Выбрано объектов: ";
inline constexpr std::string_view FILES_TEXT = "   •   Файлов ";
inline constexpr std::string_view NO_ERRORS_TEXT = "   •   Ошибок не найдено";
inline constexpr std::string_view FILTER_HINT_TEXT = "Фильтр по имени";
inline constexpr std::string_view FOLDER_SIZE_TEXT = "Папка";
inline constexpr std::string_view ADD_FILES_TEXT = "+  Файлы";
inline constexpr std::string_view ADD_FOLDER_TEXT = "+  Папка";
inline constexpr std::string_view CLEAR_TEXT = "Очистить";
inline constexpr std::string_view REMOVE_TEXT = "×";
inline constexpr std::string_view LEVEL_HEADING_TEXT = "Сжатие";
inline constexpr std::string_view CREATE_PROMPT_TEXT = "Перетащите файлы и папки сюда";
inline constexpr std::string_view ARCHIVE_PROMPT_TEXT = "Перетащите архив .zelt сюда";
inline constexpr std::string_view CHOOSE_ARCHIVE_TEXT = "Выбрать архив";
inline constexpr std::string_view CHOOSE_OTHER_TEXT = "Выбрать другой";
inline constexpr std::string_view EXTRACT_FOLDER_TITLE = "Где создать папку для распаковки?";
inline constexpr std::string_view ARCHIVE_FILTER_NAME = "ZELT";
inline constexpr std::string_view MESSAGE_BOX_CAPTION = "ZELT";
// The system's file dialogs: titles, buttons and the refusal of a name
// taken. Shown by the system, not drawn by the window.
inline constexpr std::string_view ADD_FILES_TITLE = "Добавить файлы в архив";
inline constexpr std::string_view ADD_FOLDER_TITLE = "Добавить папку в архив";
inline constexpr std::string_view OPEN_ARCHIVE_TITLE = "Выбрать архив";
inline constexpr std::string_view SAVE_ARCHIVE_TITLE = "Сохранить архив";
inline constexpr std::string_view DIALOG_CANCEL_TEXT = "Отмена";
inline constexpr std::string_view DIALOG_OPEN_TEXT = "Открыть";
inline constexpr std::string_view DIALOG_SAVE_TEXT = "Сохранить";
inline constexpr std::string_view DIALOG_SELECT_TEXT = "Выбрать";
inline constexpr std::string_view ARCHIVE_EXISTS_TEXT = "Архив с таким именем уже существует";

// Shown by the system's message box, not drawn by the window: why the
// window cannot draw, the system's own words, and what still works.
inline constexpr std::string_view NO_OPENGL_TEXT =
    "Окну ZELT нужен OpenGL 3.0 или новее, а система его не предоставляет";
inline constexpr std::string_view COMMAND_LINE_HINT_TEXT =
    ". Архивы можно создавать, распаковывать и проверять из командной строки: zelt --help";

// Per page, indexed by Page.
struct PageTexts {
  std::string_view sidebar_item;
  std::string_view title;
  std::string_view subtitle;
  std::string_view action;
  std::string_view status_word;
};
inline constexpr std::array<PageTexts, 3> PAGE_TEXTS{{
    {"Создать", "Новый архив", "Соберите файлы и папки в один архив .zelt", "Создать архив",
     "Создано"},
    {"Распаковать", "Распаковка", "Файлы появятся в отдельной папке", "Распаковать", "Готово"},
    {"Проверить", "Проверка архива", "Проверка содержимого без записи на диск", "Проверить",
     "Проверено"},
}};

// Hints under the card of the extract and verify pages.
inline constexpr std::string_view EXTRACT_HINT_TEXT = "Существующие файлы останутся на месте";
inline constexpr std::string_view VERIFY_HINT_TEXT = "Поддерживаются форматы ZELT v2 и v3";

// Per level choice.
struct LevelTexts {
  std::string_view button;
  std::string_view hint;
};
inline constexpr std::array<LevelTexts, 3> LEVEL_TEXTS{{
    {"Быстро", "Меньше времени на сжатие"},
    {"Баланс", "До 1,8 ГиБ памяти на больших архивах"},
    {"Максимум", "До 700 МиБ памяти на больших архивах"},
}};

// Texts that reach the window from the engine: stage labels, the summary's
// arrow and bullet, and the quotation marks and dashes of error messages.
inline constexpr std::string_view ENGINE_TEXTS =
    "Подсчёт файлов Завершение сжатия Проверка SHA-256 → • «» „“ ” — – … № ’ Б КиБ МиБ ГиБ ТиБ"
    " Экономия Увеличение Нет данных \uFFFD";

// Every single text above, for the font's glyph ranges: a text added above
// belongs here too.
inline constexpr std::array SINGLE_TEXTS{
    WINDOW_TITLE,        VERSION_TEXT,        BRAND_TEXT,           OPERATIONS_TEXT,
    FOOTER_TEXT,         CANCEL_TEXT,         CANCELLED_TEXT,       INTERRUPTED_TEXT,
    PREPARING_TEXT,      WRONG_ARCHIVE_TEXT,  COUNT_LINE_TEXT,      FILES_TEXT,
    FOLDER_SIZE_TEXT,    ADD_FILES_TEXT,      ADD_FOLDER_TEXT,      CLEAR_TEXT,
    REMOVE_TEXT,         LEVEL_HEADING_TEXT,  CREATE_PROMPT_TEXT,   ARCHIVE_PROMPT_TEXT,
    CHOOSE_ARCHIVE_TEXT, CHOOSE_OTHER_TEXT,   EXTRACT_FOLDER_TITLE, ARCHIVE_FILTER_NAME,
    MESSAGE_BOX_CAPTION, EXTRACT_HINT_TEXT,   VERIFY_HINT_TEXT,     ENGINE_TEXTS,
    CLOSE_REFUSED_TEXT,  SHOW_IN_FOLDER_TEXT, NO_ERRORS_TEXT,       FILTER_HINT_TEXT,
    SHOW_FAILED_TEXT,
};

}  // namespace zelt::ui
