// Every fixed text the engine reports: the messages of its errors, the
// labels of its progress events and the words of its size report. The
// Russian ones are shown to people as they stand; the English ones name
// failures of the system or of a library beneath the engine. Texts that end
// in ": " have a name joined to them. Character arrays rather than
// string_views: they become the std::string an EngineError keeps without a
// conversion written at every use.
#pragma once

namespace zelt::texts {

// Progress labels.
inline constexpr char COUNTING_LABEL[] = "Подсчёт файлов";
inline constexpr char FINISHING_LABEL[] = "Завершение сжатия";
inline constexpr char DIGEST_LABEL[] = "Проверка SHA-256";

// Refusals of the inputs or the target.
inline constexpr char NO_FILES[] = "Выберите файлы";
inline constexpr char NO_NAME[] = "Нет имени";
inline constexpr char NOT_ON_A_DRIVE[] = "Выберите папку внутри диска";
inline constexpr char ARCHIVE_EXISTS[] = "Архив с таким именем уже существует";
inline constexpr char REPEATED_NAME[] = "Повтор имени: ";
inline constexpr char FILE_CHANGED[] = "Файл изменился: ";
inline constexpr char LINK[] = "Ссылка: ";
inline constexpr char NEITHER_FILE_NOR_FOLDER[] = "Не файл и не папка: ";
inline constexpr char NAME_NOT_UTF8[] = "Имя не в UTF-8";
inline constexpr char TOO_MANY_ITEMS[] = "Слишком много объектов";
inline constexpr char NOT_IN_ARCHIVE[] = "Нет в архиве: ";
// After the first refusal of a pack: how many more, then the first of them.
inline constexpr char FURTHER_PROBLEMS[] = "Ещё проблем: ";
// Between the two items of a name conflict.
inline constexpr char CONFLICTS_WITH[] = " — ";

// The naming rule and the limits, shared by packing and reading.
inline constexpr char INVALID_PATH[] = "Недопустимый путь";
inline constexpr char INVALID_FILE_NAME[] = "Недопустимое имя файла";
inline constexpr char NAME_CONFLICT[] = "Конфликт имён";
inline constexpr char NAME_LIMIT[] = "Превышен лимит имён";
inline constexpr char CONTENT_LIMIT[] = "Лимит 1 ТиБ";

// Faults of an archive being read.
inline constexpr char SEAL_MISMATCH[] = "Архив повреждён. SHA-256 не совпадает";
inline constexpr char ARCHIVE_TOO_SHORT[] = "Слишком короткий архив";
inline constexpr char UNKNOWN_VERSION[] = "Нужен архив ZELT v2 или v3";
inline constexpr char BAD_DICTIONARY[] = "Неверный размер словаря";
inline constexpr char BAD_ENTRY_COUNT[] = "Неверное число объектов";
inline constexpr char EXTRA_DATA[] = "Лишние данные";
inline constexpr char EXTRA_BLOCKS[] = "Лишние блоки";
inline constexpr char NO_PARENT_FOLDER[] = "Нет родительской папки";
inline constexpr char INCOMPLETE_BLOCK[] = "Неполный блок";
inline constexpr char BLOCK_FAULT[] = "Ошибка блока";
inline constexpr char REFERENCE_FAULT[] = "Ошибка ссылки";
inline constexpr char BLOCK_SIZE_FAULT[] = "Ошибка размера блока";
inline constexpr char UNKNOWN_METHOD[] = "Неизвестный метод";

// The size report.
inline constexpr char BYTES_UNIT[] = " Б";
inline constexpr const char* LARGER_UNITS[] = {"КиБ", "МиБ", "ГиБ", "ТиБ"};
inline constexpr char NO_CONTENT[] = "Нет данных";
inline constexpr char GROWTH[] = "Увеличение ";
inline constexpr char SAVING[] = "Экономия ";
inline constexpr char REMAINING[] = "осталось ";

// Failures of the system and of the libraries beneath the engine.
inline constexpr char END_OF_DATA[] = "failed to fill whole buffer";
inline constexpr char UNKNOWN_SYSTEM_ERROR[] = "Unknown error";
inline constexpr char OS_ERROR_NUMBER[] = " (os error ";
inline constexpr char AT_PATH[] = " at path ";
inline constexpr char TOO_MANY_TEMPORARIES[] = "too many temporary files exist at path ";
inline constexpr char PERSIST_FAILED[] = "failed to persist temporary file: ";
inline constexpr char TEMPORARY_REPLACED[] = "the temporary item was replaced by another at path ";
inline constexpr char OUT_OF_MEMORY[] = "out of memory";
// An exception caught where none may pass: "<operation> failed unexpectedly".
inline constexpr char FAILED_UNEXPECTEDLY[] = " failed unexpectedly";
inline constexpr char PACK_OPERATION[] = "pack";
inline constexpr char TEST_OPERATION[] = "test";
inline constexpr char LIST_OPERATION[] = "list";
inline constexpr char EXTRACT_OPERATION[] = "extract";
inline constexpr char ENCODING_OPERATION[] = "encoding";
inline constexpr char WRITING_OPERATION[] = "writing the extracted files";
inline constexpr char DIGEST_FAILED[] = "SHA-256 digest failed";
inline constexpr char CHUNK_TOO_LARGE[] = "chunk too large for the writer's ring";
inline constexpr char WRITER_OUT_OF_ORDER[] = "writer step out of order";
inline constexpr char LZMA2_OPTIONS[] = "unsupported lzma2 options";
inline constexpr char LZMA2_CORRUPT[] = "corrupt lzma2 stream";
inline constexpr char LZMA2_THREAD[] = "failed to start the lzma2 match finder's thread";
inline constexpr char LZMA2_ENCODER[] = "lzma2 encoder failure";
inline constexpr char DEFLATE_CORRUPT[] = "corrupt deflate stream";
inline constexpr char DEFLATE_INCOMPLETE[] = "incomplete deflate stream";

}  // namespace zelt::texts
