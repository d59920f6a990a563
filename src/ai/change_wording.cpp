#include "ai/change_wording.h"

#include "ai/pattern_util.h"
#include "compat/text_util.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace zorv {

namespace {

// Aliases are matched by patterns::alias_in: words in Latin letters stand as
// words of their own, the others (CJK, kana, Hangul) as plain substrings.
bool any_alias(const QStringList& aliases, const QString& folded)
{
    for (const QString& alias : aliases) {
        if (patterns::alias_position(alias, folded) >= 0)
            return true;
    }
    return false;
}

// The first run of letters of the text ("what's" gives "what", "¿qué" gives "qué").
QString first_word(const QString& folded)
{
    qsizetype start = 0;
    while (start < folded.size() && !folded.at(start).isLetter())
        ++start;
    qsizetype end = start;
    while (end < folded.size() && folded.at(end).isLetter())
        ++end;
    return folded.mid(start, end - start);
}

// Words that make a message a question about the data, wherever they stand.
const QStringList& question_words()
{
    static const QStringList words = {
        // zh
        QStringLiteral("什么时候"),
        QStringLiteral("何时"),
        QStringLiteral("什么"),
        QStringLiteral("多少"),
        QStringLiteral("哪些"),
        QStringLiteral("哪个"),
        QStringLiteral("哪天"),
        QStringLiteral("几个"),
        QStringLiteral("有没有"),
        QStringLiteral("是否"),
        // en
        QStringLiteral("when"),
        QStringLiteral("how many"),
        QStringLiteral("how much"),
        // es
        QStringLiteral("cuándo"),
        QStringLiteral("cuánto"),
        QStringLiteral("cuánta"),
        QStringLiteral("cuántos"),
        QStringLiteral("cuántas"),
        QStringLiteral("qué"),
        QStringLiteral("cuál"),
        QStringLiteral("cuáles"),
        // de
        QStringLiteral("wann"),
        QStringLiteral("wie viel"),
        QStringLiteral("wie viele"),
        QStringLiteral("wieviel"),
        QStringLiteral("welche"),
        QStringLiteral("welcher"),
        QStringLiteral("welches"),
        // fr
        QStringLiteral("quand"),
        QStringLiteral("combien"),
        QStringLiteral("quel"),
        QStringLiteral("quelle"),
        QStringLiteral("quels"),
        QStringLiteral("quelles"),
        // ja
        QStringLiteral("いつ"),
        QStringLiteral("いくつ"),
        QStringLiteral("何件"),
        QStringLiteral("どれ"),
        QStringLiteral("どの"),
        // ko
        QStringLiteral("언제"),
        QStringLiteral("얼마"),
        QStringLiteral("몇"),
        QStringLiteral("어떤"),
        QStringLiteral("무엇"),
    };
    return words;
}

// Words that make a message a question when they open it.
const QStringList& question_openers()
{
    static const QStringList words = {
        QStringLiteral("what"),
        QStringLiteral("which"),
        QStringLiteral("how"),
        QStringLiteral("why"),
        QStringLiteral("where"),
        QStringLiteral("who"),
        QStringLiteral("did"),
        QStringLiteral("do"),
        QStringLiteral("does"),
        QStringLiteral("is"),
        QStringLiteral("are"),
        QStringLiteral("was"),
        QStringLiteral("were"),
        QStringLiteral("have"),
        QStringLiteral("has"),
        // de, fr
        QStringLiteral("warum"),
        QStringLiteral("wo"),
        QStringLiteral("pourquoi"),
        QStringLiteral("où"),
    };
    return words;
}

const QStringList& change_verbs()
{
    static const QStringList verbs = {
        // zh
        QStringLiteral("加入"),
        QStringLiteral("添加"),
        QStringLiteral("新增"),
        QStringLiteral("加一个"),
        QStringLiteral("加个"),
        QStringLiteral("加上"),
        QStringLiteral("加到"),
        QStringLiteral("记一笔"),
        QStringLiteral("记一下"),
        QStringLiteral("帮我记"),
        QStringLiteral("记录一"),
        QStringLiteral("记录下"),
        QStringLiteral("记账"),
        QStringLiteral("创建"),
        QStringLiteral("删除"),
        QStringLiteral("删掉"),
        QStringLiteral("删了"),
        QStringLiteral("移除"),
        QStringLiteral("去掉"),
        QStringLiteral("取消"),
        QStringLiteral("撤销"),
        QStringLiteral("撤回"),
        QStringLiteral("恢复"),
        QStringLiteral("改成"),
        QStringLiteral("改为"),
        QStringLiteral("改一下"),
        QStringLiteral("改到"),
        QStringLiteral("修改为"),
        QStringLiteral("修改成"),
        QStringLiteral("修改一下"),
        QStringLiteral("帮我修改"),
        QStringLiteral("更新为"),
        QStringLiteral("更新成"),
        QStringLiteral("更新一下"),
        QStringLiteral("帮我更新"),
        QStringLiteral("设置为"),
        QStringLiteral("设置成"),
        QStringLiteral("设置一下"),
        QStringLiteral("设为"),
        QStringLiteral("设成"),
        QStringLiteral("调成"),
        QStringLiteral("调到"),
        QStringLiteral("调整"),
        QStringLiteral("切换"),
        QStringLiteral("换成"),
        QStringLiteral("打开"),
        QStringLiteral("关闭"),
        QStringLiteral("开启"),
        QStringLiteral("启用"),
        QStringLiteral("禁用"),
        QStringLiteral("隐藏"),
        QStringLiteral("标记为"),
        QStringLiteral("标记成"),
        QStringLiteral("结清"),
        QStringLiteral("清除"),
        QStringLiteral("清空"),
        QStringLiteral("重命名"),
        QStringLiteral("帮我保存"),
        QStringLiteral("保存一下"),
        QStringLiteral("保存到"),
        QStringLiteral("保存为"),
        // en
        QStringLiteral("add"),
        QStringLiteral("create"),
        QStringLiteral("record"),
        QStringLiteral("delete"),
        QStringLiteral("remove"),
        QStringLiteral("cancel"),
        QStringLiteral("uncancel"),
        QStringLiteral("undo"),
        QStringLiteral("revert"),
        QStringLiteral("restore"),
        QStringLiteral("update"),
        QStringLiteral("change"),
        QStringLiteral("edit"),
        QStringLiteral("modify"),
        QStringLiteral("replace"),
        QStringLiteral("rename"),
        QStringLiteral("set"),
        QStringLiteral("switch"),
        QStringLiteral("turn"),
        QStringLiteral("toggle"),
        QStringLiteral("enable"),
        QStringLiteral("disable"),
        QStringLiteral("hide"),
        QStringLiteral("clear"),
        QStringLiteral("mark"),
        QStringLiteral("settle"),
        QStringLiteral("save"),
        QStringLiteral("put"),
        QStringLiteral("move"),
        // es
        QStringLiteral("añade"),
        QStringLiteral("añadir"),
        QStringLiteral("agrega"),
        QStringLiteral("agregar"),
        QStringLiteral("crea"),
        QStringLiteral("crear"),
        QStringLiteral("registra"),
        QStringLiteral("registrar"),
        QStringLiteral("anota"),
        QStringLiteral("elimina"),
        QStringLiteral("eliminar"),
        QStringLiteral("borra"),
        QStringLiteral("borrar"),
        QStringLiteral("quita"),
        QStringLiteral("cambia"),
        QStringLiteral("cambiar"),
        QStringLiteral("actualiza"),
        QStringLiteral("pon"),
        QStringLiteral("activa"),
        QStringLiteral("desactiva"),
        QStringLiteral("cancela"),
        QStringLiteral("guarda"),
        // de
        QStringLiteral("füge"),
        QStringLiteral("hinzufügen"),
        QStringLiteral("erstelle"),
        QStringLiteral("erstellen"),
        QStringLiteral("anlegen"),
        QStringLiteral("trage"),
        QStringLiteral("eintragen"),
        QStringLiteral("lösche"),
        QStringLiteral("löschen"),
        QStringLiteral("entferne"),
        QStringLiteral("entfernen"),
        QStringLiteral("ändere"),
        QStringLiteral("ändern"),
        QStringLiteral("aktualisiere"),
        QStringLiteral("setze"),
        QStringLiteral("stelle"),
        QStringLiteral("schalte"),
        QStringLiteral("aktiviere"),
        QStringLiteral("deaktiviere"),
        QStringLiteral("speichere"),
        QStringLiteral("speichern"),
        QStringLiteral("kündige"),
        // fr
        QStringLiteral("ajoute"),
        QStringLiteral("ajouter"),
        QStringLiteral("crée"),
        QStringLiteral("créer"),
        QStringLiteral("enregistre"),
        QStringLiteral("enregistrer"),
        QStringLiteral("supprime"),
        QStringLiteral("supprimer"),
        QStringLiteral("enlève"),
        QStringLiteral("retire"),
        QStringLiteral("modifie"),
        QStringLiteral("modifier"),
        QStringLiteral("changer"),
        QStringLiteral("mets"),
        QStringLiteral("mettre"),
        QStringLiteral("désactive"),
        QStringLiteral("annule"),
        QStringLiteral("annuler"),
        // ja
        QStringLiteral("追加"),
        QStringLiteral("登録して"),
        QStringLiteral("記録して"),
        QStringLiteral("作成して"),
        QStringLiteral("削除して"),
        QStringLiteral("消して"),
        QStringLiteral("変更して"),
        QStringLiteral("に変更"),
        QStringLiteral("に設定"),
        QStringLiteral("設定して"),
        QStringLiteral("保存して"),
        QStringLiteral("更新して"),
        QStringLiteral("取り消して"),
        QStringLiteral("キャンセルして"),
        QStringLiteral("切り替えて"),
        QStringLiteral("にして"),
        // ko
        QStringLiteral("추가"),
        QStringLiteral("등록해"),
        QStringLiteral("기록해"),
        QStringLiteral("만들어"),
        QStringLiteral("삭제해"),
        QStringLiteral("지워"),
        QStringLiteral("변경해"),
        QStringLiteral("바꿔"),
        QStringLiteral("설정해"),
        QStringLiteral("저장해"),
        QStringLiteral("업데이트해"),
        QStringLiteral("취소해"),
        QStringLiteral("켜줘"),
        QStringLiteral("꺼줘"),
        QStringLiteral("켜 줘"),
        QStringLiteral("꺼 줘"),
        QStringLiteral("전환해"),
    };
    return verbs;
}

// The success markers a reply may not hold when no tool ran. The first
// fourteen are found anywhere in the lower-cased reply, as the completion
// guard always did; the rest are the done, saved and added words of the seven
// interface languages.
const QStringList& substring_markers()
{
    static const QStringList markers = {
        QStringLiteral("已添加"),
        QStringLiteral("添加了"),
        QStringLiteral("已为您添加"),
        QStringLiteral("已为你添加"),
        QStringLiteral("已同步"),
        QStringLiteral("已记录"),
        QStringLiteral("已提醒"),
        QStringLiteral("提醒已添加"),
        QStringLiteral("added"),
        QStringLiteral("applied"),
        QStringLiteral("synced"),
        QStringLiteral("recorded"),
        QStringLiteral("scheduled"),
        QStringLiteral("reminder added"),
    };
    return markers;
}

const QStringList& done_words()
{
    static const QStringList words = {
        // zh
        QStringLiteral("已完成"),
        QStringLiteral("完成了"),
        QStringLiteral("办好了"),
        QStringLiteral("弄好了"),
        QStringLiteral("搞定"),
        QStringLiteral("已保存"),
        QStringLiteral("保存了"),
        QStringLiteral("保存好"),
        QStringLiteral("已存"),
        QStringLiteral("添加好"),
        QStringLiteral("加好了"),
        QStringLiteral("加上了"),
        QStringLiteral("已加"),
        QStringLiteral("记好了"),
        QStringLiteral("已录入"),
        QStringLiteral("已帮你"),
        QStringLiteral("已帮您"),
        QStringLiteral("已经帮你"),
        QStringLiteral("已经帮您"),
        QStringLiteral("已为你"),
        QStringLiteral("已为您"),
        QStringLiteral("已创建"),
        QStringLiteral("已设置"),
        QStringLiteral("设置好"),
        QStringLiteral("已修改"),
        QStringLiteral("改好了"),
        QStringLiteral("已更新"),
        QStringLiteral("已删除"),
        QStringLiteral("删除了"),
        QStringLiteral("已取消"),
        QStringLiteral("已切换"),
        QStringLiteral("已开启"),
        QStringLiteral("已打开"),
        QStringLiteral("已关闭"),
        QStringLiteral("已撤销"),
        QStringLiteral("已标记"),
        QStringLiteral("已结清"),
        // en
        QStringLiteral("done"),
        QStringLiteral("saved"),
        QStringLiteral("created"),
        QStringLiteral("completed"),
        QStringLiteral("updated"),
        QStringLiteral("changed"),
        QStringLiteral("deleted"),
        QStringLiteral("removed"),
        QStringLiteral("cancelled"),
        QStringLiteral("canceled"),
        QStringLiteral("all set"),
        QStringLiteral("successfully"),
        // es
        QStringLiteral("hecho"),
        QStringLiteral("listo"),
        QStringLiteral("guardado"),
        QStringLiteral("guardada"),
        QStringLiteral("añadido"),
        QStringLiteral("añadida"),
        QStringLiteral("agregado"),
        QStringLiteral("agregada"),
        QStringLiteral("registrado"),
        QStringLiteral("registrada"),
        QStringLiteral("creado"),
        QStringLiteral("creada"),
        QStringLiteral("actualizado"),
        QStringLiteral("eliminado"),
        // de
        QStringLiteral("erledigt"),
        QStringLiteral("fertig"),
        QStringLiteral("gespeichert"),
        QStringLiteral("hinzugefügt"),
        QStringLiteral("angelegt"),
        QStringLiteral("eingetragen"),
        QStringLiteral("erstellt"),
        QStringLiteral("aktualisiert"),
        QStringLiteral("gelöscht"),
        QStringLiteral("geändert"),
        // fr
        QStringLiteral("fait"),
        QStringLiteral("terminé"),
        QStringLiteral("enregistré"),
        QStringLiteral("enregistrée"),
        QStringLiteral("ajouté"),
        QStringLiteral("ajoutée"),
        QStringLiteral("sauvegardé"),
        QStringLiteral("créé"),
        QStringLiteral("créée"),
        QStringLiteral("mis à jour"),
        QStringLiteral("supprimé"),
        QStringLiteral("supprimée"),
        QStringLiteral("modifié"),
        // ja
        QStringLiteral("追加しました"),
        QStringLiteral("追加済み"),
        QStringLiteral("保存しました"),
        QStringLiteral("保存済み"),
        QStringLiteral("完了"),
        QStringLiteral("登録しました"),
        QStringLiteral("記録しました"),
        QStringLiteral("作成しました"),
        QStringLiteral("設定しました"),
        QStringLiteral("変更しました"),
        QStringLiteral("更新しました"),
        QStringLiteral("削除しました"),
        QStringLiteral("反映しました"),
        QStringLiteral("しておきました"),
        // ko
        QStringLiteral("추가했"),
        QStringLiteral("추가되었"),
        QStringLiteral("추가됐"),
        QStringLiteral("저장했"),
        QStringLiteral("저장되었"),
        QStringLiteral("저장됐"),
        QStringLiteral("완료"),
        QStringLiteral("등록했"),
        QStringLiteral("기록했"),
        QStringLiteral("설정했"),
        QStringLiteral("변경했"),
        QStringLiteral("삭제했"),
        QStringLiteral("만들었"),
        QStringLiteral("반영했"),
    };
    return words;
}

// Replies that are nothing but an acknowledgement.
const QStringList& acknowledgements()
{
    static const QStringList words = {
        QStringLiteral("ok"),
        QStringLiteral("okay"),
        QStringLiteral("done"),
        QStringLiteral("success"),
        QStringLiteral("completed"),
        QStringLiteral("sure"),
        QStringLiteral("got it"),
        QStringLiteral("完成"),
        QStringLiteral("好"),
        QStringLiteral("好的"),
        QStringLiteral("好了"),
        QStringLiteral("收到"),
        QStringLiteral("はい"),
        QStringLiteral("了解"),
        QStringLiteral("了解しました"),
        QStringLiteral("네"),
        QStringLiteral("알겠습니다"),
    };
    return words;
}

// The text without white space and punctuation at either end.
QString bare(const QString& folded)
{
    qsizetype start = 0;
    qsizetype end = folded.size();
    auto noise = [](QChar c) { return c.isSpace() || c.isPunct() || c.isSymbol(); };
    while (start < end && noise(folded.at(start)))
        ++start;
    while (end > start && noise(folded.at(end - 1)))
        --end;
    return folded.mid(start, end - start);
}

}  // namespace

bool prompt_requests_change(const QString& prompt)
{
    const QString folded = case_fold(trim_unicode(prompt));
    if (folded.isEmpty())
        return false;
    // A question about the data asks no change, whatever verb it names.
    if (question_openers().contains(first_word(folded)) || any_alias(question_words(), folded))
        return false;
    // "?" and "吗" make no difference: "Can you add …?" asks for a change.
    return any_alias(change_verbs(), folded);
}

namespace {

bool latin_word(const QString& word)
{
    return std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLetter() && c.unicode() < 0x0250; });
}

// All success markers as one pattern over the case-folded reply, so a long
// reply is read once rather than once per marker: the listed markers and the
// CJK, kana and Hangul words anywhere, the Latin words as words of their own
// (an "s" or "es" plural may follow), as patterns::alias_in reads them.
const QRegularExpression& claim_pattern()
{
    static const QRegularExpression re = [] {
        QStringList anywhere;
        QStringList words;
        for (const QString& marker : substring_markers())
            anywhere << QRegularExpression::escape(case_fold(marker));
        for (const QString& word : done_words()) {
            const QString folded = case_fold(word);
            (latin_word(folded) ? words : anywhere) << QRegularExpression::escape(folded);
        }
        const QString latin = QStringLiteral("[0-9A-Za-z\\x{00C0}-\\x{024F}]");
        return QRegularExpression(
            QStringLiteral("%1|(?<!%2)(?:%3)(?:es|s)?(?!%2)").arg(anywhere.join(u'|'), latin, words.join(u'|')));
    }();
    return re;
}

}  // namespace

bool reply_claims_success(const QString& text)
{
    const QString trimmed = trim_unicode(text);
    if (trimmed.isEmpty())
        return false;
    const QString folded = case_fold(trimmed);
    return claim_pattern().match(folded).hasMatch() || acknowledgements().contains(bare(folded));
}

}  // namespace zorv
