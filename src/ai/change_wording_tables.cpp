// The word tables of the change wording rules, all seven interface languages
// in one place. A table is matched case-folded; see change_wording.cpp for how.

#include "ai/change_wording_tables.h"

#include <QHash>

namespace zorv::change_wording {

// Words that make a message a question about the data when they come before
// its change verb ("我什么时候添加的", "When did I add").
const QStringList& QUESTION_WORDS()
{
    // zh first
    static const QStringList words = {QStringLiteral("什么时候"), QStringLiteral("何时"), QStringLiteral("什么"),
        QStringLiteral("多少"), QStringLiteral("哪些"), QStringLiteral("哪个"), QStringLiteral("哪天"),
        QStringLiteral("几个"), QStringLiteral("有没有"), QStringLiteral("是否"),
        // en
        QStringLiteral("when"), QStringLiteral("how many"), QStringLiteral("how much"),
        // es
        QStringLiteral("cuándo"), QStringLiteral("cuánto"), QStringLiteral("cuánta"), QStringLiteral("cuántos"),
        QStringLiteral("cuántas"), QStringLiteral("qué"), QStringLiteral("cuál"), QStringLiteral("cuáles"),
        // de
        QStringLiteral("wann"), QStringLiteral("wie viel"), QStringLiteral("wie viele"), QStringLiteral("wieviel"),
        QStringLiteral("welche"), QStringLiteral("welcher"), QStringLiteral("welches"),
        // fr
        QStringLiteral("quand"), QStringLiteral("combien"), QStringLiteral("quel"), QStringLiteral("quelle"),
        QStringLiteral("quels"), QStringLiteral("quelles"),
        // ja
        QStringLiteral("いつ"), QStringLiteral("いくつ"), QStringLiteral("何件"), QStringLiteral("どれ"),
        QStringLiteral("どの"),
        // ko
        QStringLiteral("언제"), QStringLiteral("얼마"), QStringLiteral("몇"), QStringLiteral("어떤"),
        QStringLiteral("무엇")};
    return words;
}

// Words that make a message a question when they open it.
const QStringList& QUESTION_OPENERS()
{
    static const QStringList words = {QStringLiteral("what"), QStringLiteral("which"), QStringLiteral("how"),
        QStringLiteral("why"), QStringLiteral("where"), QStringLiteral("who"), QStringLiteral("did"),
        QStringLiteral("do"), QStringLiteral("does"), QStringLiteral("is"), QStringLiteral("are"),
        QStringLiteral("was"), QStringLiteral("were"), QStringLiteral("have"), QStringLiteral("has"),
        // de, fr
        QStringLiteral("warum"), QStringLiteral("wo"), QStringLiteral("pourquoi"), QStringLiteral("où"),
        // es, de, fr: yes-no questions about the past
        QStringLiteral("hast"), QStringLiteral("habe"), QStringLiteral("hat"), QStringLiteral("ai-je"),
        QStringLiteral("as-tu"), QStringLiteral("avez-vous")};
    return words;
}

// Words that make a question a request when they come before its change
// verb ("Can you add", "Is it possible to add", "能把…改成").
const QStringList& REQUEST_MARKERS()
{
    // en first
    static const QStringList words = {QStringLiteral("can you"), QStringLiteral("could you"),
        QStringLiteral("would you"), QStringLiteral("will you"), QStringLiteral("can u"), QStringLiteral("please"),
        QStringLiteral("pls"), QStringLiteral("i want you to"), QStringLiteral("i'd like you to"),
        QStringLiteral("i would like you to"), QStringLiteral("i need you to"), QStringLiteral("is it possible to"),
        QStringLiteral("would it be possible to"), QStringLiteral("let's"), QStringLiteral("go ahead and"),
        // zh
        QStringLiteral("帮我"), QStringLiteral("请"), QStringLiteral("麻烦"), QStringLiteral("给我"),
        QStringLiteral("能不能"), QStringLiteral("能否"), QStringLiteral("可以帮"), QStringLiteral("可不可以"),
        QStringLiteral("能帮"), QStringLiteral("可以把"), QStringLiteral("能把"), QStringLiteral("你能"),
        QStringLiteral("你可以"),
        // es
        QStringLiteral("puedes"), QStringLiteral("podrías"), QStringLiteral("podrias"), QStringLiteral("por favor"),
        QStringLiteral("es posible"), QStringLiteral("quiero que"), QStringLiteral("me gustaría que"),
        // de
        QStringLiteral("kannst du"), QStringLiteral("könntest du"), QStringLiteral("würdest du"),
        QStringLiteral("bitte"), QStringLiteral("ist es möglich"), QStringLiteral("ich möchte, dass du"),
        // fr
        QStringLiteral("peux-tu"), QStringLiteral("pouvez-vous"), QStringLiteral("pourrais-tu"),
        QStringLiteral("pourriez-vous"), QStringLiteral("s'il te plaît"), QStringLiteral("s'il vous plaît"),
        QStringLiteral("est-il possible"), QStringLiteral("est-ce que tu peux"),
        QStringLiteral("est-ce que vous pouvez"), QStringLiteral("je voudrais que"),
        // ja
        QStringLiteral("ください"), QStringLiteral("くれますか"), QStringLiteral("くれませんか"),
        QStringLiteral("もらえますか"), QStringLiteral("もらえませんか"), QStringLiteral("お願い"),
        // ko
        QStringLiteral("주세요"), QStringLiteral("줄래"), QStringLiteral("줄 수 있"), QStringLiteral("줘"),
        QStringLiteral("가능할까")};
    return words;
}

// Questions for advice or for the way to do a thing ("Should I cancel…?",
// "How do I add…?"): the user asks to be told, not for the change.
const QStringList& ADVICE_MARKERS()
{
    // en first
    static const QStringList words = {QStringLiteral("should i"), QStringLiteral("should we"),
        QStringLiteral("shall i"), QStringLiteral("shall we"), QStringLiteral("how do i"), QStringLiteral("how can i"),
        QStringLiteral("how would i"), QStringLiteral("how should i"), QStringLiteral("how to"),
        QStringLiteral("how does one"), QStringLiteral("is it worth"), QStringLiteral("would it be better"),
        QStringLiteral("do you think i should"), QStringLiteral("do i need to"), QStringLiteral("what if i"),
        // zh
        QStringLiteral("应该"), QStringLiteral("要不要"), QStringLiteral("该不该"), QStringLiteral("怎么"),
        QStringLiteral("如何"), QStringLiteral("值得"), QStringLiteral("值不值"), QStringLiteral("是不是该"),
        // es
        QStringLiteral("debería"), QStringLiteral("deberia"), QStringLiteral("debo"), QStringLiteral("cómo puedo"),
        QStringLiteral("como puedo"), QStringLiteral("cómo hago"), QStringLiteral("como hago"),
        QStringLiteral("cómo se"), QStringLiteral("vale la pena"),
        // de
        QStringLiteral("sollte ich"), QStringLiteral("soll ich"), QStringLiteral("sollten wir"),
        QStringLiteral("wie kann ich"), QStringLiteral("wie füge ich"), QStringLiteral("wie lege ich"),
        QStringLiteral("wie lösche ich"), QStringLiteral("wie ändere ich"), QStringLiteral("lohnt es sich"),
        // fr
        QStringLiteral("devrais-je"), QStringLiteral("dois-je"), QStringLiteral("est-ce que je dois"),
        QStringLiteral("est-ce que je devrais"), QStringLiteral("comment puis-je"), QStringLiteral("comment faire"),
        QStringLiteral("comment ajouter"), QStringLiteral("comment on"), QStringLiteral("vaut-il"),
        QStringLiteral("ça vaut"),
        // ja
        QStringLiteral("べき"), QStringLiteral("どうやって"), QStringLiteral("どうすれば"), QStringLiteral("方法"),
        QStringLiteral("やり方"),
        // ko
        QStringLiteral("해야 할까"), QStringLiteral("해야 하나"), QStringLiteral("해야 해"), QStringLiteral("어떻게"),
        QStringLiteral("방법")};
    return words;
}

// The verbs of a change, by what they do: create, modify or remove. Latin
// words stand as words of their own and match only as written ("records" is
// no "record"). A verb may do more than one ("put Netflix on my plans", "put
// the language to English").
const QList<ChangeVerb>& CHANGE_VERBS()
{
    static const QList<ChangeVerb> verbs = [] {
        QList<ChangeVerb> all;
        const auto add = [&all](int actions, std::initializer_list<const char*> words) {
            for (const char* word : words)
                all.append({QString::fromUtf8(word), actions});
        };
        const int c = CREATE;
        const int m = MODIFY;
        const int r = REMOVE;
        // zh
        add(c,
            {"加入", "添加", "新增", "加一个", "加个", "加上", "加到", "记一笔", "记一下", "帮我记", "记录一", "记录下",
                "记账", "创建", "帮我保存", "保存一下", "保存到", "保存为"});
        add(r, {"删除", "删掉", "删了", "移除", "去掉", "取消", "撤销", "撤回", "清除", "清空"});
        add(m,
            {"恢复", "改成", "改为", "改一下", "改到", "修改为", "修改成", "修改一下", "帮我修改", "更新为", "更新成",
                "更新一下", "帮我更新", "设置为", "设置成", "设置一下", "设为", "设成", "调成", "调到", "调整", "切换",
                "换成", "打开", "关闭", "开启", "启用", "禁用", "隐藏", "标记为", "标记成", "结清", "重命名"});
        // en
        add(c, {"add", "create", "record", "log", "track", "monitor", "remind"});
        add(c | m, {"save", "put", "set"});
        add(r, {"delete", "remove", "cancel", "undo", "revert", "clear"});
        add(m,
            {"uncancel", "restore", "update", "change", "edit", "modify", "replace", "rename", "switch", "turn",
                "toggle", "enable", "disable", "hide", "mark", "settle", "move"});
        // es
        add(c, {"añade", "añadir", "agrega", "agregar", "crea", "crear", "registra", "registrar", "anota", "guarda"});
        add(c | m, {"pon"});
        add(r, {"elimina", "eliminar", "borra", "borrar", "quita", "cancela"});
        add(m, {"cambia", "cambiar", "actualiza", "activa", "desactiva"});
        // de
        add(c,
            {"füge", "hinzufügen", "erstelle", "erstellen", "anlegen", "trage", "eintragen", "speichere", "speichern",
                "hinzuzufügen", "einzutragen", "anzulegen"});
        add(c | m, {"setze", "stelle"});
        add(r, {"lösche", "löschen", "entferne", "entfernen", "kündige"});
        add(m, {"ändere", "ändern", "aktualisiere", "schalte", "aktiviere", "deaktiviere"});
        // fr
        add(c, {"ajoute", "ajouter", "crée", "créer", "enregistre", "enregistrer"});
        add(c | m, {"mets", "mettre"});
        add(r, {"supprime", "supprimer", "enlève", "retire", "annule", "annuler"});
        add(m, {"modifie", "modifier", "changer", "désactive"});
        // ja
        add(c, {"追加", "登録して", "記録して", "作成して", "保存して"});
        add(r, {"削除して", "消して", "取り消して", "キャンセルして"});
        add(m, {"変更して", "に変更", "に設定", "設定して", "更新して", "切り替えて", "にして"});
        // ko
        add(c, {"추가", "등록해", "기록해", "만들어", "저장해"});
        add(r, {"삭제해", "지워", "취소해"});
        add(m, {"변경해", "바꿔", "설정해", "업데이트해", "켜줘", "꺼줘", "켜 줘", "꺼 줘", "전환해"});
        return all;
    }();
    return verbs;
}

// A Latin word before a change verb that makes it a noun ("the last record",
// "my changes").
const QStringList& VERB_BLOCKERS()
{
    // en first
    static const QStringList words = {QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("an"),
        QStringLiteral("my"), QStringLiteral("your"), QStringLiteral("our"), QStringLiteral("their"),
        QStringLiteral("his"), QStringLiteral("her"), QStringLiteral("its"), QStringLiteral("this"),
        QStringLiteral("that"), QStringLiteral("these"), QStringLiteral("those"), QStringLiteral("any"),
        QStringLiteral("each"), QStringLiteral("every"), QStringLiteral("no"), QStringLiteral("last"),
        QStringLiteral("latest"), QStringLiteral("recent"), QStringLiteral("next"), QStringLiteral("first"),
        QStringLiteral("previous"), QStringLiteral("should"), QStringLiteral("of"),
        // es
        QStringLiteral("el"), QStringLiteral("los"), QStringLiteral("las"), QStringLiteral("un"), QStringLiteral("una"),
        QStringLiteral("mi"), QStringLiteral("mis"), QStringLiteral("su"), QStringLiteral("sus"),
        QStringLiteral("este"), QStringLiteral("esta"), QStringLiteral("del"),
        // fr
        QStringLiteral("une"), QStringLiteral("mon"), QStringLiteral("ma"), QStringLiteral("mes"),
        QStringLiteral("ton"), QStringLiteral("ta"), QStringLiteral("tes"), QStringLiteral("son"), QStringLiteral("sa"),
        QStringLiteral("ses"), QStringLiteral("ce"), QStringLiteral("cette"), QStringLiteral("du")};
    return words;
}

// In front of a CJK change verb: the change is a state, not a request.
const QStringList& STATE_PREFIXES()
{
    // zh: a state ("已取消的订阅"), a passive ("被删除")
    static const QStringList words = {QStringLiteral("已经"), QStringLiteral("已"), QStringLiteral("被")};
    return words;
}

// After a CJK, kana or Hangul change verb: the change is a state or was done before.
const QStringList& STATE_SUFFIXES()
{
    // zh: an attribute ("取消的订阅")
    static const QStringList words = {QStringLiteral("的"),
        // ja: done before ("追加した", "追加しました", "追加済み")
        QStringLiteral("した"), QStringLiteral("しました"), QStringLiteral("された"), QStringLiteral("済"),
        // ko: done before ("추가했", "추가된")
        QStringLiteral("했"), QStringLiteral("된"), QStringLiteral("되었"), QStringLiteral("됐")};
    return words;
}

// After a CJK change verb: done before; in a question, the message asks about it.
const QStringList& PAST_MARKERS()
{
    // zh: done before, in a question ("我删除了 Netflix 吗？")
    static const QStringList words = {QStringLiteral("了"), QStringLiteral("过")};
    return words;
}

// The end of a question in writing.
const QStringList& QUESTION_ENDINGS()
{
    static const QStringList words
        = {QStringLiteral("吗"), QStringLiteral("么"), QStringLiteral("?"), QStringLiteral("？")};
    return words;
}

// A message made only of these and the fillers agrees to what the assistant
// proposed ("yes, please do", "好的", "はい、お願いします").
const QStringList& AGREEMENTS()
{
    // en first
    static const QStringList words = {QStringLiteral("yes"), QStringLiteral("yeah"), QStringLiteral("yep"),
        QStringLiteral("yup"), QStringLiteral("sure"), QStringLiteral("ok"), QStringLiteral("okay"),
        QStringLiteral("alright"), QStringLiteral("all right"), QStringLiteral("please do"), QStringLiteral("go ahead"),
        QStringLiteral("do it"), QStringLiteral("sounds good"), QStringLiteral("of course"),
        QStringLiteral("absolutely"), QStringLiteral("definitely"), QStringLiteral("confirm"),
        QStringLiteral("correct"), QStringLiteral("exactly"), QStringLiteral("that's right"), QStringLiteral("right"),
        // zh
        QStringLiteral("是的"), QStringLiteral("是"), QStringLiteral("对的"), QStringLiteral("对"),
        QStringLiteral("好的"), QStringLiteral("好啊"), QStringLiteral("好呀"), QStringLiteral("好"),
        QStringLiteral("行"), QStringLiteral("可以"), QStringLiteral("没问题"), QStringLiteral("嗯嗯"),
        QStringLiteral("嗯"), QStringLiteral("要"), QStringLiteral("需要"), QStringLiteral("确认"),
        QStringLiteral("当然"), QStringLiteral("同意"), QStringLiteral("就这样"), QStringLiteral("就这么办"),
        // es
        QStringLiteral("sí"), QStringLiteral("si"), QStringLiteral("claro"), QStringLiteral("vale"),
        QStringLiteral("de acuerdo"), QStringLiteral("por supuesto"), QStringLiteral("adelante"),
        QStringLiteral("hazlo"), QStringLiteral("dale"), QStringLiteral("perfecto"), QStringLiteral("correcto"),
        // de
        QStringLiteral("ja"), QStringLiteral("jawohl"), QStringLiteral("gerne"), QStringLiteral("gern"),
        QStringLiteral("klar"), QStringLiteral("sicher"), QStringLiteral("genau"), QStringLiteral("einverstanden"),
        QStringLiteral("mach das"), QStringLiteral("mach es"), QStringLiteral("mach weiter"), QStringLiteral("richtig"),
        QStringLiteral("natürlich"),
        // fr
        QStringLiteral("oui"), QStringLiteral("ouais"), QStringLiteral("d'accord"), QStringLiteral("bien sûr"),
        QStringLiteral("vas-y"), QStringLiteral("allez-y"), QStringLiteral("volontiers"), QStringLiteral("parfait"),
        QStringLiteral("fais-le"), QStringLiteral("faites-le"), QStringLiteral("exactement"),
        QStringLiteral("c'est ça"),
        // ja
        QStringLiteral("はい"), QStringLiteral("うん"), QStringLiteral("ええ"), QStringLiteral("お願いします"),
        QStringLiteral("お願い"), QStringLiteral("そうしてください"), QStringLiteral("そうして"),
        QStringLiteral("それで"), QStringLiteral("いいよ"), QStringLiteral("いいです"), QStringLiteral("了解"),
        QStringLiteral("もちろん"),
        // ko
        QStringLiteral("네"), QStringLiteral("예"), QStringLiteral("응"), QStringLiteral("그래"),
        QStringLiteral("좋아요"), QStringLiteral("좋아"), QStringLiteral("좋습니다"), QStringLiteral("부탁해요"),
        QStringLiteral("부탁합니다"), QStringLiteral("부탁해"), QStringLiteral("그렇게 해 주세요"),
        QStringLiteral("그렇게 해 줘"), QStringLiteral("그렇게 해줘"), QStringLiteral("해 주세요"),
        QStringLiteral("해주세요"), QStringLiteral("해 줘"), QStringLiteral("해줘"), QStringLiteral("물론")};
    return words;
}

// Words that may stand beside an agreement ("please", "thanks", "吧").
const QStringList& AGREEMENT_FILLERS()
{
    // en first
    static const QStringList words = {QStringLiteral("please"), QStringLiteral("thanks"), QStringLiteral("thank you"),
        QStringLiteral("do"), QStringLiteral("it"), QStringLiteral("that"), QStringLiteral("so"),
        QStringLiteral("then"), QStringLiteral("now"), QStringLiteral("just"), QStringLiteral("for me"),
        QStringLiteral("go"), QStringLiteral("ahead"), QStringLiteral("and"),
        // zh
        QStringLiteral("吧"), QStringLiteral("呀"), QStringLiteral("啊"), QStringLiteral("呢"), QStringLiteral("请"),
        QStringLiteral("谢谢"), QStringLiteral("麻烦了"), QStringLiteral("帮我"), QStringLiteral("加吧"),
        // es
        QStringLiteral("por favor"), QStringLiteral("gracias"), QStringLiteral("hazlo"),
        // de
        QStringLiteral("bitte"), QStringLiteral("danke"), QStringLiteral("das"), QStringLiteral("es"),
        // fr
        QStringLiteral("s'il te plaît"), QStringLiteral("s'il vous plaît"), QStringLiteral("merci"),
        // ja
        QStringLiteral("ください"), QStringLiteral("ありがとう"), QStringLiteral("します"), QStringLiteral("です"),
        // ko
        QStringLiteral("요"), QStringLiteral("감사합니다"), QStringLiteral("고마워")};
    return words;
}

// Words of an assistant turn that offer to make a change; the change verb
// follows them in the same sentence ("Shall I add Netflix…?", "要我帮你添加吗").
const QStringList& PROPOSAL_MARKERS()
{
    // en first
    static const QStringList words = {QStringLiteral("shall i"), QStringLiteral("should i"),
        QStringLiteral("do you want me to"), QStringLiteral("would you like me to"), QStringLiteral("want me to"),
        QStringLiteral("i can"), QStringLiteral("may i"), QStringLiteral("i could"),
        // zh
        QStringLiteral("要我"), QStringLiteral("需要我"), QStringLiteral("要不要"), QStringLiteral("是否要"),
        QStringLiteral("是否需要"), QStringLiteral("我可以"), QStringLiteral("我来"),
        // es
        QStringLiteral("quieres que"), QStringLiteral("¿lo"), QStringLiteral("puedo"), QStringLiteral("desea que"),
        QStringLiteral("deseas que"),
        // de
        QStringLiteral("soll ich"), QStringLiteral("möchtest du"), QStringLiteral("willst du"),
        QStringLiteral("darf ich"), QStringLiteral("kann ich"),
        // fr
        QStringLiteral("veux-tu que"), QStringLiteral("voulez-vous que"), QStringLiteral("tu veux que"),
        QStringLiteral("vous voulez que"), QStringLiteral("dois-je"), QStringLiteral("je peux"),
        QStringLiteral("puis-je"), QStringLiteral("souhaitez-vous que")};
    return words;
}

// Kana and Hangul words that end a sentence offering the change of the verb
// right before them ("追加しましょうか", "추가할까요").
const QStringList& CLOSING_PROPOSAL_MARKERS()
{
    // ja first
    static const QStringList words = {QStringLiteral("しましょうか"), QStringLiteral("しますか"),
        QStringLiteral("いたしましょうか"), QStringLiteral("しておきましょうか"),
        QStringLiteral("してもよろしいですか"), QStringLiteral("よろしいですか"),
        // ko
        QStringLiteral("할까요"), QStringLiteral("드릴까요"), QStringLiteral("할까"), QStringLiteral("해 드릴까요"),
        QStringLiteral("해드릴까요")};
    return words;
}

// Words of an offer to explain or to show the way: such an offer proposes
// no change ("Would you like to know how to add a server?", "需要我解释一下怎么添加服务器吗？").
const QStringList& EXPLANATION_MARKERS()
{
    // en first
    static const QStringList words = {QStringLiteral("explain"), QStringLiteral("how to"), QStringLiteral("how do"),
        QStringLiteral("how you"), QStringLiteral("show you"), QStringLiteral("tell you"), QStringLiteral("walk you"),
        QStringLiteral("guide you"), QStringLiteral("know how"), QStringLiteral("the steps"),
        // zh
        QStringLiteral("解释"), QStringLiteral("说明"), QStringLiteral("介绍"), QStringLiteral("怎么"),
        QStringLiteral("如何"), QStringLiteral("方法"), QStringLiteral("步骤"), QStringLiteral("教你"),
        // es
        QStringLiteral("explique"), QStringLiteral("explicar"), QStringLiteral("cómo"), QStringLiteral("como se"),
        QStringLiteral("enseñe"), QStringLiteral("mostrarte"),
        // de
        QStringLiteral("erkläre"), QStringLiteral("erklären"), QStringLiteral("wie man"), QStringLiteral("wie du"),
        QStringLiteral("zeige"), QStringLiteral("zeigen"),
        // fr
        QStringLiteral("expliqu"), QStringLiteral("comment"), QStringLiteral("montre"), QStringLiteral("montrer"),
        // ja
        QStringLiteral("説明"), QStringLiteral("やり方"), QStringLiteral("手順"), QStringLiteral("教え"),
        // ko
        QStringLiteral("설명"), QStringLiteral("방법"), QStringLiteral("어떻게"), QStringLiteral("알려")};
    return words;
}

// Latin words right before a change verb that turn it round ("don't add",
// "never turn on", "n'ajoute pas", "no añadir"); a few words of no weight may
// stand between ("don't ever add", "I don't want you to add").
const QStringList& NEGATING_WORDS()
{
    static const QStringList words
        = {QStringLiteral("don't"), QStringLiteral("dont"), QStringLiteral("not"), QStringLiteral("never"),
            QStringLiteral("doesn't"), QStringLiteral("won't"), QStringLiteral("shouldn't"), QStringLiteral("no"),
            QStringLiteral("nunca"), QStringLiteral("jamás"), QStringLiteral("n'"), QStringLiteral("ne"),
            QStringLiteral("pas"), QStringLiteral("jamais"), QStringLiteral("nie"), QStringLiteral("nicht")};
    return words;
}

// Words that may stand between a negating word and its verb.
const QStringList& NEGATION_GAP_WORDS()
{
    static const QStringList words = {QStringLiteral("ever"), QStringLiteral("yet"), QStringLiteral("please"),
        QStringLiteral("just"), QStringLiteral("you"), QStringLiteral("really"), QStringLiteral("even"),
        QStringLiteral("now"), QStringLiteral("to"), QStringLiteral("want"), QStringLiteral("need"),
        QStringLiteral("i"), QStringLiteral("me"), QStringLiteral("it"), QStringLiteral("go"), QStringLiteral("and"),
        QStringLiteral("ahead")};
    return words;
}

// German words that turn round every change verb of their clause ("Füge
// Netflix noch nicht hinzu", "Lösche nichts").
const QStringList& CLAUSE_NEGATING_WORDS()
{
    static const QStringList words = {QStringLiteral("nicht"), QStringLiteral("nie"), QStringLiteral("niemals"),
        QStringLiteral("kein"), QStringLiteral("keine"), QStringLiteral("keinen"), QStringLiteral("nichts")};
    return words;
}

// Chinese words that turn round a change verb after them in the same clause
// ("先不要添加 Netflix", "别把它删了").
const QStringList& CJK_NEGATING_WORDS()
{
    static const QStringList words
        = {QStringLiteral("不要"), QStringLiteral("别"), QStringLiteral("不用"), QStringLiteral("不必"),
            QStringLiteral("无需"), QStringLiteral("不需要"), QStringLiteral("不想"), QStringLiteral("暂时不"),
            QStringLiteral("先不"), QStringLiteral("不准"), QStringLiteral("禁止"), QStringLiteral("不许")};
    return words;
}

// After a negating word: it negates a forgetting, not the change ("别忘了添加").
const QStringList& NEGATION_EXCEPTIONS()
{
    static const QStringList words = {QStringLiteral("forget"), QStringLiteral("忘"), QStringLiteral("oublie"),
        QStringLiteral("vergiss"), QStringLiteral("olvides")};
    return words;
}

// Kana and Hangul endings right after a change verb that turn it round
// ("追加しないで", "추가하지 마").
const QStringList& NEGATING_ENDINGS()
{
    // ja first
    static const QStringList words = {QStringLiteral("しないで"), QStringLiteral("しない"), QStringLiteral("しなく"),
        QStringLiteral("するな"), QStringLiteral("しません"), QStringLiteral("せず"), QStringLiteral("しちゃだめ"),
        QStringLiteral("はしないで"), QStringLiteral("は不要"),
        // ko
        QStringLiteral("하지 마"), QStringLiteral("하지마"), QStringLiteral("하지 말"), QStringLiteral("하지 않"),
        QStringLiteral("하지않"), QStringLiteral("하지는 마"), QStringLiteral("는 하지 마")};
    return words;
}

// Success markers found anywhere in the case-folded reply.
const QStringList& SUCCESS_MARKERS()
{
    static const QStringList words = {QStringLiteral("已添加"), QStringLiteral("添加了"), QStringLiteral("已为您添加"),
        QStringLiteral("已为你添加"), QStringLiteral("已同步"), QStringLiteral("已记录"), QStringLiteral("已提醒"),
        QStringLiteral("提醒已添加"), QStringLiteral("added"), QStringLiteral("applied"), QStringLiteral("synced"),
        QStringLiteral("recorded"), QStringLiteral("scheduled"), QStringLiteral("reminder added")};
    return words;
}

// The done, saved and added words of the seven interface languages.
const QStringList& DONE_WORDS()
{
    // zh first
    static const QStringList words = {QStringLiteral("已完成"), QStringLiteral("完成了"), QStringLiteral("办好了"),
        QStringLiteral("弄好了"), QStringLiteral("搞定"), QStringLiteral("已保存"), QStringLiteral("保存了"),
        QStringLiteral("保存好"), QStringLiteral("已存"), QStringLiteral("添加好"), QStringLiteral("加好了"),
        QStringLiteral("加上了"), QStringLiteral("已加"), QStringLiteral("记好了"), QStringLiteral("已录入"),
        QStringLiteral("已帮你"), QStringLiteral("已帮您"), QStringLiteral("已经帮你"), QStringLiteral("已经帮您"),
        QStringLiteral("已为你"), QStringLiteral("已为您"), QStringLiteral("已创建"), QStringLiteral("已设置"),
        QStringLiteral("设置好"), QStringLiteral("已修改"), QStringLiteral("改好了"), QStringLiteral("已更新"),
        QStringLiteral("已删除"), QStringLiteral("删除了"), QStringLiteral("已取消"), QStringLiteral("已切换"),
        QStringLiteral("已开启"), QStringLiteral("已打开"), QStringLiteral("已关闭"), QStringLiteral("已撤销"),
        QStringLiteral("已标记"), QStringLiteral("已结清"),
        // en
        QStringLiteral("done"), QStringLiteral("saved"), QStringLiteral("created"), QStringLiteral("completed"),
        QStringLiteral("updated"), QStringLiteral("changed"), QStringLiteral("deleted"), QStringLiteral("removed"),
        QStringLiteral("cancelled"), QStringLiteral("canceled"), QStringLiteral("all set"),
        QStringLiteral("successfully"),
        // es
        QStringLiteral("hecho"), QStringLiteral("listo"), QStringLiteral("guardado"), QStringLiteral("guardada"),
        QStringLiteral("añadido"), QStringLiteral("añadida"), QStringLiteral("agregado"), QStringLiteral("agregada"),
        QStringLiteral("registrado"), QStringLiteral("registrada"), QStringLiteral("creado"), QStringLiteral("creada"),
        QStringLiteral("actualizado"), QStringLiteral("eliminado"),
        // de
        QStringLiteral("erledigt"), QStringLiteral("fertig"), QStringLiteral("gespeichert"),
        QStringLiteral("hinzugefügt"), QStringLiteral("angelegt"), QStringLiteral("eingetragen"),
        QStringLiteral("erstellt"), QStringLiteral("aktualisiert"), QStringLiteral("gelöscht"),
        QStringLiteral("geändert"),
        // fr
        QStringLiteral("fait"), QStringLiteral("terminé"), QStringLiteral("enregistré"), QStringLiteral("enregistrée"),
        QStringLiteral("ajouté"), QStringLiteral("ajoutée"), QStringLiteral("sauvegardé"), QStringLiteral("créé"),
        QStringLiteral("créée"), QStringLiteral("mis à jour"), QStringLiteral("supprimé"), QStringLiteral("supprimée"),
        QStringLiteral("modifié"),
        // ja
        QStringLiteral("追加しました"), QStringLiteral("追加済み"), QStringLiteral("保存しました"),
        QStringLiteral("保存済み"), QStringLiteral("完了"), QStringLiteral("登録しました"),
        QStringLiteral("記録しました"), QStringLiteral("作成しました"), QStringLiteral("設定しました"),
        QStringLiteral("変更しました"), QStringLiteral("更新しました"), QStringLiteral("削除しました"),
        QStringLiteral("反映しました"), QStringLiteral("しておきました"),
        // ko
        QStringLiteral("추가했"), QStringLiteral("추가되었"), QStringLiteral("추가됐"), QStringLiteral("저장했"),
        QStringLiteral("저장되었"), QStringLiteral("저장됐"), QStringLiteral("완료"), QStringLiteral("등록했"),
        QStringLiteral("기록했"), QStringLiteral("설정했"), QStringLiteral("변경했"), QStringLiteral("삭제했"),
        QStringLiteral("만들었"), QStringLiteral("반영했")};
    return words;
}

// Replies that are nothing but an acknowledgement.
const QStringList& ACKNOWLEDGEMENTS()
{
    static const QStringList words = {QStringLiteral("ok"), QStringLiteral("okay"), QStringLiteral("done"),
        QStringLiteral("success"), QStringLiteral("completed"), QStringLiteral("sure"), QStringLiteral("got it"),
        QStringLiteral("完成"), QStringLiteral("好"), QStringLiteral("好的"), QStringLiteral("好了"),
        QStringLiteral("收到"), QStringLiteral("はい"), QStringLiteral("了解"), QStringLiteral("了解しました"),
        QStringLiteral("네"), QStringLiteral("알겠습니다")};
    return words;
}

QString NOTHING_CHANGED(const QString& lang)
{
    static const QHash<QString, QString> texts = {{QStringLiteral("zh"), QStringLiteral("这次没有做任何修改。")},
        {QStringLiteral("en"), QStringLiteral("Nothing was changed.")},
        {QStringLiteral("es"), QStringLiteral("No se ha cambiado nada.")},
        {QStringLiteral("de"), QStringLiteral("Es wurde nichts geändert.")},
        {QStringLiteral("fr"), QStringLiteral("Rien n'a été modifié.")},
        {QStringLiteral("ja"), QStringLiteral("何も変更されていません。")},
        {QStringLiteral("ko"), QStringLiteral("변경된 내용은 없습니다.")}};
    return texts.value(lang, texts.value(QStringLiteral("en")));
}

QString REASON_LABEL(const QString& lang)
{
    static const QHash<QString, QString> texts = {{QStringLiteral("zh"), QStringLiteral("原因：")},
        {QStringLiteral("en"), QStringLiteral("Reason: ")}, {QStringLiteral("es"), QStringLiteral("Motivo: ")},
        {QStringLiteral("de"), QStringLiteral("Grund: ")}, {QStringLiteral("fr"), QStringLiteral("Raison : ")},
        {QStringLiteral("ja"), QStringLiteral("理由：")}, {QStringLiteral("ko"), QStringLiteral("이유: ")}};
    return texts.value(lang, texts.value(QStringLiteral("en")));
}

QString CHANGED_LABEL(const QString& lang)
{
    static const QHash<QString, QString> texts = {{QStringLiteral("zh"), QStringLiteral("本次已修改：")},
        {QStringLiteral("en"), QStringLiteral("Changed: ")}, {QStringLiteral("es"), QStringLiteral("Cambios: ")},
        {QStringLiteral("de"), QStringLiteral("Geändert: ")}, {QStringLiteral("fr"), QStringLiteral("Modifié : ")},
        {QStringLiteral("ja"), QStringLiteral("変更内容：")}, {QStringLiteral("ko"), QStringLiteral("변경 내용: ")}};
    return texts.value(lang, texts.value(QStringLiteral("en")));
}

QString NOT_APPLIED_LABEL(const QString& lang)
{
    static const QHash<QString, QString> texts = {{QStringLiteral("zh"), QStringLiteral("未执行：")},
        {QStringLiteral("en"), QStringLiteral("Not applied: ")},
        {QStringLiteral("es"), QStringLiteral("No aplicado: ")},
        {QStringLiteral("de"), QStringLiteral("Nicht übernommen: ")},
        {QStringLiteral("fr"), QStringLiteral("Non appliqué : ")}, {QStringLiteral("ja"), QStringLiteral("未反映：")},
        {QStringLiteral("ko"), QStringLiteral("적용되지 않음: ")}};
    return texts.value(lang, texts.value(QStringLiteral("en")));
}

const QStringList& INTERFACE_LANGUAGES()
{
    static const QStringList codes = {QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("es"),
        QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("ja"), QStringLiteral("ko")};
    return codes;
}

}  // namespace zorv::change_wording
