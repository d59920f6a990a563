/*
 * Builds the titles and messages for two notices: damaged data files found at start, and a
 * settings file that could not be saved. The four public functions pick one language's record
 * through texts_for and decode its UTF-8 text; the two message functions also fill in the
 * placeholders. They show nothing themselves and share just a constant table.
 */
#include "widgets/damaged_file_notice.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace zorv {

namespace {

// Plain UTF-8 pointers to string literals, which live as long as the program. The table fills the
// fields by position, so a field added or moved here must be added or moved in each language's
// entry too.
struct NoticeTexts
{
    const char* title;
    const char* kept;  // %1 the file, %2 the copy's name
    const char* left;  // %1 the file
    const char* defaults;  // %1 the data folder
    const char* write_title;
    const char* write_failed;  // %1 the file, %2 the reason
};

const QHash<QString, NoticeTexts>& notice_texts()
{
    // Built on the first call and constant afterwards, so references into it stay valid. A
    // translation must keep the placeholders of its English text, or the name, folder or reason
    // drops out of the message.
    static const QHash<QString, NoticeTexts> texts = {
        {QStringLiteral("en"),
            {"Damaged files", "%1 was damaged. It was kept as %2 in the data folder.",
                "%1 could not be read. It was left as it is in the data folder.",
                "Defaults are in use instead.\nData folder: %1", "Could not save settings",
                "The settings file %1 could not be saved: %2\nThe changes are kept while the program runs and saved "
                "with the next change."}},
        {QStringLiteral("zh"),
            {"文件已损坏", "%1 已损坏，已在数据文件夹中保留为 %2。", "%1 无法读取，已原样留在数据文件夹中。",
                "现已改用默认值。\n数据文件夹：%1", "无法保存设置",
                "设置文件 %1 未能保存：%2\n更改在程序运行期间保留，下次更改时会再次保存。"}},
        {QStringLiteral("es"),
            {"Archivos dañados", "%1 estaba dañado. Se conservó como %2 en la carpeta de datos.",
                "%1 no se pudo leer. Se dejó tal cual en la carpeta de datos.",
                "Se usan los valores predeterminados en su lugar.\nCarpeta de datos: %1",
                "No se pudo guardar la configuración",
                "No se pudo guardar el archivo de configuración %1: %2\nLos cambios se mantienen mientras el programa "
                "esté abierto y se guardarán con el próximo cambio."}},
        {QStringLiteral("de"),
            {"Beschädigte Dateien", "%1 war beschädigt. Die Datei wurde als %2 im Datenordner aufbewahrt.",
                "%1 konnte nicht gelesen werden. Die Datei bleibt unverändert im Datenordner.",
                "Stattdessen werden die Standardwerte verwendet.\nDatenordner: %1", "Einstellungen nicht gespeichert",
                "Die Einstellungsdatei %1 konnte nicht gespeichert werden: %2\nDie Änderungen bleiben erhalten, "
                "solange das Programm läuft, und werden mit der nächsten Änderung gespeichert."}},
        {QStringLiteral("fr"),
            {"Fichiers endommagés", "%1 était endommagé. Il a été conservé sous le nom %2 dans le dossier de données.",
                "%1 n’a pas pu être lu. Il a été laissé tel quel dans le dossier de données.",
                "Les valeurs par défaut sont utilisées à la place.\nDossier de données : %1",
                "Impossible d’enregistrer les réglages",
                "Le fichier de réglages %1 n’a pas pu être enregistré : %2\nLes modifications sont conservées tant "
                "que le programme tourne et enregistrées à la prochaine modification."}},
        {QStringLiteral("ja"),
            {"破損したファイル", "%1 は破損していました。データフォルダーに %2 として保存しました。",
                "%1 を読み込めませんでした。データフォルダーにそのまま残しています。",
                "代わりに既定値を使用しています。\nデータフォルダー：%1", "設定を保存できません",
                "設定ファイル %1 を保存できませんでした：%2\n変更はプログラムの実行中は保持され、次の変更時に保存"
                "されます。"}},
        {QStringLiteral("ko"),
            {"손상된 파일", "%1 파일이 손상되었습니다. 데이터 폴더에 %2(으)로 보관했습니다.",
                "%1 파일을 읽을 수 없습니다. 데이터 폴더에 그대로 두었습니다.",
                "대신 기본값을 사용합니다.\n데이터 폴더: %1", "설정을 저장할 수 없음",
                "설정 파일 %1을(를) 저장할 수 없습니다: %2\n변경 내용은 프로그램이 실행되는 동안 유지되며 다음 "
                "변경 시 저장됩니다."}},
    };
    return texts;
}

// The match is exact: "de" finds German, while "de_DE" or an empty code gets English. The "en"
// entry must stay in the table, because the fallback dereferences its lookup without a test.
const NoticeTexts& texts_for(const QString& lang)
{
    const auto& all = notice_texts();
    const auto it = all.find(lang);
    return it != all.end() ? *it : *all.find(QStringLiteral("en"));
}

}  // namespace

QString damaged_files_title(const QString& lang)
{
    return QString::fromUtf8(texts_for(lang).title);
}

QString damaged_files_message(const QString& lang, const QList<DamagedFile>& files, const QString& data_dir)
{
    const NoticeTexts& texts = texts_for(lang);
    QStringList lines;
    // An empty copy_path selects the text for a file left in place. Otherwise both names go into
    // one arg call, which replaces them in a single pass, so a "%2" inside a file name is not
    // taken for a placeholder.
    for (const DamagedFile& file : files) {
        // One bullet a file: a wrapped line still reads as one entry.
        lines << QStringLiteral("• ")
                + (file.copy_path.isEmpty()
                        ? QString::fromUtf8(texts.left).arg(file.name)
                        : QString::fromUtf8(texts.kept).arg(file.name, QFileInfo(file.copy_path).fileName()));
    }
    // The empty string becomes a blank line between the bullets and the closing text. Two files
    // give four entries, shown as five lines because the closing text has a line break of its own;
    // an empty list still gives the blank line and that text.
    lines << QString() << QString::fromUtf8(texts.defaults).arg(QDir::toNativeSeparators(data_dir));
    return lines.join(u'\n');
}

QString state_write_failed_title(const QString& lang)
{
    return QString::fromUtf8(texts_for(lang).write_title);
}

// Path and reason are filled in together, so percent signs in the path cannot catch the reason.
// The path is shown with the platform's own separators.
QString state_write_failed_message(const QString& lang, const QString& file, const QString& error)
{
    return QString::fromUtf8(texts_for(lang).write_failed).arg(QDir::toNativeSeparators(file), error);
}

}  // namespace zorv
